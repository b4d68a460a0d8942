#include "formats/charnames.h"

#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include <unicode/uchar.h>

#include "formats/namealiases.h"

namespace {

// Longer than every Unicode name and alias; anything longer names nothing.
constexpr size_t MAX_NAME = 127;

// A name that ends in "-" and its own code point as ICU writes it ("%04X").
bool hasOwnCodeAsSuffix(const char *name, size_t length, char32_t code)
{
    char suffix[8];
    char *digit = std::end(suffix);
    int count = 0;
    do {
        *--digit = "0123456789ABCDEF"[code & 0xF];
        code >>= 4;
    } while (++count < 4 || code != 0);
    *--digit = '-';
    const size_t n = size_t(std::end(suffix) - digit);
    return length > n && std::memcmp(name + length - n, digit, n) == 0;
}

// ICU finds a name only by searching its whole table, which costs about a millisecond
// for a name it lacks; a chunk full of escapes would stall the reader for seconds. So
// every name is put once into a hash table. The names ending in their own code point
// in hexadecimal ("CJK UNIFIED IDEOGRAPH-4E00", some 105 000 of them) are left out and
// checked by rule instead, through ICU's fast code-point-to-name direction: indexed,
// they would about triple the index's memory (some 9 MB instead of 3) and double the
// time to build it.
class NameIndex {
public:
    NameIndex()
    {
        UErrorCode status = U_ZERO_ERROR;
        u_enumCharNames(0, 0x110000, &NameIndex::addName, this, U_UNICODE_CHAR_NAME, &status);
        // ICU's aliases are the corrections; added after the names, so that a name
        // wins over an alias spelt the same, as it does in ICU's own look-up.
        status = U_ZERO_ERROR;
        u_enumCharNames(0, 0x110000, &NameIndex::addName, this, U_CHAR_NAME_ALIAS, &status);
        for (const NameAlias &alias : NAME_ALIASES)
            add(alias.name, std::strlen(alias.name), alias.code);
        buildSlots();
    }

    // `name` is upper case.
    std::optional<char32_t> find(const char *name, size_t length) const
    {
        const std::uint32_t mask = std::uint32_t(_slots.size() - 1);
        for (std::uint32_t i = hash(name, length) & mask;; i = (i + 1) & mask) {
            const std::uint32_t slot = _slots[i];
            if (slot == 0)
                return std::nullopt;
            const Entry &e = _entries[slot - 1];
            if (e.length == length && std::memcmp(_names.data() + e.offset, name, length) == 0)
                return e.code;
        }
    }

private:
    struct Entry {
        std::uint32_t offset;
        std::uint32_t length;
        char32_t code;
    };

    static UBool addName(void *context, UChar32 code, UCharNameChoice choice, const char *name,
                         int32_t length)
    {
        auto *index = static_cast<NameIndex *>(context);
        if (choice != U_UNICODE_CHAR_NAME ||
            !hasOwnCodeAsSuffix(name, size_t(length), char32_t(code)))
            index->add(name, size_t(length), char32_t(code));
        return true;
    }

    void add(const char *name, size_t length, char32_t code)
    {
        _entries.push_back({std::uint32_t(_names.size()), std::uint32_t(length), code});
        _names.append(name, length);
    }

    // FNV-1a: short keys, one pass, good enough spread for names.
    static std::uint32_t hash(const char *name, size_t length)
    {
        std::uint32_t h = 2166136261u;
        for (size_t i = 0; i < length; ++i)
            h = (h ^ std::uint8_t(name[i])) * 16777619u;
        return h;
    }

    void buildSlots()
    {
        size_t size = 1;
        while (size < 2 * _entries.size())
            size *= 2;
        _slots.assign(size, 0);
        const std::uint32_t mask = std::uint32_t(size - 1);
        for (std::uint32_t n = 0; n < _entries.size(); ++n) {
            const Entry &e = _entries[n];
            std::uint32_t i = hash(_names.data() + e.offset, e.length) & mask;
            bool taken = false;
            for (; _slots[i] != 0; i = (i + 1) & mask) {
                const Entry &other = _entries[_slots[i] - 1];
                if (other.length == e.length &&
                    std::memcmp(_names.data() + other.offset, _names.data() + e.offset,
                                e.length) == 0) {
                    taken = true; // the earlier source keeps the name
                    break;
                }
            }
            if (!taken)
                _slots[i] = n + 1;
        }
    }

    std::string _names;
    std::vector<Entry> _entries;
    std::vector<std::uint32_t> _slots; // entry number + 1; 0 is empty
};

// The names left out of the index: the hexadecimal digits after the last "-" give the
// only code point the name can belong to, and ICU's name of that code point decides.
// `name` is upper case.
std::optional<char32_t> codePointBySuffix(const char *name, size_t length)
{
    const auto *dash = static_cast<const char *>(std::memchr(name, '-', length));
    if (!dash)
        return std::nullopt;
    for (const char *d; (d = static_cast<const char *>(
                             std::memchr(dash + 1, '-', size_t(name + length - dash - 1))));)
        dash = d;
    const char *digits = dash + 1;
    const size_t count = size_t(name + length - digits);
    if (count < 4 || count > 6)
        return std::nullopt;
    char32_t code = 0;
    for (size_t i = 0; i < count; ++i) {
        const char c = digits[i];
        const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (v < 0)
            return std::nullopt;
        code = code * 16 + char32_t(v);
    }
    if (code > 0x10FFFF)
        return std::nullopt;
    char own[MAX_NAME + 1];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t ownLength = u_charName(UChar32(code), U_UNICODE_CHAR_NAME, own,
                                         int32_t(sizeof own), &status);
    if (U_FAILURE(status) || size_t(ownLength) != length || std::memcmp(own, name, length) != 0)
        return std::nullopt;
    return code;
}

} // namespace

std::optional<char32_t> codePointFromName(std::string_view name)
{
    if (name.empty() || name.size() > MAX_NAME)
        return std::nullopt;
    char upper[MAX_NAME];
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c <= 0 || c > 0x7E) // names are printable ASCII; char may be signed
            return std::nullopt;
        upper[i] = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
    }
    static const NameIndex index;
    if (const auto code = index.find(upper, name.size()))
        return code;
    return codePointBySuffix(upper, name.size());
}
