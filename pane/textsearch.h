#pragma once
// Finding a query in the output pane's LineStore: every stored line, not only those on
// screen. The work comes in pieces that end at a deadline, so that a window can count
// the matches of a common word over millions of lines a few milliseconds at a time and
// stay responsive; the store is not thread-safe, so the pieces run on its own thread.
//
// Text is found line by line, with or without regard to letter case. In a hex view a
// query of hexadecimal pairs names bytes instead, and lines of pairs of one colour that
// follow each other are one stream of bytes: a burst boundary may split a match, which
// then runs from its first pair in one line to its last pair in a later one. A query whose
// last pair is half typed matches the bytes with that first digit, so that a match found
// while the query grows stays the match of the whole. Text matches do not overlap within a
// line; byte matches are found at every byte.
//
// Matches are counted per block of lines, which lets a seek skip blocks known to hold
// none, and gives the place of a match among all of them without a list of every match.

#include <optional>
#include <vector>

#include <QByteArray>
#include <QByteArrayMatcher>
#include <QDeadlineTimer>
#include <QString>
#include <QStringView>

#include "pane/linestore.h"

struct SearchQuery {
    QString text;
    bool matchCase = false;
    // The pane shows received bytes as hexadecimal pairs.
    bool hexView = false;
};

// The bytes that a query of hexadecimal pairs names: pairs of digits of either case,
// blanks between them optional ("DE AD BE EF", "deadbeef", "DEAD BEEF"). Nothing for any
// other text, a lone digit included.
std::optional<QByteArray> parseHexQuery(QStringView text);

// A query of pairs as it is typed: whole pairs, perhaps followed by the first digit of the
// next ("DE AD B"), which names the high half of one more byte. Nothing for other text,
// a lone digit included.
struct HexQuery {
    QByteArray bytes;
    int nextHigh = -1;   // the high half of the byte after them, or -1
};
std::optional<HexQuery> parseTypedHexQuery(QStringView text);

struct SearchMatch {
    TextPosition from;
    TextPosition to;   // just after the match's last character
    bool operator==(const SearchMatch &o) const { return from == o.from && to == o.to; }
    bool operator!=(const SearchMatch &o) const { return !(*this == o); }
};

class TextSearch {
public:
    static constexpr int BLOCK = 1024;   // lines counted together

    explicit TextSearch(const LineStore &store);

    // A new query: the count starts over.
    void setQuery(const SearchQuery &query);
    const SearchQuery &query() const { return _query; }
    // Whether the query can match at all (it is not empty).
    bool isActive() const { return !_query.text.isEmpty(); }
    // Whether lines of pairs are searched for bytes.
    bool searchesBytes() const { return _bytes.has_value(); }
    // The parts of the lines a match covers: in lines of pairs that it spans, each line's
    // pairs without the timestamps between. Its text is these parts' joined.
    std::vector<std::pair<TextPosition, TextPosition>> parts(const SearchMatch &match) const;

    // The store's lines from `line` on changed, were added or were removed: what was
    // counted there, and before it where a match could reach it, is counted again.
    void linesChanged(int line);

    // ---- counting
    // Counts on until every line is counted (true) or the deadline passes (false).
    bool countUntil(const QDeadlineTimer &deadline);
    bool isCounted() const;
    qint64 total() const { return _total + _partCount; }
    // How many matches come before `match`, once the lines before it are counted.
    std::optional<qint64> indexOf(const SearchMatch &match) const;

    // ---- finding
    // The matches that begin in a line, in order.
    std::vector<SearchMatch> matchesStartingIn(int line) const;
    // The matches that touch any of the lines from `first` to `last`, in order.
    std::vector<SearchMatch> matchesIn(int first, int last) const;

    // A search for the next match after a place, or the previous one before it, going
    // round the end of the text once. Forward it takes the first match that begins after
    // `origin` (or at it, when `inclusive`); backward the last that begins before it.
    struct Seek {
        TextPosition origin;
        bool backward = false;
        bool inclusive = false;
        int line = 0;
        bool wrapped = false;
        bool done = false;
        std::optional<SearchMatch> found;
    };
    Seek startSeek(TextPosition origin, bool backward, bool inclusive = false) const;
    // Goes on with a seek until it ends (true: `found` holds the match, or nothing when
    // there is none) or the deadline passes (false).
    bool seekUntil(Seek &seek, const QDeadlineTimer &deadline) const;

private:
    template <typename Fn>
    void forEachMatchStartingIn(int line, Fn fn) const;
    qint64 countStartingIn(int line) const;
    QByteArray lineBytes(int line) const;
    bool continuesStream(int line) const;   // whether `line` goes on from the one before
    bool blockIsEmpty(int block) const;

    const LineStore &_store;
    SearchQuery _query;
    std::optional<HexQuery> _bytes;
    // How many bytes a match of them spans, the half-named one included.
    int byteSpan() const;
    // The query as it is looked for in lines of Latin-1 text, byte for byte, folded when
    // letter case does not matter; nothing when no such line can hold it.
    std::optional<QByteArrayMatcher> _latin1;
    mutable QByteArray _folded;   // a Latin-1 line folded, kept to spare allocations
    std::vector<qint64> _counts;   // matches beginning in each counted block
    qint64 _total = 0;             // their sum
    int _partLine = 0;             // the next line to count in the block being counted
    qint64 _partCount = 0;         // matches counted so far in that block
};
