#include "formats/chunkformat.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string_view>

#include "formats/charnames.h"
#include "formats/viewmode.h"

namespace {

// Three UTF-16 units per byte ("4F "), kept in one word so a byte costs one load and
// one store of six bytes.
using HexTable = std::array<std::uint64_t, 256>;

constexpr HexTable makeHexTable(const char *digits)
{
    HexTable table{};
    for (unsigned b = 0; b < 256; ++b) {
        const char16_t units[4] = {char16_t(digits[b >> 4]), char16_t(digits[b & 0xF]), u' ',
                                   0};
        std::uint64_t word = 0;
        // Assembled in memory order so that copying the word's bytes writes the units.
        for (int i = 0; i < 4; ++i) {
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
            word |= std::uint64_t(units[i]) << (16 * i);
#else
            word |= std::uint64_t(units[i]) << (16 * (3 - i));
#endif
        }
        table[b] = word;
    }
    return table;
}

constexpr char DIGITS_LOWER[] = "0123456789abcdef";
constexpr char DIGITS_UPPER[] = "0123456789ABCDEF";
constexpr HexTable HEX_LOWER = makeHexTable(DIGITS_LOWER);
constexpr HexTable HEX_UPPER = makeHexTable(DIGITS_UPPER);

// No character name or alias is this long, so a closing brace is looked for only
// this far after "\N{".
constexpr size_t MAX_NAME_SCAN = 128;

// Reads exactly `count` hexadecimal digits at p; false when fewer are there.
bool readHex(const unsigned char *&p, const unsigned char *end, int count, char32_t &value)
{
    if (end - p < count)
        return false;
    char32_t v = 0;
    for (int i = 0; i < count; ++i) {
        const int d = hexDigitValue(p[i]);
        if (d < 0)
            return false;
        v = (v << 4) | char32_t(d);
    }
    p += count;
    value = v;
    return true;
}

void putCodePoint(QChar *&out, char32_t code)
{
    if (code >= 0x10000) {
        *out++ = QChar::highSurrogate(code);
        *out++ = QChar::lowSurrogate(code);
    } else if (code >= 0xD800 && code <= 0xDFFF) {
        // A lone surrogate is not text: it would break the pane's UTF-16 and the UTF-8
        // of a saved log, and two escapes in a row would silently pair up into another
        // character. It is shown as the replacement character instead.
        *out++ = QChar(QChar::ReplacementCharacter);
    } else {
        *out++ = QChar(ushort(code));
    }
}

} // namespace

const char *hexDigits(bool upperCase) { return upperCase ? DIGITS_UPPER : DIGITS_LOWER; }

