/*
 * Finds the places in a LineStore's lines where a query occurs, as bytes, as Latin-1 characters or
 * as other text, and counts them. setQuery() prepares the forms of the query;
 * forEachMatchStartingIn() then picks the form that suits a line, and counting, listing and
 * seeking go through it. A match belongs to the line it begins in, even when it runs on into later
 * ones, so sums over lines count it once. Counts are kept per block of BLOCK lines, filled in
 * order by countUntil(), cut back by linesChanged() and used by seekUntil() to leap over blocks
 * without matches.
 */
#include "pane/textsearch.h"

#include <algorithm>
#include <array>
#include <numeric>

#include "formats/chunkformat.h"
#include "formats/hexdump.h"

namespace {

// Latin-1 characters folded as QChar::toCaseFolded folds them, except µ, whose fold is
// Greek: it stays, and a query's Greek mu is taken for it (no other Latin-1 character
// folds to mu), so that Latin-1 lines are searched as bytes with the same outcome.
const std::array<uchar, 256> &latin1Folds()
{
    static const std::array<uchar, 256> table = [] {
        std::array<uchar, 256> t{};
        for (uint c = 0; c < 256; ++c) {
            const uint folded = QChar::toCaseFolded(c);
            t[c] = uchar(folded < 256 ? folded : c);
        }
        return t;
    }();
    return table;
}

// The query as bytes of a Latin-1 line that would hold it, or nothing.
std::optional<QByteArray> latin1Needle(const QString &text, bool matchCase)
{
    // The query is folded once here and Latin-1 lines by the table, so that the search itself can
    // compare plain bytes.
    const QString query = matchCase ? text : text.toCaseFolded();
    QByteArray needle;
    needle.reserve(query.size());
    for (const QChar c : query) {
        ushort u = c.unicode();
        // Folding turns a typed µ (0xb5) into Greek mu (0x3bc), while the table leaves µ in a line
        // as it is; mapping mu back makes the two meet.
        if (!matchCase && u == 0x3bc)
            u = 0xb5;
        // No Latin-1 line can hold such a character, so there is nothing to search those lines
        // for.
        if (u > 0xff)
            return std::nullopt;
        needle.append(char(matchCase ? u : latin1Folds()[u]));
    }
    return needle;
}

} // namespace

// Reads a query that may still be being typed. When the whole text is not pairs but is pairs
// without its last digit, as "4f5" may be, the result is the byte 4f and nextHigh 5; nextHigh is
// -1 when no half pair follows.
std::optional<HexQuery> parseTypedHexQuery(QStringView text)
{
    if (const std::optional<QByteArray> whole = parseHexPairs(text))
        return HexQuery{*whole, -1};
    // Whole pairs and the first digit of one more.
    if (text.isEmpty())
        return std::nullopt;
    const int high = hexDigitValue(text.back().unicode());
    const std::optional<QByteArray> pairs = high >= 0 ? parseHexPairs(text.chopped(1)) : std::nullopt;
    if (!pairs)
        return std::nullopt;
    return HexQuery{*pairs, high};
}

TextSearch::TextSearch(const LineStore &store) : _store(store) {}

// Replaces the query and drops what was counted for the old one, since a block's count holds for
// one query only.
void TextSearch::setQuery(const SearchQuery &query)
{
    _query = query;
    _bytes = query.hexView ? parseTypedHexQuery(query.text) : std::nullopt;
    // Cleared first, because a query without a Latin-1 form must not leave the previous needle in
    // place.
    _latin1.reset();
    if (const std::optional<QByteArray> needle = latin1Needle(query.text, query.matchCase))
        _latin1.emplace(*needle);
    linesChanged(0);
}

int TextSearch::reach() const
{
    // A match of n bytes, or of n characters of a dump's ASCII column, can begin up to
    // n - 1 lines before the line it ends in.
    const int units = _bytes ? int(_bytes->bytes.size()) + (_bytes->nextHigh >= 0 ? 1 : 0)
                             : int(_query.text.size());
    // Three whole bytes and a half make 4 units, so with one byte to a line the match begins 3
    // lines above its end. An empty query gives 0, not -1.
    return std::max(0, units - 1);
}

void TextSearch::linesChanged(int line)
{
    const size_t block = size_t(std::max(0, line - reach()) / BLOCK);
    if (block < _counts.size()) {
        _counts.resize(block);
        _total = std::accumulate(_counts.begin(), _counts.end(), qint64(0));
    }
    // A block counted in part starts afresh: its running count may include lines that changed.
    if (_partLine > int(_counts.size()) * BLOCK) {
        _partLine = int(_counts.size()) * BLOCK;
        _partCount = 0;
    }
}

