/*
 * Turns the terminal's key and paste settings into names, numbers and bytes, falling back to a
 * default where a stored value cannot be used.
 */
#include "formats/terminalkeys.h"

QString backspaceKeyName(BackspaceKey key)
{
    return key == BackspaceKey::Bs ? QStringLiteral("BS") : QStringLiteral("DEL");
}

BackspaceKey backspaceKeyFromName(const QString &name)
{
    return name == QLatin1String("BS") ? BackspaceKey::Bs : BackspaceKey::Del;
}

char backspaceByte(BackspaceKey key) { return key == BackspaceKey::Bs ? '\x08' : '\x7f'; }

LineEnding enterFromName(const QString &name)
{
    const LineEnding ending = lineEndingFromName(name);
    return ending == LineEnding::None ? LineEnding::CR : ending;
}

int settingNumber(const QString &text, int fallback, int min, int max)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    // toInt() clears ok for empty text, trailing letters or a number too big for int, so these
    // give the fallback too, not a clamped value.
    return ok && value >= min && value <= max ? value : fallback;
}

// With CR for Enter, "a\r\nb" gives "a\r" and "b"; "a\n" gives just "a\r", and empty text gives no
// pieces.
QList<QByteArray> pasteLines(const QString &text, LineEnding enter)
{
    const QByteArray ending = lineEndingChars(enter).toLatin1();
    QList<QByteArray> lines;
    int from = 0;
    const int size = text.size();
    for (int i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lines.append(text.mid(from, i - from).toUtf8() + ending);
        if (c == QLatin1Char('\r') && i + 1 < size && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        from = i + 1;
    }
    if (from < size)
        lines.append(text.mid(from).toUtf8());
    return lines;
}