int hexDigitValue(char32_t c)
{
    if (c >= '0' && c <= '9')
        return int(c - '0');
    if (c >= 'a' && c <= 'f')
        return int(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return int(c - 'A' + 10);
    return -1;
}

QString formatHex(const char *data, size_t size, bool upperCase)
{
    if (size > size_t(std::numeric_limits<int>::max() / 3))
        throw std::length_error("chunk too large to format as hexadecimal");
    const HexTable &table = upperCase ? HEX_UPPER : HEX_LOWER;
    QString text(int(size * 3), Qt::Uninitialized);
    auto *out = reinterpret_cast<char *>(text.data());
    const auto *in = reinterpret_cast<const unsigned char *>(data);
    for (size_t i = 0; i < size; ++i, out += 6)
        std::memcpy(out, &table[in[i]], 6);
    return text;
}

QString formatHex(const QByteArray &bytes, bool upperCase)
{
    return formatHex(bytes.constData(), size_t(bytes.size()), upperCase);
}

const unsigned char *decodeTextViewEscape(const unsigned char *p, const unsigned char *end,
                                          QChar *&out)
{
    if (p == end) {
        // Cut off by the end of the chunk: the backslash is all there is to show.
        *out++ = QChar(u'\\');
        return p;
    }
    const unsigned char c = *p++;
    char32_t code = 0;
    bool wellFormed = true;
    switch (c) {
    case '\\': *out++ = QChar(u'\\'); break;
    case '\'': *out++ = QChar(u'\''); break;
    case '"': *out++ = QChar(u'"'); break;
    case 'a': *out++ = QChar(u'\a'); break;
    case 'b': *out++ = QChar(u'\b'); break;
    case 'f': *out++ = QChar(u'\f'); break;
    case 'n': *out++ = QChar(u'\n'); break;
    case 'r': *out++ = QChar(u'\r'); break;
    case 't': *out++ = QChar(u'\t'); break;
    case 'v': *out++ = QChar(u'\v'); break;
    case '\n': break;
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7':
        code = char32_t(c - '0');
        for (int i = 0; i < 2 && p < end && *p >= '0' && *p <= '7'; ++i)
            code = code * 8 + char32_t(*p++ - '0');
        *out++ = QChar(ushort(code));
        break;
    case 'x':
        if ((wellFormed = readHex(p, end, 2, code)))
            *out++ = QChar(ushort(code));
        break;
    case 'u':
        if ((wellFormed = readHex(p, end, 4, code)))
            putCodePoint(out, code);
        break;
    case 'U': {
        const unsigned char *const digits = p;
        wellFormed = readHex(p, end, 8, code) && code <= 0x10FFFF;
        if (wellFormed)
            putCodePoint(out, code);
        else
            p = digits;
        break;
    }
    case 'N': {
        wellFormed = false;
        if (p == end || *p != '{')
            break;
        const unsigned char *const name = p + 1;
        // A closing brace further off than the longest name cannot end a name, and
        // not looking further keeps a chunk of unclosed \N{ linear to decode.
        const size_t reach = std::min(size_t(end - name), MAX_NAME_SCAN);
        const auto *close = static_cast<const unsigned char *>(std::memchr(name, '}', reach));
        if (!close)
            break;
        const auto named = codePointFromName(
            std::string_view(reinterpret_cast<const char *>(name), size_t(close - name)));
        if (!named)
            break;
        putCodePoint(out, *named);
        p = close + 1;
        wellFormed = true;
        break;
    }
    default:
        // No escape: the backslash stays, and the byte after it is ordinary text.
        *out++ = QChar(u'\\');
        return p - 1;
    }
    if (!wellFormed) {
        // A malformed escape is shown as its backslash and letter, and whatever
        // followed them is decoded as ordinary text: no received byte is lost.
        *out++ = QChar(u'\\');
        *out++ = QChar(ushort(c));
    }
    return p;
}

QString decodeTextView(const char *data, size_t size)
{
    if (size > size_t(std::numeric_limits<int>::max()))
        throw std::length_error("chunk too large to decode");
    // No escape yields more UTF-16 units than it has bytes, so the text never outgrows
    // the chunk.
    QString text(int(size), Qt::Uninitialized);
    QChar *const begin = text.data();
    QChar *out = begin;
    const auto *p = reinterpret_cast<const unsigned char *>(data);
    const unsigned char *const end = p + size;

    while (p < end) {
        const auto *backslash =
            static_cast<const unsigned char *>(std::memchr(p, '\\', size_t(end - p)));
        const unsigned char *const plainEnd = backslash ? backslash : end;
        while (p < plainEnd)
            *out++ = QChar(ushort(*p++));
        if (!backslash)
            break;
        p = decodeTextViewEscape(backslash + 1, end, out);
    }
    text.truncate(int(out - begin));
    return text;
}

std::optional<QByteArray> parseHexPairs(QStringView text)
{
    QByteArray bytes;
    int high = -1;   // the first digit of a pair begun
    for (const QChar c : text) {
        if (c.isSpace()) {
            if (high >= 0)
                return std::nullopt;   // a blank inside a pair
            continue;
        }
        const int value = hexDigitValue(c.unicode());
        if (value < 0)
            return std::nullopt;
        if (high < 0) {
            high = value;
        } else {
            bytes.append(char(high << 4 | value));
            high = -1;
        }
    }
    if (high >= 0 || bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

QString formatChunk(const char *data, size_t size, int viewMode)
{
    switch (viewMode) {
    case VIEWMODE_ASCII:
        return decodeTextView(data, size);
    case VIEWMODE_HEX_LOWERCASE:
        return formatHex(data, size, false);
    default:
        // The reader starts in upper-case hex, and it loses nothing.
        return formatHex(data, size, true);
    }
}

QString formatChunk(const std::string &chunk, int viewMode)
{
    return formatChunk(chunk.data(), chunk.size(), viewMode);
}
