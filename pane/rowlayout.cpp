#include "pane/rowlayout.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>

#include <QTextBoundaryFinder>

namespace {

constexpr size_t CACHED_LINES = 64;

// What hangs past a row's edge in a QTextLayout: the spaces of QChar::isSpace but the
// no-break space (of Latin-1; a line beyond it is measured by the view).
bool isBlank(ushort c) { return c == ' ' || c == '\t' || c == 0x0b || c == 0x0c || c == 0x85; }

// Word wrapping as QTextLayout does it with WrapAtWordBoundaryOrAnywhere, over the units
// (characters or clusters) of `u`: u.advance(i, x) is the width of unit i drawn at x,
// u.end(i) where it ends, u.blank(i) whether it is a blank, u.breakBefore(i) whether a row
// may begin at it, and u.hyphen(i) the width a soft hyphen at i takes when a row
// ends after it. What lies between two places where a row may begin goes to the next row
// when it does not fit after what the row holds, what is wider than a row is cut where
// the row is full, and the blanks it ends with hang past the edge. Calls `rowAt(start)`
// for each row after the first and returns the number of rows.
template <typename Units, typename RowAt>
int wrapWords(const Units &u, int length, double width, RowAt rowAt)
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
        // The piece from i to the next place a row may begin; `last` is where its last
        // unit that is not a blank ends, and `w` its width to there.
        int j = i, last = i;
        double w = 0, full = 0;
        do {
            full += u.advance(j, x + full);
            const int next = u.end(j);
            if (!u.blank(j)) {
                w = full + u.hyphen(j);
                last = next;
            }
            j = next;
        } while (j < length && !u.breakBefore(j));
        if (x + w <= width || last == i) {
            x += full;
            i = j;
            continue;
        }
        if (i > rowStart) {
            newRow(i);
            x = 0;
            continue;
        }
        // Alone and too wide: cut where each row is full, at least one unit a row, until
        // the rest fits; the piece is gone through once, however many rows it takes.
        for (int k = i;;) {
            double used = 0;
            int m = k, unit = k;
            do {
                unit = m;
                used += u.advance(m, used);
                m = u.end(m);
            } while (m < last && used + u.advance(m, used) + u.hyphen(m) <= width);
            if (m >= last) {
                // A row cut after a soft hyphen shows it.
                x = used + u.hyphen(unit);
                break;
            }
            newRow(m);
            k = m;
        }
        for (int m = last; m < j; m = u.end(m))
            x += u.advance(m, x);
        i = j;
    }
    return rows;
}

// Where the Unicode line-breaking rules let a row begin in `text`: after blanks, and also
// after a hyphen, a slash before letters, a question mark, and so on. (A QTextLayout
// takes the breaks they make mandatory, after a form feed for one, as mere chances.)
std::vector<bool> lineBreakOpportunities(const QString &text)
{
    std::vector<bool> at(size_t(text.size()) + 1, false);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text);
    for (int p = finder.toNextBoundary(); p > 0; p = finder.toNextBoundary())
        at[size_t(p)] = true;
    return at;
}

// What a QTextLayout does with the rules: a row may also begin after any blanks, never
// among them.
bool breakBefore(const std::vector<bool> &rules, bool blankBefore, bool blank, int i)
{
    return !blank && (blankBefore || (!rules.empty() && rules[size_t(i)]));
}

// Latin-1 text of letters, digits and blanks alone breaks after its blanks only.
bool breaksAtBlanksOnly(const char *c, int length)
{
    static const std::array<bool, 256> table = [] {
        std::array<bool, 256> t{};
        for (int ch = 0; ch < 128; ++ch)
            t[size_t(ch)] = std::isalnum(ch) || ch == ' ' || ch == '\t';
        return t;
    }();
    for (int i = 0; i < length; ++i)
        if (!table[uchar(c[i])])
            return false;
    return true;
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
// Finding where the line-breaking rules let a row begin, this many.
constexpr qint64 RULES_COST = 10;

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
            known.rows = wrapLatin1(bytes->constData(), length, _store.pairsStart(line) >= 0, nullptr);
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
            *work += breaksAtBlanksOnly(bytes->constData(), length) ? length : RULES_COST * length;
            // The newest line is the one a following pane shows next: its starts are
            // kept rather than found again for it.
            if (line == _store.lineCount() - 1)
                return int(startsOf(line).size());
            return wrapLatin1(bytes->constData(), length, false, nullptr);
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
    const double stop = tabStop();
    double x = 0, end = 0;
    for (int i = 0; i < length; ++i) {
        if (c[i] == '\t') {
            x = (std::floor(x / stop + 1e-9) + 1) * stop;
        } else {
            x += _metrics.latin1[uchar(c[i])];
            if (!isBlank(uchar(c[i])))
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
        wrapLatin1(latin1.constData(), latin1.size(), _store.pairsStart(line) >= 0, &starts);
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

int RowLayout::wrapLatin1(const char *c, int length, bool pairs, QVector<int> *starts) const
{
    struct Units {
        const char *c;
        const Metrics &metrics;
        double stop;
        std::vector<bool> rules;
        double advance(int i, double x) const
        {
            if (c[i] == '\t')
                return (std::floor(x / stop + 1e-9) + 1) * stop - x;
            return metrics.latin1[uchar(c[i])];
        }
        int end(int i) const { return i + 1; }
        bool blank(int i) const { return isBlank(uchar(c[i])); }
        bool breakBefore(int i) const { return ::breakBefore(rules, blank(i - 1), blank(i), i); }
        double hyphen(int i) const { return uchar(c[i]) == 0xad ? metrics.latin1[uchar('-')] : 0; }
    };
    Units units{c, _metrics, tabStop(), {}};
    // Text breaks where QTextEdit breaks it; pairs, and words of letters and digits, at
    // their blanks, which the rules give too, found without making the text.
    if (!pairs && !breaksAtBlanksOnly(c, length))
        units.rules = lineBreakOpportunities(QString::fromLatin1(c, length));
    return wrapWords(units, length, _metrics.width, [starts](int at) {
        if (starts)
            starts->append(at);
    });
}

// Without a measure from the view: every whole character (cluster) is as wide as a digit.
QVector<int> RowLayout::wrapClusters(const QString &text) const
{
    struct Units {
        const QString &text;
        double digit;
        double stop;
        QVector<int> ends;
        std::vector<bool> rules;
        double advance(int i, double x) const
        {
            if (text[i] == QLatin1Char('\t'))
                return (std::floor(x / stop + 1e-9) + 1) * stop - x;
            return digit;
        }
        int end(int i) const { return ends[i]; }
        bool blank(int i) const { return isBlank(text[i].unicode()); }
        bool breakBefore(int i) const { return ::breakBefore(rules, blank(i - 1), blank(i), i); }
        double hyphen(int i) const { return text[i].unicode() == 0xad ? digit : 0; }
    };
    Units units{text, _metrics.latin1[uchar('0')], tabStop(), QVector<int>(text.size() + 1, int(text.size())),
                lineBreakOpportunities(text)};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (int at = 0, next; at < text.size(); at = next) {
        next = finder.toNextBoundary();
        if (next < 0)
            next = int(text.size());
        units.ends[at] = next;
    }
    QVector<int> starts{0};
    wrapWords(units, int(text.size()), _metrics.width, [&](int at) { starts.append(at); });
    return starts;
}

double RowLayout::tabStop() const
{
    return _metrics.tabStop > 0 ? _metrics.tabStop : 8 * _metrics.latin1[uchar('0')];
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
