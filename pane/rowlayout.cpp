#include "pane/rowlayout.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include <QTextBoundaryFinder>

namespace {

constexpr size_t CACHED_LINES = 64;

bool isBlank(ushort c) { return c == ' ' || c == '\t'; }

// Word wrapping as QTextLayout does it with WrapAtWordBoundaryOrAnywhere, over units
// (characters or clusters) of which `advance(i, x)` gives the width of unit i drawn at x
// and `end(i)` where it ends: a word goes to the next row when it does not fit after
// what the row holds, a word wider than a row is cut where the row is full, and blanks
// at a row's end hang past the edge. Calls `rowAt(start)` for each row after the first
// and returns the number of rows.
template <typename Advance, typename Blank, typename End, typename RowAt>
int wrapWords(int length, double width, Advance advance, Blank blank, End end, RowAt rowAt)
{
    int rows = 1, rowStart = 0;
    auto newRow = [&](int at) {
        if (at >= length)
            return;
        ++rows;
        rowStart = at;
        rowAt(at);
    };
    double x = 0;
    int i = 0;
    while (i < length) {
        // The word from i, then its blanks.
        int j = i;
        double w = 0;
        while (j < length && !blank(j)) {
            w += advance(j, x + w);
            j = end(j);
        }
        if (x + w <= width || j == i) {
            x += w;
            while (j < length && blank(j)) {
                x += advance(j, x);
                j = end(j);
            }
            i = j;
            continue;
        }
        if (i > rowStart) {
            newRow(i);
            x = 0;
            continue;
        }
        // Alone and too wide: cut where each row is full, at least one unit a row, until
        // the rest fits; the word is gone through once, however many rows it takes.
        for (int k = i;;) {
            double used = 0;
            int m = k;
            do {
                used += advance(m, used);
                m = end(m);
            } while (m < j && used + advance(m, used) <= width);
            if (m >= j) {
                x = used;
                break;
            }
            newRow(m);
            k = m;
        }
        while (j < length && blank(j)) {
            x += advance(j, x);
            j = end(j);
        }
        i = j;
    }
    return rows;
}

} // namespace

RowLayout::RowLayout(const LineStore &store, int columns) : _store(store)
{
    setColumns(columns);
}

void RowLayout::setColumns(int columns)
{
    Metrics metrics;
    metrics.width = std::max(1, columns);
    setMetrics(metrics);
}

void RowLayout::setMetrics(const Metrics &metrics, Breaker breaker)
{
    _metrics = metrics;
    _breaker = std::move(breaker);
    for (LineRows &l : _lines)
        l.natural = -1;
    applyWidth();
}

void RowLayout::setWidth(double width)
{
    _metrics.width = width;
    applyWidth();
}

void RowLayout::applyWidth()
{
    // Hexadecimal pairs and a timestamp are laid out by counting cells when all their
    // characters are as wide as one another, as in a fixed-pitch font.
    const double cell = _metrics.latin1[uchar('0')];
    bool even = cell > 0;
    for (const char c : QByteArray("0123456789ABCDEFabcdef :."))
        even = even && _metrics.latin1[uchar(c)] == cell;
    _hexCells = even ? int(std::floor(_metrics.width / cell + 1e-9)) : -1;
    _widest = *std::max_element(_metrics.latin1.begin(), _metrics.latin1.end());
    _widestAscii = *std::max_element(_metrics.latin1.begin() + 0x20, _metrics.latin1.begin() + 0x7f);
    _asciiSummed = std::all_of(_metrics.summed.begin() + 0x20, _metrics.summed.begin() + 0x7f,
                               [](bool summed) { return summed; });
    _cache.clear();
    _dumpShapes.clear();
    _lines.resize(size_t(_store.lineCount()));
    _rowEnds.resize(_lines.size());
    _estimatedFrom = int(_lines.size());
    layOutLines(0, int(_lines.size()) - 1, _budget);
}

void RowLayout::updateFrom(int line)
{
    line = std::clamp(line, 0, int(_lines.size()));
    _cache.erase(std::remove_if(_cache.begin(), _cache.end(),
                                [line](const Cached &c) { return c.line >= line; }),
                 _cache.end());
    _lines.resize(size_t(_store.lineCount()));
    _rowEnds.resize(_lines.size());
    for (size_t i = size_t(line); i < _lines.size(); ++i)
        _lines[i] = LineRows{};
    layOutLines(line, int(_lines.size()) - 1, _budget);
}