// The characters a dump row shows for its bytes, folded unless case matters. There is one per
// byte, so an index here is also the byte's index and the distance from asciiStart().
QByteArray TextSearch::asciiColumn(int line) const
{
    QByteArray column = _store.lineBytes(line);
    const std::array<uchar, 256> &folds = latin1Folds();
    for (char &c : column) {
        c = dumpAsciiChar(uchar(c));
        if (!_query.matchCase)
            c = char(folds[uchar(c)]);
    }
    return column;
}

// Whether a match may run from the line above into this one. Only this one border is tested, so a
// caller has to ask line by line and stop at the first refusal; a change of colour ends the
// stream.
bool TextSearch::continuesStream(int line) const
{
    if (line <= 0 || line >= _store.lineCount() || _store.lineColor(line) != _store.lineColor(line - 1))
        return false;
    // Bytes go on over lines of pairs and dump rows alike; a dump's ASCII over its rows.
    if (_bytes)
        return _store.showsBytes(line) && _store.showsBytes(line - 1);
    return _store.isDumpRow(line) && _store.isDumpRow(line - 1);
}

template <typename Part, typename From, typename To, typename Fn>
void TextSearch::forEachStreamMatch(int line, const QByteArray &needle, int step, Part part,
                                    From from, To to, Fn fn, int nextHigh) const
{
    const int span = needle.size() + (nextHigh >= 0 ? 1 : 0);
    QByteArray haystack = part(line);
    const int own = haystack.size();
    // Where each following line's part begins in the haystack.
    std::vector<std::pair<int, int>> pieces{{line, 0}};
    // A match beginning at the line's last unit needs span - 1 more. With 16 units of its own and
    // a span of 4, following lines are added until the haystack holds 19 or the stream ends.
    for (int next = line + 1; haystack.size() < own + span - 1 && continuesStream(next); ++next) {
        pieces.emplace_back(next, haystack.size());
        haystack += part(next);
    }
    // Hits at or past `own` begin in a later line and are reported when that line is searched.
    // `step` decides whether matches may overlap.
    for (int i = haystack.indexOf(needle); i >= 0 && i < own; i = haystack.indexOf(needle, i + step)) {
        const int last = i + span - 1;
        // The unit half named: its first digit must be the one typed.
        if (nextHigh >= 0 && (last >= haystack.size() || uchar(haystack[last]) >> 4 != nextHigh))
            continue;
        // Finds the piece that holds the match's last unit. With pieces at 0 and 16, a match at 14
        // spanning 4 ends at unit 17, which is unit 1 of the second piece.
        auto piece = pieces.begin();
        while (piece + 1 != pieces.end() && (piece + 1)->second <= last)
            ++piece;
        if (!fn(SearchMatch{from(line, i), to(piece->first, last - piece->second)}))
            return;
    }
}

// Calls fn(match) for each match that begins in `line`, until fn returns false.
template <typename Fn>
void TextSearch::forEachMatchStartingIn(int line, Fn fn) const
{
    if (!isActive() || line < 0 || line >= _store.lineCount())
        return;
    // The order of the cases matters: while the query reads as bytes, lines that show bytes are
    // searched by value alone, and their text or ASCII column is not looked at.
    if (_bytes && _store.showsBytes(line)) {
        // A byte half named ends after its first digit.
        const int digits = _bytes->nextHigh >= 0 ? 1 : 2;
        // The step of 1 lets byte matches overlap: two zero bytes are found twice in a run of
        // three.
        forEachStreamMatch(
            line, _bytes->bytes, 1, [this](int l) { return _store.lineBytes(l); },
            [this](int l, int i) { return TextPosition{l, _store.byteOffset(l, i)}; },
            [this, digits](int l, int i) { return TextPosition{l, _store.byteOffset(l, i) + digits}; },
            fn, _bytes->nextHigh);
        return;
    }
    if (_store.isDumpRow(line)) {
        // An empty needle would make the step 0 and find the same place again and again. Stepping
        // by the needle's length keeps matches beginning in one row apart: "aa" is found twice in
        // "aaaa".
        if (_latin1 && !_latin1->pattern().isEmpty())
            forEachStreamMatch(
                line, _latin1->pattern(), int(_latin1->pattern().size()),
                [this](int l) { return asciiColumn(l); },
                [this](int l, int i) { return TextPosition{l, _store.asciiStart(l) + i}; },
                [this](int l, int i) { return TextPosition{l, _store.asciiStart(l) + i + 1}; }, fn);
        return;
    }
    const int size = _query.text.size();
    if (const QByteArray *data = _store.latin1(line)) {
        // The query holds a character beyond Latin-1, which this line cannot contain.
        if (!_latin1)
            return;
        const char *text = data->constData();
        if (!_query.matchCase) {
            // The buffer is shared by the searches of this object, and `text` points into it until
            // the loop below ends, so fn must not start another search here.
            _folded.resize(data->size());
            const std::array<uchar, 256> &folds = latin1Folds();
            for (int i = 0; i < data->size(); ++i)
                _folded[i] = char(folds[uchar(text[i])]);
            text = _folded.constData();
        }
        for (int i = _latin1->indexIn(text, data->size()); i >= 0;
             i = _latin1->indexIn(text, data->size(), i + size))
            if (!fn(SearchMatch{{line, i}, {line, i + size}}))
                return;
        return;
    }
    const QString text = _store.lineText(line);
    const Qt::CaseSensitivity cs = _query.matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
    for (int i = text.indexOf(_query.text, 0, cs); i >= 0; i = text.indexOf(_query.text, i + size, cs))
        if (!fn(SearchMatch{{line, i}, {line, i + size}}))
            return;
}

