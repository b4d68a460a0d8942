#pragma once
// Finding a query in the output pane's LineStore: every stored line, not only those on
// screen. The work comes in pieces that end at a deadline, so that a window can count
// the matches of a common word over millions of lines a few milliseconds at a time and
// stay responsive; the store is not thread-safe, so the pieces run on its own thread.
//
// Text is found line by line, with or without regard to letter case. In a hex view a
// query of hexadecimal pairs names bytes instead, and lines of pairs (or rows of a hex
// dump) of one colour that follow each other are one stream of bytes: a burst boundary
// or a row's end may split a match, which then runs from its first pair in one line to
// its last pair in a later one. In a dump, other text is found in the ASCII column only,
// as a stream over the rows in the same way. Text matches do not overlap within a line;
// byte matches are found at every byte.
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

// A query of pairs (parseHexPairs, formats/chunkformat) as it is typed: whole pairs, perhaps followed by the first digit of the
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
    // What a match covers, to be shown: in each of its lines of bytes the pairs (and in
    // a dump row their ASCII too), not the stamps and offsets between; else the match.
    using Band = std::pair<TextPosition, TextPosition>;
    std::vector<Band> bandsOf(const SearchMatch &match) const;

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
    // Calls fn(match) for each match of `needle` that begins in `line`, in the stream of
    // what `part(line)` gives for it and the lines it goes on in; `from(line, i)` and
    // `to(line, i)` are where the match's first and last unit lie in their lines. With
    // `nextHigh` a unit more follows the needle whose high half it must be.
    template <typename Part, typename From, typename To, typename Fn>
    void forEachStreamMatch(int line, const QByteArray &needle, int step, Part part, From from,
                            To to, Fn fn, int nextHigh = -1) const;
    qint64 countStartingIn(int line) const;
    QByteArray asciiColumn(int line) const;   // a dump row's, folded when case does not matter
    bool continuesStream(int line) const;   // whether `line` goes on from the one before
    int reach() const;   // how many lines before its last one a match can begin
    bool blockIsEmpty(int block) const;

    const LineStore &_store;
    SearchQuery _query;
    std::optional<HexQuery> _bytes;
    // The query as it is looked for in lines of Latin-1 text, byte for byte, folded when
    // letter case does not matter; nothing when no such line can hold it.
    std::optional<QByteArrayMatcher> _latin1;
    mutable QByteArray _folded;   // a Latin-1 line folded, kept to spare allocations
    std::vector<qint64> _counts;   // matches beginning in each counted block
    qint64 _total = 0;             // their sum
    int _partLine = 0;             // the next line to count in the block being counted
    qint64 _partCount = 0;         // matches counted so far in that block
};
