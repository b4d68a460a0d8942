/*
 * Turns a line-end mode into text and back, and into the bytes that end a line. Reading ignores
 * letter case while writing uses one fixed spelling, so a mode within its limits reads back as it
 * was written. Byte sequences are read by parseByteSequence, which keeps their length limit in one
 * place.
 */
#include "formats/newline.h"

#include "formats/chunkformat.h"

QByteArray NewLineMode::separator() const
{
    switch (kind) {
    case LineFeed:
        return QByteArray(1, '\n');
    case Bytes:
        return sequence;
    default:
        // No byte marks the end of a line in the other modes, so the separator is empty.
        return {};
    }
}

std::optional<QByteArray> parseByteSequence(QStringView text)
{
    const std::optional<QByteArray> bytes = parseHexPairs(text);
    if (!bytes || bytes->size() > NewLineMode::MAX_SEQUENCE)
        return std::nullopt;
    return bytes;
}

QString byteSequenceText(const QByteArray &bytes)
{
    QString text = formatHex(bytes, true);
    // formatHex leaves a space after each pair, the last included; on an empty text chop does
    // nothing.
    text.chop(1);
    return text;
}

std::optional<NewLineMode> newLineModeFromText(QStringView text)
{
    NewLineMode mode;
    const QString lower = text.toString().toLower();
    if (lower == QLatin1String("burst"))
        return mode;
    if (lower == QLatin1String("lf")) {
        mode.kind = NewLineMode::LineFeed;
        return mode;
    }
    if (lower.startsWith(QLatin1String("bytes:"))) {
        const std::optional<QByteArray> bytes = parseByteSequence(QStringView(lower).mid(6));
        if (!bytes)
            return std::nullopt;
        mode.kind = NewLineMode::Bytes;
        mode.sequence = *bytes;
        return mode;
    }
    if (lower.startsWith(QLatin1String("pause:"))) {
        const QString digits = lower.mid(6);
        bool ok = false;
        // An empty text or a number too large for int clears ok, so "pause:" alone is refused
        // below.
        const int ms = digits.toInt(&ok);
        // Digits only: toInt would take a sign or blanks around them.
        for (const QChar c : digits)
            ok = ok && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        if (!ok || ms < NewLineMode::MIN_PAUSE_MS || ms > NewLineMode::MAX_PAUSE_MS)
            return std::nullopt;
        mode.kind = NewLineMode::Pause;
        mode.pauseMs = ms;
        return mode;
    }
    return std::nullopt;
}

QString newLineModeText(const NewLineMode &mode)
{
    switch (mode.kind) {
    case NewLineMode::LineFeed:
        return QStringLiteral("lf");
    case NewLineMode::Bytes:
        // toHex gives lower case without blanks, so 0D 0A is written as "bytes:0D0A".
        return QStringLiteral("bytes:") + QString::fromLatin1(mode.sequence.toHex().toUpper());
    case NewLineMode::Pause:
        return QStringLiteral("pause:%1").arg(mode.pauseMs);
    default:
        return QStringLiteral("burst");
    }
}
