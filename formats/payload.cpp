#include "formats/payload.h"

#include <array>

#include "formats/chunkformat.h"
#include "formats/errors.h"

namespace {

constexpr unsigned char NOT_HEX = 0xFF;

constexpr std::array<unsigned char, 128> makeDigitTable()
{
    std::array<unsigned char, 128> table{};
    for (auto &value : table)
        value = NOT_HEX;
    for (int c = '0'; c <= '9'; ++c)
        table[size_t(c)] = static_cast<unsigned char>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) {
        table[size_t(c)] = static_cast<unsigned char>(c - 'a' + 10);
        table[size_t(c - 'a' + 'A')] = static_cast<unsigned char>(c - 'a' + 10);
    }
    return table;
}

constexpr std::array<unsigned char, 128> DIGITS = makeDigitTable();

// Only ASCII digits count: a lenient reading of other scripts' digits or of white space
// would send bytes the user did not write.
inline unsigned digitValue(QChar c)
{
    const ushort u = c.unicode();
    return u < DIGITS.size() ? DIGITS[u] : NOT_HEX;
}

inline bool isRemovedFromHex(QChar c)
{
    const ushort u = c.unicode();
    return u == ' ' || u == '\r' || u == '\n';
}

// A control character is shown as \xHH: a NUL would end the message where it stands, and
// the others would not show as anything a reader can tell apart.
QString readable(const QString &group)
{
    QString shown;
    for (const QChar c : group) {
        const ushort u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F))
            shown += QLatin1String("\\x") +
                     QString::number(u, 16).toUpper().rightJustified(2, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
}

[[noreturn]] void notHexadecimal(const QString &group)
{
    throw ValueError(QStringLiteral("'%1' is not hexadecimal.").arg(readable(group)));
}

} // namespace

bool is_hex(const QString &s)
{
    if (s.isEmpty())
        return false;
    for (const QChar c : s)
        if (digitValue(c) == NOT_HEX)
            return false;
    return true;
}

QByteArray parseHexText(const QString &text)
{
    const QChar *p = text.constData();
    const QChar *const end = p + text.size();
    // At most one byte for every two characters, and one more for an odd last digit.
    QByteArray bytes((text.size() + 1) / 2, Qt::Uninitialized);
    char *out = bytes.data();

    for (;;) {
        while (p < end && isRemovedFromHex(*p))
            ++p;
        if (p == end)
            break;
        const QChar first = *p++;
        while (p < end && isRemovedFromHex(*p))
            ++p;
        if (p == end) {
            const unsigned value = digitValue(first);
            if (value == NOT_HEX)
                notHexadecimal(QString(first));
            *out++ = char(value);
            break;
        }
        const QChar second = *p++;
        const unsigned high = digitValue(first), low = digitValue(second);
        if (high == NOT_HEX || low == NOT_HEX)
            notHexadecimal(QString(first) + second);
        *out++ = char(high << 4 | low);
    }
    bytes.resize(int(out - bytes.constData()));
    return bytes;
}

QString hexEcho(const QByteArray &bytes)
{
    return formatHex(bytes, true);
}

QByteArray latin1Bytes(const QString &text)
{
    QByteArray bytes(text.size(), Qt::Uninitialized);
    char *out = bytes.data();
    for (const QChar c : text) {
        if (c.unicode() > 0xFF)
            throw ValueError(QStringLiteral("bytes must be in range(0, 256)"));
        *out++ = char(c.unicode());
    }
    return bytes;
}

QString applyEscapePasses(const QString &text)
{
    // Each pass runs over what the one before left, and the backslash pair comes last:
    // backslash, backslash, n thus gives a backslash and a line feed.
    QString result = text;
    result.replace(QLatin1String("\\r"), QStringLiteral("\r"));
    result.replace(QLatin1String("\\n"), QStringLiteral("\n"));
    result.replace(QLatin1String("\\t"), QStringLiteral("\t"));
    result.replace(QLatin1String("\\'"), QStringLiteral("'"));
    result.replace(QLatin1String("\\\""), QStringLiteral("\""));
    result.replace(QLatin1String("\\\\"), QStringLiteral("\\"));
    return result;
}
