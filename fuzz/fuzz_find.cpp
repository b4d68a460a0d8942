// Find over the output pane's line store, with the query a user types: whatever the
// query and the lines, the count equals the matches listed, each match holds the query
// (its text, or in a hex view the bytes a query of pairs names, across lines), every
// match has its place, and seeks visit the matches in order both ways, round the ends. A
// query of pairs with a digit more matches bytes whose next one begins with that digit.
//
// The input: a byte of flags (match case, hex view), a length byte and that many
// characters of query (two bytes each, so any UTF-16 text), then lines: a head byte
// whose low bit chooses hexadecimal pairs or Latin-1 text (and other bits a timestamp,
// the colour and the letter case), a length byte and that many bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QString>

#include "formats/chunkformat.h"
#include "pane/linestore.h"
#include "pane/textsearch.h"
#include "formats/timestamp.h"

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

struct Input {
    const uint8_t *p;
    const uint8_t *end;
    bool empty() const { return p >= end; }
    uint8_t byte() { return p < end ? *p++ : 0; }
};

// The bytes of the pairs between two positions, skipping each line's timestamp.
QByteArray bytesBetween(const LineStore &store, TextPosition from, TextPosition to)
{
    QByteArray bytes;
    for (int line = from.line; line <= to.line; ++line) {
        const int start = line == from.line ? from.offset : store.pairsStart(line);
        const int end = line == to.line ? to.offset : store.lineLength(line);
        const QString text = store.lineText(line, start, end - start);
        for (int i = 0; i + 1 < text.size(); i += 3)
            bytes.append(char(hexDigitValue(text[i].unicode()) << 4 | hexDigitValue(text[i + 1].unicode())));
    }
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input in{data, data + size};
    const uint8_t flags = in.byte();
    QString query;
    for (int i = in.byte() % 8; i > 0; --i) {
        const ushort high = in.byte();
        query += QChar(ushort(high << 8 | in.byte()));
    }
    if (const std::optional<QByteArray> bytes = parseHexQuery(query)) {
        check(!bytes->isEmpty());
        check(parseHexQuery(formatHex(*bytes, flags & 4)) == bytes);
    }
    const std::optional<HexQuery> typed = parseTypedHexQuery(query);
    if (typed) {
        check(!typed->bytes.isEmpty() && typed->nextHigh < 16);
        check(parseHexQuery(query).has_value() == (typed->nextHigh < 0));
    }

    LineStore store;
    while (!in.empty()) {
        const uint8_t head = in.byte();
        const int length = in.byte() % 32;
        QByteArray bytes;
        for (int i = 0; i < length; ++i)
            bytes += char(in.byte());
        QString text = QStringLiteral("\n");
        if (head & 2)
            text += formatTimestamp(9, 41, 5, 7000);
        text += head & 1 ? formatHex(bytes, head & 4) : QString::fromLatin1(bytes);
        store.append(text, head & 8 ? 0xff0000ff : LineStore::BLACK);
    }

    TextSearch search(store);
    search.setQuery({query, bool(flags & 1), bool(flags & 2)});
    while (!search.countUntil(QDeadlineTimer(0))) {
    }
    const std::vector<SearchMatch> all = search.matchesIn(0, store.lineCount() - 1);
    check(qint64(all.size()) == search.total());
    const Qt::CaseSensitivity cs = flags & 1 ? Qt::CaseSensitive : Qt::CaseInsensitive;
    for (size_t k = 0; k < all.size(); ++k) {
        const SearchMatch &m = all[k];
        check(m.from < m.to);
        check(k == 0 || all[k - 1].from < m.from);
        if (search.searchesBytes() && store.pairsStart(m.from.line) >= 0) {
            // Whole pairs, and the first digit of one more when the query ends with one.
            check(bytesBetween(store, m.from, m.to) == typed->bytes);
            if (typed->nextHigh >= 0)
                check(hexDigitValue(store.lineText(m.to.line, m.to.offset - 1, 1).at(0).unicode()) == typed->nextHigh);
        } else
            check(m.from.line == m.to.line && store.text(m.from, m.to).compare(query, cs) == 0);
        check(search.indexOf(m) == std::optional<qint64>(qint64(k)));
    }

    // Next from each match gives the one after it, previous the one before.
    for (size_t k = 0; k < all.size() && k < 64; ++k) {
        for (const bool backward : {false, true}) {
            TextSearch::Seek seek = search.startSeek(all[k].from, backward);
            while (!search.seekUntil(seek, QDeadlineTimer(0))) {
            }
            const size_t expected = backward ? (k + all.size() - 1) % all.size() : (k + 1) % all.size();
            check(seek.found && *seek.found == all[expected]);
        }
    }
    TextSearch::Seek first = search.startSeek({0, 0}, false, true);
    while (!search.seekUntil(first, QDeadlineTimer(0))) {
    }
    check(first.found.has_value() == !all.empty());
    if (first.found)
        check(*first.found == all.front());
    return 0;
}
