/*
 * Maps each text encoding to its name and back, and turns text into bytes in it.
 */
#include "formats/textencoding.h"

#include "formats/payload.h"

QString textEncodingName(TextEncoding encoding)
{
    return encoding == TextEncoding::Utf8 ? QStringLiteral("UTF-8") : QStringLiteral("Latin-1");
}

std::optional<TextEncoding> textEncodingFromName(const QString &name)
{
    // Compares with textEncodingName()'s own results, so both directions agree; the match is
    // case-sensitive.
    for (const TextEncoding encoding : {TextEncoding::Latin1, TextEncoding::Utf8})
        if (name == textEncodingName(encoding))
            return encoding;
    return std::nullopt;
}

QByteArray textBytes(const QString &text, TextEncoding encoding)
{
    return encoding == TextEncoding::Utf8 ? text.toUtf8() : latin1Bytes(text);
}
