// Find over the output pane's line store, with the query a user types: whatever the
// query and the lines, the count equals the matches listed, each match holds the query
// (its text, or in a hex view the bytes a query of pairs names, across lines), every
// match has its place, and seeks visit the matches in order both ways, round the ends. A
// query of pairs with a digit more matches bytes whose next one begins with that digit.
//
// The input: a byte of flags (match case, hex view), a length byte and that many
// characters of query (two bytes each, so any UTF-16 text), then lines: a head byte
// whose low bits choose hexadecimal pairs, the rows of a hex dump or Latin-1 text (and
// other bits a timestamp, the colour and the letter case), a length byte and that many
// bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QString>

#include "fuzzcheck.h"
#include "formats/chunkformat.h"
#include "formats/hexdump.h"
#include "pane/linestore.h"
#include "pane/textsearch.h"
#include "formats/timestamp.h"

namespace {

// The bytes a match covers in lines that show bytes (pairs or dump rows), read from
// the pairs at its ends (or a dump's ASCII, `ascii`); a place that is no pair's (or no
// column's) edge fails. A match of pairs may end `digits` 1, after the first digit of its
// last pair.
QByteArray bytesBetween(const LineStore &store, TextPosition from, TextPosition to, bool ascii,
                        int digits = 2)
{
    QByteArray bytes;
    for (int line = from.line; line <= to.line; ++line) {
        check(store.showsBytes(line));
        const QByteArray all = store.lineBytes(line);
        const auto start = [&](int i) { return ascii ? store.asciiStart(line) + i : store.byteOffset(line, i); };
        const auto end = [&](int i) { return ascii ? store.asciiStart(line) + i + 1 : store.byteOffset(line, i) + digits; };
        int first = 0, last = int(all.size()) - 1;
        if (line == from.line)
            for (first = 0; first < all.size() && start(first) != from.offset; ++first) {
            }
        if (line == to.line)
            for (last = 0; last < all.size() && end(last) != to.offset; ++last) {
            }
        check(first <= all.size() && last < all.size() && first <= last + 1);
        bytes += all.mid(first, last - first + 1);
    }
    return bytes;
}

QByteArray folded(const QString &text)
{
    return text.toCaseFolded().toLatin1();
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
    if (const std::optional<QByteArray> bytes = parseHexPairs(query)) {
        check(!bytes->isEmpty());
        check(parseHexPairs(formatHex(*bytes, flags & 4)) == bytes);
    }
    const std::optional<HexQuery> typed = parseTypedHexQuery(query);
    if (typed) {
        check(!typed->bytes.isEmpty() && typed->nextHigh < 16);
        check(parseHexPairs(query).has_value() == (typed->nextHigh < 0));
    }

    LineStore store;
    while (!in.empty()) {
        const uint8_t head = in.byte();
        const int length = in.byte() % 32;
        QByteArray bytes;
        for (int i = 0; i < length; ++i)
            bytes += char(in.byte());
        const QString stamp = head & 2 ? formatTimestamp(9, 41, 5, 7000) : QString();
        const std::uint32_t color = head & 8 ? 0xff0000ff : LineStore::BLACK;
        // A received line shown as a dump's rows.
        if (head & 0x10) {
            store.appendDump(stamp, bytes, head & 4, quint32(length), color);
            continue;
        }
        QString text = QStringLiteral("\n") + stamp;
        text += head & 1 ? formatHex(bytes, head & 4) : QString::fromLatin1(bytes);
        store.append(text, color);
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
        if (search.searchesBytes() && store.showsBytes(m.from.line)) {
            // Whole pairs, and the first digit of one more when the query ends with one.
            const bool half = typed->nextHigh >= 0;
            const QByteArray covered = bytesBetween(store, m.from, m.to, false, half ? 1 : 2);
            check(covered.left(typed->bytes.size()) == typed->bytes
                  && covered.size() == typed->bytes.size() + (half ? 1 : 0));
            if (half)
                check(uchar(covered.back()) >> 4 == typed->nextHigh);
        } else if (store.isDumpRow(m.from.line)) {
            // In a dump's ASCII column, over its rows.
            QByteArray column = bytesBetween(store, m.from, m.to, true);
            for (char &c : column)
                c = dumpAsciiChar(uchar(c));
            const QString shown = QString::fromLatin1(column);
            check(cs == Qt::CaseSensitive ? shown == query : folded(shown) == folded(query));
        } else {
            check(m.from.line == m.to.line && store.text(m.from, m.to).compare(query, cs) == 0);
        }
        // What lights up lies on the match's lines, a band on one line each.
        for (const TextSearch::Band &band : search.bandsOf(m))
            check(band.first.line == band.second.line && !(band.second < band.first)
                  && band.first.line >= m.from.line && band.first.line <= m.to.line
                  && band.second.offset <= store.lineLength(band.first.line));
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