qint64 TextSearch::countStartingIn(int line) const
{
    qint64 n = 0;
    forEachMatchStartingIn(line, [&n](const SearchMatch &) {
        ++n;
        return true;
    });
    return n;
}

std::vector<SearchMatch> TextSearch::matchesStartingIn(int line) const
{
    std::vector<SearchMatch> matches;
    forEachMatchStartingIn(line, [&matches](const SearchMatch &m) {
        matches.push_back(m);
        return true;
    });
    return matches;
}

// Matches that touch the lines from `first` to `last`, in the order they begin. One that begins in
// `last` is included even when it ends below it.
std::vector<SearchMatch> TextSearch::matchesIn(int first, int last) const
{
    std::vector<SearchMatch> matches;
    last = std::min(last, _store.lineCount() - 1);
    // Starts early enough to meet matches that begin above `first` and run into it; the test on
    // m.to drops those that end before it.
    for (int line = std::max(0, first - reach()); line <= last; ++line)
        forEachMatchStartingIn(line, [&](const SearchMatch &m) {
            if (m.to.line >= first)
                matches.push_back(m);
            return true;
        });
    return matches;
}

// The stretches to highlight for a match. In a dump row a byte is marked twice, as its pair and as
// its ASCII character, whichever of the two was matched.
std::vector<TextSearch::Band> TextSearch::bandsOf(const SearchMatch &m) const
{
    std::vector<Band> bands;
    if (m.from.line == m.to.line && !_store.isDumpRow(m.from.line)) {
        bands.emplace_back(m.from, m.to);
        return bands;
    }
    // The byte a place in a dump row stands for: its pair's or its ASCII character's.
    const auto byteAt = [this](int line, int offset, bool end) {
        const int ascii = _store.asciiStart(line);
        // An end offset lies one past the last character, hence the 1 taken off.
        if (offset >= ascii)
            return offset - ascii - (end ? 1 : 0);
        const int pair = offset - _store.byteOffset(line, 0);
        // A pair and its blank take 3 characters, with one extra blank after the eighth pair. Byte
        // 7 begins at 21, and 21 / 3 is 7; byte 8 begins at 25, and (25 - 1) / 3 is 8.
        return pair < 24 ? pair / 3 : (pair - 1) / 3;
    };
    for (int line = m.from.line; line <= m.to.line; ++line) {
        if (_store.isDumpRow(line)) {
            const int count = int(_store.lineBytes(line).size());
            const int first = line == m.from.line ? byteAt(line, m.from.offset, false) : 0;
            const int last = line == m.to.line ? byteAt(line, m.to.offset, true) : count - 1;
            if (count == 0 || first > last)
                continue;
            bands.emplace_back(TextPosition{line, _store.byteOffset(line, first)},
                               TextPosition{line, _store.byteOffset(line, last) + 2});
            bands.emplace_back(TextPosition{line, _store.asciiStart(line) + first},
                               TextPosition{line, _store.asciiStart(line) + last + 1});
            continue;
        }
        // Bytes over several lines of pairs: their pairs in each, not the stamps between.
        const int start = _store.pairsStart(line);
        bands.emplace_back(TextPosition{line, line == m.from.line ? m.from.offset : std::max(0, start)},
                           line == m.to.line ? m.to : TextPosition{line, _store.lineLength(line)});
    }
    return bands;
}

// Goes on counting where the last call stopped; true once the last line is counted, false when
// time ran out before that.
bool TextSearch::countUntil(const QDeadlineTimer &deadline)
{
    for (;;) {
        const int start = int(_counts.size()) * BLOCK;
        if (start >= _store.lineCount())
            return true;
        if (_partLine < start) {
            _partLine = start;
            _partCount = 0;
        }
        const int end = std::min(start + BLOCK, _store.lineCount());
        while (_partLine < end) {
            _partCount += countStartingIn(_partLine++);
            // Tested after a line is counted, so even a call with an expired deadline moves on by
            // one. At the block's end the test is left out, so that the finished block is stored
            // first.
            if (_partLine < end && deadline.hasExpired())
                return false;
        }
        // Only finished blocks are stored, which is why the size of _counts gives the first
        // uncounted line.
        _counts.push_back(_partCount);
        _total += _partCount;
        _partCount = 0;
        if (deadline.hasExpired())
            return isCounted();
    }
}

