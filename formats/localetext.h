#pragma once
// Text files in the system's encoding (the settings file, the quick-send file, files sent
// as text) and whole-file replacement that never leaves a half-written file.

#include <QByteArray>
#include <QString>

// Decodes in the locale's encoding; throws ValueError on bytes it cannot decode.
QString decodeLocale(const QByteArray &bytes, const QString &what);
// Encodes in the locale's encoding; throws ValueError on a character it cannot represent.
QByteArray encodeLocale(const QString &text, const QString &what);

// Reads a whole file as bytes; throws FileError with the system's reason.
QByteArray readWholeFile(const QString &path);
// Reads a text file: decoded in the locale's encoding, CR LF and lone CR turned into LF.
QString readLocaleTextFile(const QString &path);
// Encodes text with the platform's line ends (LF, or CR LF on Windows).
QByteArray encodeLocaleTextFile(const QString &text, const QString &what);

// Who may read a file written: whom the umask lets, or (for what the user typed, which may
// hold a password) the owner alone, whatever the umask.
enum class FileAccess { AsUmask, OwnerOnly };

// Replaces the file with `bytes` only once they have all reached the disk; throws
// FileError, and then the file is as it was. Where the folder is read-only but the file
// writable, no file can be made beside it to be moved over it, so the file is written in
// place instead (replacesInPlace), and a failure may leave it incomplete.
void replaceFile(const QString &path, const QByteArray &bytes,
                 FileAccess access = FileAccess::AsUmask);
bool replacesInPlace(const QString &path);

// The first name of "<path>.unreadable", "<path>.unreadable.1", "<path>.unreadable.2" ...
// that nothing in the folder has yet.
QString unusedKeepName(const QString &path);
// Renames the file at `path` to unusedKeepName(path) and returns the new name; throws
// FileError when it cannot.
QString keepAside(const QString &path);