void RowLayout::replaceLines(int first, int removed, int inserted)
{
    if (first < 0 || removed < 0 || inserted < 0 || size_t(first + removed) > _lines.size()
        || _lines.size() - size_t(removed) + size_t(inserted) != size_t(_store.lineCount())) {
        updateFrom(first);
        return;
    }
    _cache.erase(std::remove_if(_cache.begin(), _cache.end(),
                                [first](const Cached &c) { return c.line >= first; }),
                 _cache.end());
    _lines.erase(_lines.begin() + first, _lines.begin() + first + removed);
    _lines.insert(_lines.begin() + first, size_t(inserted), LineRows{});
    _rowEnds.resize(_lines.size());
    _estimatedFrom = std::min(_estimatedFrom, first);
    layOutLines(first, first + inserted - 1, _budget);
}

bool RowLayout::layOutLines(int first, int last, qint64 budget)
{
    bool changed = false;
    qint64 work = 0;
    qint64 total = first > 0 ? _rowEnds[size_t(first) - 1] : 0;
    for (int i = first; i <= last; ++i) {
        LineRows &l = _lines[size_t(i)];
        int rows = knownRows(i, l.natural);
        if (!rows && (budget < 0 || work < budget))
            rows = countRows(i, &l.natural, &work);
        if (!rows) {
            rows = -estimateRows(i, l.natural);
            _estimatedFrom = std::min(_estimatedFrom, i);
        }
        changed = changed || rows != l.rows;
        l.rows = rows;
        total += std::abs(rows);
        _rowEnds[size_t(i)] = total;
    }
    sumRowsFrom(last + 1);
    return changed;
}

void RowLayout::sumRowsFrom(int line)
{
    qint64 rows = line > 0 ? _rowEnds[size_t(line) - 1] : 0;
    for (size_t i = size_t(std::max(0, line)); i < _lines.size(); ++i) {
        rows += std::abs(_lines[i].rows);
        _rowEnds[i] = rows;
    }
}

bool RowLayout::settle(int first, int last) { return measureEstimated(first, last, -1); }

bool RowLayout::refine() { return measureEstimated(_estimatedFrom, int(_lines.size()) - 1, _budget); }

bool RowLayout::measureEstimated(int first, int last, qint64 budget)
{
    first = std::max(first, _estimatedFrom);
    last = std::min(last, int(_lines.size()) - 1);
    int changed = -1;
    qint64 work = 0;
    int i = first;
    for (; i <= last && (budget < 0 || work < budget); ++i) {
        LineRows &l = _lines[size_t(i)];
        if (l.rows >= 0)
            continue;
        int rows = knownRows(i, l.natural);
        if (!rows)
            rows = countRows(i, &l.natural, &work);
        if (rows != -l.rows && changed < 0)
            changed = i;
        l.rows = rows;
    }
    // Measured from the first estimated line on, nothing above where it stopped is.
    if (first == _estimatedFrom)
        _estimatedFrom = i;
    while (_estimatedFrom < int(_lines.size()) && _lines[size_t(_estimatedFrom)].rows >= 0)
        ++_estimatedFrom;
    if (changed >= 0)
        sumRowsFrom(changed);
    return changed >= 0;
}

bool RowLayout::hexByArithmetic(int line, int *first, int *next) const
{
    const int pairs = _store.pairsStart(line);
    // The first word is the timestamp and the first pair.
    if (pairs < 0 || _hexCells < std::max(2, pairs + 2))
        return false;
    *first = pairs + 3 * ((_hexCells + 1 - pairs) / 3);
    *next = 3 * ((_hexCells + 1) / 3);
    return true;
}

// A line fits its row for sure when it is narrower by more than rounding can make up.
constexpr double FIT_MARGIN = 1e-3;
// Shaping a character costs about as much as summing this many.
constexpr qint64 SHAPED_COST = 100;

