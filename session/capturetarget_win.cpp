/*
 * Keeps one append-only Win32 handle per capture, null while nothing is open, and turns failed
 * system calls into FileError with the system's own words. Opening stores the path as well as the
 * handle, because emptying the file and checking its path each open that path a second time,
 * briefly, and compare the two handles' file identity before relying on it. Writing, emptying and
 * checking need a successful open first.
 */
#include "session/capturetarget.h"

#include <windows.h>

#include <QDir>

#include "formats/errors.h"

namespace {

QString systemText(DWORD err)
{
    // Stays null when the system has no text for the code; the message is then the bare number,
    // such as "error 1234", and LocalFree accepts the null.
    wchar_t *text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, err, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    QString message = text ? QString::fromWCharArray(text).trimmed()
                           : QStringLiteral("error %1").arg(err);
    LocalFree(text);
    return message;
}

std::wstring native(const QString &path) { return QDir::toNativeSeparators(path).toStdWString(); }

// False also when either handle's information cannot be read, so a doubtful match counts as a
// different file.
bool sameFile(HANDLE a, HANDLE b)
{
    BY_HANDLE_FILE_INFORMATION x{}, y{};
    return GetFileInformationByHandle(a, &x) && GetFileInformationByHandle(b, &y) &&
           x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
           x.nFileIndexHigh == y.nFileIndexHigh && x.nFileIndexLow == y.nFileIndexLow;
}

} // namespace

CaptureTarget::~CaptureTarget() { close(); }

bool CaptureTarget::isOpen() const { return _handle != nullptr; }

void CaptureTarget::close()
{
    if (_handle)
        CloseHandle(_handle);
    _handle = nullptr;
}

CaptureTarget::Opened CaptureTarget::open(const QString &path, Open how)
{
    close();
    _path = path;
    // Shared for deleting too, so that a file being captured can still be removed or
    // moved, which stillAtPath() then sees.
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // CREATE_NEW fails on any existing name, a link among them, without following it.
    const DWORD disposition = how == Open::CreateNew        ? CREATE_NEW
                              : how == Open::AppendExisting ? OPEN_EXISTING
                                                            : OPEN_ALWAYS;
    // Append access without general write access makes each write land at the file's current end,
    // even after truncate() has cut it through another handle.
    HANDLE handle = CreateFileW(native(path).c_str(), FILE_APPEND_DATA | SYNCHRONIZE, share,
                                nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD err = GetLastError();
        if (how == Open::CreateNew && (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS))
            throw Exists();
        throw FileError(QStringLiteral("Could not open %1: %2").arg(path, systemText(err)));
    }
    _handle = handle;
    return Opened::Yes;
}

qint64 CaptureTarget::write(const char *data, qint64 size, int)
{
    DWORD written = 0;
    // WriteFile counts in 32 bits, so one call takes at most 1 GiB: of 3 GiB it returns 1 GiB or
    // less, and the caller's loop passes the rest.
    const DWORD chunk = DWORD(qMin<qint64>(size, 1 << 30));
    if (!WriteFile(_handle, data, chunk, &written, nullptr))
        throw FileError(systemText(GetLastError()));
    return qint64(written);
}

void CaptureTarget::truncate()
{
    if (GetFileType(_handle) != FILE_TYPE_DISK)
        return;
    // The handle only appends; a second one, for writing, cuts the file, and the appends
    // go on at its new end.
    HANDLE writer = CreateFileW(native(_path).c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (writer == INVALID_HANDLE_VALUE)
        throw FileError(systemText(GetLastError()));
    // A fresh handle's position is 0, so setting the end there empties the file. The identity
    // check comes first, so that another file which has taken the name is not emptied.
    const bool cut = sameFile(writer, _handle) && SetEndOfFile(writer);
    // Read before CloseHandle, which may overwrite it.
    const DWORD err = GetLastError();
    CloseHandle(writer);
    if (!cut)
        throw FileError(systemText(err));
}

bool CaptureTarget::stillAtPath() const
{
    // Asks for attributes only, as no data is read; backup semantics let a folder that took the
    // name open too, and compare as different.
    HANDLE named = CreateFileW(native(_path).c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (named == INVALID_HANDLE_VALUE)
        return false;
    const bool same = sameFile(named, _handle);
    CloseHandle(named);
    return same;
}
