#include "formats/localetext.h"

#include <cerrno>
#include <cstring>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextCodec>

#include "formats/csv.h"
#include "formats/errors.h"

QString decodeLocale(const QByteArray &bytes, const QString &what)
{
    QTextCodec *codec = QTextCodec::codecForLocale();
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    const QString text = codec->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars > 0 || state.remainingChars > 0)
        throw ValueError(QStringLiteral("%1: cannot be decoded as %2")
                             .arg(what, QString::fromLatin1(codec->name())));
    return text;
}

QByteArray encodeLocale(const QString &text, const QString &what)
{
    QTextCodec *codec = QTextCodec::codecForLocale();
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    const QByteArray bytes = codec->fromUnicode(text.constData(), text.size(), &state);
    if (state.invalidChars > 0 || state.remainingChars > 0)
        throw ValueError(QStringLiteral("%1: holds characters that %2 cannot encode")
                             .arg(what, QString::fromLatin1(codec->name())));
    return bytes;
}

QByteArray readWholeFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("%1: %2").arg(path, file.errorString()));
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw FileError(QStringLiteral("%1: %2").arg(path, file.errorString()));
    return bytes;
}

QString readLocaleTextFile(const QString &path)
{
    return normaliseLineEnds(decodeLocale(readWholeFile(path), path));
}

QByteArray encodeLocaleTextFile(const QString &text, const QString &what)
{
#ifdef Q_OS_WIN
    QString platformText = text;
    platformText.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return encodeLocale(platformText, what);
#else
    return encodeLocale(text, what);
#endif
}

bool replacesInPlace(const QString &path)
{
    // Only here: anywhere else a direct write could leave a half-written file behind.
    const QFileInfo info(path);
    return info.isFile() && info.isWritable() && !QFileInfo(info.absolutePath()).isWritable();
}

void replaceFile(const QString &path, const QByteArray &bytes, FileAccess access)
{
    QSaveFile file(path);
    const bool inPlace = replacesInPlace(path);
    file.setDirectWriteFallback(inPlace);
    const auto failed = [&](const QString &reason) {
        // The new file is dropped when `file` goes; the old one was not touched.
        return FileError(QStringLiteral("%1: %2%3").arg(
            path, reason,
            inPlace ? QStringLiteral(" (written in place, so the file may be incomplete)")
                    : QString()));
    };
    // Unbuffered, so that each write reaches the system and a refused one shows here.
    // Buffered, the bytes went out in the flush inside commit(), whose failure did not
    // stop the new file from replacing the old one: a full disk left a cut file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw FileError(QStringLiteral("%1: %2").arg(path, file.errorString()));
#ifndef Q_OS_WIN
    // Before a byte is in it, and on the file that then takes the old one's place.
    if (access == FileAccess::OwnerOnly && ::fchmod(file.handle(), 0600) != 0)
        throw failed(QString::fromLocal8Bit(std::strerror(errno)));
#else
    Q_UNUSED(access)
#endif
    for (qint64 written = 0; written < bytes.size();) {
        // A disk that fills up takes part of the bytes; the next write says why it took
        // no more.
        const qint64 count = file.write(bytes.constData() + written, bytes.size() - written);
        if (count <= 0)
            throw failed(file.errorString());
        written += count;
    }
#ifndef Q_OS_WIN
    // A file system that allocates blocks late reports a full disk only when the data
    // goes to the disk.
    if (::fsync(file.handle()) != 0)
        throw failed(QString::fromLocal8Bit(std::strerror(errno)));
#endif
    if (!file.commit())
        throw failed(file.errorString());
}

QString unusedKeepName(const QString &path)
{
    const QString base = path + QStringLiteral(".unreadable");
    QString name = base;
    // exists() is false for a dangling link, which a rename would still replace.
    for (int n = 1; QFileInfo(name).exists() || QFileInfo(name).isSymLink(); ++n)
        name = base + QLatin1Char('.') + QString::number(n);
    return name;
}

QString keepAside(const QString &path)
{
    const QString name = unusedKeepName(path);
    QFile file(path);
    if (!file.rename(name))
        throw FileError(QStringLiteral("%1: could not be kept as %2: %3")
                            .arg(path, name, file.errorString()));
    return name;
}
