#include "formats/utf8decoder.h"

namespace {

// How many bytes a sequence that starts with `lead` has, or 0 when no sequence starts so.
inline int sequenceLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

// Whether `byte` may follow `lead` as the sequence's second byte: the ranges that leave
// out overlong forms, surrogates and values above U+10FFFF.
inline bool validSecond(unsigned char lead, unsigned char byte)
{
    switch (lead) {
    case 0xE0: return byte >= 0xA0 && byte <= 0xBF;
    case 0xED: return byte >= 0x80 && byte <= 0x9F;
    case 0xF0: return byte >= 0x90 && byte <= 0xBF;
    case 0xF4: return byte >= 0x80 && byte <= 0x8F;
    default: return byte >= 0x80 && byte <= 0xBF;
    }
}

inline bool validAt(const unsigned char *sequence, int at, unsigned char byte)
{
    return at == 1 ? validSecond(sequence[0], byte) : byte >= 0x80 && byte <= 0xBF;
}

inline void putSequence(const unsigned char *s, int length, QChar *&out)
{
    char32_t code = 0;
    switch (length) {
    case 2: code = char32_t(s[0] & 0x1F) << 6 | char32_t(s[1] & 0x3F); break;
    case 3:
        code = char32_t(s[0] & 0x0F) << 12 | char32_t(s[1] & 0x3F) << 6 | char32_t(s[2] & 0x3F);
        break;
    default:
        code = char32_t(s[0] & 0x07) << 18 | char32_t(s[1] & 0x3F) << 12 |
               char32_t(s[2] & 0x3F) << 6 | char32_t(s[3] & 0x3F);
        break;
    }
    if (code >= 0x10000) {
        *out++ = QChar::highSurrogate(code);
        *out++ = QChar::lowSurrogate(code);
    } else {
        *out++ = QChar(ushort(code));
    }
}

} // namespace

void Utf8Decoder::flush(QChar *&out)
{
    for (int i = 0; i < _heldSize; ++i)
        *out++ = QChar(ushort(_held[i]));
    _heldSize = 0;
}

void Utf8Decoder::decode(const unsigned char *p, const unsigned char *end, QChar *&out)
{
    // A sequence begun in the last piece: finished, still cut off, or broken by a byte
    // that cannot continue it (its bytes are then Latin-1 and that byte starts afresh).
    if (_heldSize > 0) {
        const int length = sequenceLength(_held[0]);
        while (_heldSize < length && p < end && validAt(_held, _heldSize, *p))
            _held[_heldSize++] = *p++;
        if (_heldSize == length) {
            putSequence(_held, length, out);
            _heldSize = 0;
        } else if (p < end) {
            flush(out);
        } else {
            return;
        }
    }
    while (p < end) {
        // Runs of ASCII, the common case, a byte at a time without a look-up.
        while (p < end && *p < 0x80)
            *out++ = QChar(ushort(*p++));
        if (p == end)
            break;
        const int length = sequenceLength(*p);
        int have = 1;
        while (have < length && p + have < end && validAt(p, have, p[have]))
            ++have;
        if (length > 0 && have == length) {
            putSequence(p, length, out);
            p += length;
        } else if (length > 0 && p + have == end) {
            // Cut off by the end of the piece: kept, it may yet be finished.
            for (int i = 0; i < have; ++i)
                _held[i] = p[i];
            _heldSize = have;
            return;
        } else {
            // Not the start of a character, or broken after it: the lead byte alone is
            // shown, and what follows it is read afresh.
            *out++ = QChar(ushort(*p++));
        }
    }
}