int RowLayout::knownRows(int line, float natural) const
{
    if (natural >= 0)
        return natural <= _metrics.width - FIT_MARGIN ? 1 : 0;
    const int length = _store.lineLength(line);
    int first = 0, next = 0;
    if (hexByArithmetic(line, &first, &next))
        return length <= first ? 1 : 1 + (length - first + next - 1) / next;
    if (length == 0)
        return 1;
    // A dump row is printable ASCII: a row that fits is known by its length.
    if (_store.isDumpRow(line) && length * _widestAscii <= _metrics.width)
        return 1;
    // A short Latin-1 line without tabs fits without being measured.
    if (const QByteArray *bytes = _store.latin1(line)) {
        if (length * _widest <= _metrics.width && summed(bytes->constData(), length)
            && !std::memchr(bytes->constData(), '\t', size_t(length)))
            return 1;
    }
    return 0;
}

int RowLayout::countRows(int line, float *natural, qint64 *work) const
{
    const int length = _store.lineLength(line);
    if (const QVector<int> *starts = cached(line))
        return int(starts->size());
    // A dump's rows that do not fit are mostly of a few shapes: each is measured once.
    if (const int shape = _asciiSummed ? _store.dumpShape(line) : -1; shape >= 0) {
        if (size_t(shape) >= _dumpShapes.size())
            _dumpShapes.resize(size_t(shape) + 1);
        DumpShaped &known = _dumpShapes[size_t(shape)];
        if (known.rows == 0) {
            QByteArray made;
            const QByteArray *bytes = latin1Of(line, &made);
            known.natural = float(naturalWidth(bytes->constData(), length));
            known.rows = wrapLatin1(bytes->constData(), length, nullptr);
            *work += 2 * length;
        }
        *natural = known.natural;
        return known.rows;
    }
    QByteArray made;
    if (const QByteArray *bytes = latin1Of(line, &made)) {
        if (summed(bytes->constData(), length)) {
            // Counted, not kept: the starts are found again for the few lines shown.
            const double width = naturalWidth(bytes->constData(), length);
            *natural = float(width);
            *work += length;
            if (width <= _metrics.width - FIT_MARGIN)
                return 1;
            *work += length;
            // The newest line is the one a following pane shows next: its starts are
            // kept rather than found again for it.
            if (line == _store.lineCount() - 1)
                return int(startsOf(line).size());
            return wrapLatin1(bytes->constData(), length, nullptr);
        }
    }
    *work += SHAPED_COST * length;
    double measured = -1;
    const int rows = int(startsOf(line, &measured).size());
    *natural = float(measured);
    return rows;
}

int RowLayout::estimateRows(int line, float natural) const
{
    const double width = natural >= 0 ? double(natural) : _store.lineLength(line) * _metrics.latin1[uchar('0')];
    return int(std::clamp(std::ceil(width / std::max(1.0, _metrics.width)), 1.0, double(INT_MAX / 4)));
}

double RowLayout::naturalWidth(const char *c, int length) const
{
    const double stop = _metrics.tabStop > 0 ? _metrics.tabStop : 8 * _metrics.latin1[uchar('0')];
    double x = 0, end = 0;
    for (int i = 0; i < length; ++i) {
        if (c[i] == '\t') {
            x = (std::floor(x / stop + 1e-9) + 1) * stop;
        } else {
            x += _metrics.latin1[uchar(c[i])];
            if (c[i] != ' ')
                end = x;
        }
    }
    return end;
}

const QVector<int> *RowLayout::cached(int line) const
{
    for (size_t i = 0; i < _cache.size(); ++i) {
        if (_cache[i].line != line)
            continue;
        // The most recent first.
        std::rotate(_cache.begin(), _cache.begin() + long(i), _cache.begin() + long(i) + 1);
        return &_cache.front().starts;
    }
    return nullptr;
}

const QVector<int> &RowLayout::startsOf(int line, double *natural) const
{
    if (const QVector<int> *starts = cached(line))
        return *starts;
    if (_cache.size() >= CACHED_LINES)
        _cache.pop_back();
    _cache.insert(_cache.begin(), Cached{line, measure(line, natural)});
    return _cache.front().starts;
}

bool RowLayout::summed(const char *bytes, int length) const
{
    for (int i = 0; i < length; ++i)
        if (!_metrics.summed[uchar(bytes[i])])
            return false;
    return true;
}

const QByteArray *RowLayout::latin1Of(int line, QByteArray *made) const
{
    if (const QByteArray *bytes = _store.latin1(line))
        return bytes;
    if (!_store.isDumpRow(line))
        return nullptr;
    *made = _store.dumpLatin1(line);
    return made;
}

