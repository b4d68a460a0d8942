#include "formats/csv.h"

#include "formats/errors.h"

// How the reader treats text that is not strictly RFC 4180, chosen so that a hand-edited
// file loads as its author most likely meant and nothing in it is silently dropped:
// - A double quote opens a quoted field only as the first character of a field. Anywhere
//   else in an unquoted field it is an ordinary character: ab"c is the field ab"c.
// - Text between a closing quote and the next comma or line end belongs to the field:
//   "ab"cd is the field abcd.
// - A quoted field still open at the end of the text is refused as a whole. It means a
//   truncated or broken file; taking it would swallow every following line into one cell.
// - NUL is an ordinary character. Refusing it would make a table that somehow holds one
//   unloadable after its own save, and the next save would then replace it by defaults.
// - LF, CR LF and a lone CR all end a record, so a file edited on any system reads alike.
// - Fields have no length limit; memory grows with the text, the time linearly with it.

namespace {

constexpr QChar kQuote = QLatin1Char('"');
constexpr QChar kComma = QLatin1Char(',');
constexpr QChar kLineFeed = QLatin1Char('\n');
constexpr QChar kReturn = QLatin1Char('\r');

bool isLineEnd(QChar c)
{
    return c == kLineFeed || c == kReturn;
}

// Where the line end at `pos` is over; CR LF is one line end.
int afterLineEnd(const QString &text, int pos)
{
    return text.at(pos) == kReturn && pos + 1 < text.size() && text.at(pos + 1) == kLineFeed
               ? pos + 2
               : pos + 1;
}

int lineNumberAt(const QString &text, int position)
{
    int line = 1;
    for (int i = 0; i < position; i = afterLineEnd(text, i)) {
        if (isLineEnd(text.at(i)))
            ++line;
    }
    return line;
}

bool needsQuotes(const QString &field)
{
    for (const QChar c : field) {
        if (c == kComma || c == kQuote || c == kReturn || c == kLineFeed)
            return true;
    }
    return false;
}

} // namespace

QList<QStringList> parseCsv(const QString &text, QuotedCrLf quotedCrLf)
{
    QList<QStringList> records;
    const QChar *const chars = text.constData();
    const int size = text.size();
    int pos = 0;

    while (pos < size) {
        QStringList fields;
        if (isLineEnd(chars[pos])) {
            records.append(fields);
            pos = afterLineEnd(text, pos);
            continue;
        }
        for (;;) {
            QString field;
            if (pos < size && chars[pos] == kQuote) {
                const int opening = pos;
                ++pos;
                for (;;) {
                    const int closing = text.indexOf(kQuote, pos);
                    if (closing < 0) {
                        throw ValueError(
                            QStringLiteral("The quoted field that starts on line %1 is not "
                                           "closed before the end of the file")
                                .arg(lineNumberAt(text, opening)));
                    }
                    field.append(chars + pos, closing - pos);
                    pos = closing + 1;
                    if (pos < size && chars[pos] == kQuote) {
                        field.append(kQuote);
                        ++pos;
                        continue;
                    }
                    break;
                }
                // Doubled quotes stand between the pieces, so no CR LF spans two of them.
                if (quotedCrLf == QuotedCrLf::AsLineFeed)
                    field.replace(QLatin1String("\r\n"), QLatin1String("\n"));
            }
            int end = pos;
            while (end < size && chars[end] != kComma && !isLineEnd(chars[end]))
                ++end;
            field.append(chars + pos, end - pos);
            fields.append(field);
            pos = end;
            if (pos < size && chars[pos] == kComma) {
                ++pos;
                continue;
            }
            break;
        }
        records.append(fields);
        if (pos < size)
            pos = afterLineEnd(text, pos);
    }
    return records;
}

QString writeCsv(const QList<QStringList> &records)
{
    QString out;
    for (const QStringList &record : records) {
        // A lone empty field written bare would read back as an empty line, that is a
        // record without fields, so it is the one empty field that gets quotes.
        if (record.size() == 1 && record.first().isEmpty()) {
            out += QStringLiteral("\"\"\n");
            continue;
        }
        for (int i = 0; i < record.size(); ++i) {
            if (i > 0)
                out += kComma;
            const QString &field = record.at(i);
            if (needsQuotes(field)) {
                out += kQuote;
                int from = 0;
                for (int quote; (quote = field.indexOf(kQuote, from)) >= 0; from = quote + 1) {
                    out.append(field.constData() + from, quote + 1 - from);
                    out += kQuote;
                }
                out.append(field.constData() + from, field.size() - from);
                out += kQuote;
            } else {
                out += field;
            }
        }
        out += kLineFeed;
    }
    return out;
}

QString normaliseLineEnds(const QString &text)
{
    QString out;
    out.reserve(text.size());
    const int size = text.size();
    for (int i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        if (c == kReturn) {
            out += kLineFeed;
            if (i + 1 < size && text.at(i + 1) == kLineFeed)
                ++i;
        } else {
            out += c;
        }
    }
    return out;
}