// The last block may be short: with a BLOCK of 100, say, 250 lines are counted once 3 blocks are,
// as 300 >= 250.
bool TextSearch::isCounted() const { return qint64(_counts.size()) * BLOCK >= _store.lineCount(); }

// How many matches begin before this one, so 0 for the first. It needs the counts of the blocks
// above the match's own, and gives nothing until they are there; within its own block the lines
// are counted anew.
std::optional<qint64> TextSearch::indexOf(const SearchMatch &match) const
{
    const int block = match.from.line / BLOCK;
    if (int(_counts.size()) < block || match.from.line >= _store.lineCount())
        return std::nullopt;
    qint64 index = std::accumulate(_counts.begin(), _counts.begin() + block, qint64(0));
    for (int line = block * BLOCK; line < match.from.line; ++line)
        index += countStartingIn(line);
    forEachMatchStartingIn(match.from.line, [&](const SearchMatch &m) {
        if (!(m.from < match.from))
            return false;
        ++index;
        return true;
    });
    return index;
}

// False also for a block not counted yet, so a seek leaps only over blocks known to hold no match.
bool TextSearch::blockIsEmpty(int block) const
{
    return block >= 0 && size_t(block) < _counts.size() && _counts[size_t(block)] == 0;
}

TextSearch::Seek TextSearch::startSeek(TextPosition origin, bool backward, bool inclusive) const
{
    Seek seek;
    seek.origin = _store.clamp(origin);
    seek.backward = backward;
    seek.inclusive = inclusive;
    seek.line = seek.origin.line;
    // Without an active query the seek is over at once, with nothing found.
    seek.done = !isActive();
    return seek;
}

// Carries a seek on until it ends or time runs out. True means it ended, with `found` empty if
// there is no match; false means call again with the same Seek, which holds the progress.
bool TextSearch::seekUntil(Seek &seek, const QDeadlineTimer &deadline) const
{
    const TextPosition origin = seek.origin;
    while (!seek.done) {
        const int lines = _store.lineCount();
        if (!seek.backward) {
            if (!seek.wrapped && seek.line >= lines) {
                seek.wrapped = true;
                seek.line = 0;
            }
            // After wrapping, the origin's line is searched a second time, now in full, for the
            // matches the first visit passed over.
            if (seek.wrapped && seek.line > origin.line) {
                seek.done = true;
                break;
            }
            // A leap is made only from a block's first line; it may land past the last line or the
            // origin, which the tests above then handle.
            if (seek.line % BLOCK == 0 && blockIsEmpty(seek.line / BLOCK)) {
                seek.line += BLOCK;
                continue;
            }
            const bool first = !seek.wrapped && seek.line == origin.line;
            forEachMatchStartingIn(seek.line, [&](const SearchMatch &m) {
                // Returning true passes over this match and goes on; a match right at the origin
                // counts only for an inclusive seek.
                if (first && (m.from < origin || (m.from == origin && !seek.inclusive)))
                    return true;
                seek.found = m;
                return false;
            });
            ++seek.line;
        } else {
            if (!seek.wrapped && seek.line < 0) {
                seek.wrapped = true;
                seek.line = lines - 1;
            }
            if (seek.wrapped && seek.line < origin.line) {
                seek.done = true;
                break;
            }
            const int block = seek.line / BLOCK;
            // Going up, a block is entered at its last line, or at the store's last line when the
            // block is short. Leaping from block 0 gives -1, which wraps the seek or, after
            // wrapping, ends it.
            if ((seek.line % BLOCK == BLOCK - 1 || seek.line == lines - 1) && blockIsEmpty(block)) {
                seek.line = block * BLOCK - 1;
                continue;
            }
            const bool first = !seek.wrapped && seek.line == origin.line;
            // Matches come in ascending order, so each overwrites the one before, and the last one
            // that begins before the origin remains.
            forEachMatchStartingIn(seek.line, [&](const SearchMatch &m) {
                if (first && !(m.from < origin))
                    return false;
                seek.found = m;
                return true;
            });
            --seek.line;
        }
        // The deadline is looked at only after a line was searched without success, so each call
        // makes some progress.
        if (seek.found)
            seek.done = true;
        else if (deadline.hasExpired())
            return false;
    }
    return true;
}