QVector<int> RowLayout::measure(int line, double *natural) const
{
    QByteArray made;
    const QByteArray *bytes = latin1Of(line, &made);
    if (_store.isSimple(line) && (!_breaker || !bytes || summed(bytes->constData(), bytes->size()))) {
        // A Latin-1 line is wrapped where it is stored: making its text first cost more
        // than the wrap, for a line of a megabyte received in one chunk.
        const QByteArray latin1 = bytes ? *bytes : _store.lineText(line).toLatin1();
        QVector<int> starts{0};
        wrapLatin1(latin1.constData(), latin1.size(), &starts);
        return starts;
    }
    const QString text = _store.lineText(line);
    if (_breaker) {
        double measured = -1;
        QVector<int> starts = _breaker(text, _metrics.width, &measured);
        if (natural)
            *natural = measured;
        if (starts.isEmpty() || starts.first() != 0)
            starts.prepend(0);
        return starts;
    }
    return wrapClusters(text);
}

int RowLayout::wrapLatin1(const char *c, int length, QVector<int> *starts) const
{
    const double stop = _metrics.tabStop > 0 ? _metrics.tabStop : 8 * _metrics.latin1[uchar('0')];
    auto advance = [&](int i, double x) {
        if (c[i] == '\t')
            return (std::floor(x / stop + 1e-9) + 1) * stop - x;
        return _metrics.latin1[uchar(c[i])];
    };
    return wrapWords(
        length, _metrics.width, advance, [&](int i) { return isBlank(uchar(c[i])); },
        [](int i) { return i + 1; },
        [starts](int at) {
            if (starts)
                starts->append(at);
        });
}

// Without a measure from the view: every whole character (cluster) is as wide as a digit.
QVector<int> RowLayout::wrapClusters(const QString &text) const
{
    QVector<int> ends(text.size() + 1, int(text.size()));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (int at = 0, next; at < text.size(); at = next) {
        next = finder.toNextBoundary();
        if (next < 0)
            next = int(text.size());
        ends[at] = next;
    }
    const double stop = _metrics.tabStop > 0 ? _metrics.tabStop : 8 * _metrics.latin1[uchar('0')];
    auto advance = [&](int i, double x) {
        if (text[i] == QLatin1Char('\t'))
            return (std::floor(x / stop + 1e-9) + 1) * stop - x;
        return _metrics.latin1[uchar('0')];
    };
    QVector<int> starts{0};
    wrapWords(
        int(text.size()), _metrics.width, advance, [&](int i) { return isBlank(text[i].unicode()); },
        [&](int i) { return ends[i]; }, [&](int at) { starts.append(at); });
    return starts;
}

int RowLayout::rowStart(int line, int index) const
{
    if (index == 0)
        return 0;
    int first = 0, next = 0;
    if (hexByArithmetic(line, &first, &next))
        return first + (index - 1) * next;
    const QVector<int> &starts = startsOf(line);
    return starts[std::clamp(index, 0, int(starts.size()) - 1)];
}

int RowLayout::rowOfOffset(int line, int offset) const
{
    const int rows = rowsOf(line);
    if (rows == 1)
        return 0;
    int first = 0, next = 0;
    if (hexByArithmetic(line, &first, &next)) {
        const int index = offset < first ? 0 : 1 + (offset - first) / next;
        return std::min(index, rows - 1);
    }
    const QVector<int> &starts = startsOf(line);
    const int index = int(std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin()) - 1;
    return std::min(index, rows - 1);
}

RowLayout::Row RowLayout::makeRow(int line, int index) const
{
    Row row;
    row.line = line;
    row.index = index;
    row.start = rowStart(line, index);
    row.last = index + 1 >= rowsOf(line);
    row.length = (row.last ? _store.lineLength(line) : rowStart(line, index + 1)) - row.start;
    return row;
}

RowLayout::Row RowLayout::rowAt(qint64 row) const
{
    row = std::clamp<qint64>(row, 0, rowCount() - 1);
    const int line = int(std::upper_bound(_rowEnds.begin(), _rowEnds.end(), row) - _rowEnds.begin());
    return makeRow(line, int(row - firstRow(line)));
}

RowLayout::Row RowLayout::rowAt(int line, int offset) const
{
    return makeRow(line, rowOfOffset(line, offset));
}

QString RowLayout::rowText(const Row &row) const
{
    return _store.lineText(row.line, row.start, row.length);
}
