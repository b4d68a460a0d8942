/*
 * Keeps timestamped values in numbered series, and answers range, extent and nearest-sample
 * queries on them. A row passes through addRow, which finds or makes the series and appends to its
 * tail chunk and to the min/max summaries, dropping the oldest sample past the limit. Queries turn
 * an x into a row, the row into a sample number by search, and then read samples or summary
 * blocks. Sample numbers keep counting while old samples go, so chunks and blocks are found by
 * shifting the number. `_series` and `_summaries` run parallel: one index serves both.
 */
#include "formats/samplestore.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include <QDateTime>

// Marks stand only where the time changes, so a row takes the time of the mark before it: with
// marks at row 0 (1000 ms) and row 5 (1200 ms), row 4 gives 1000 and row 5 gives 1200. A row
// before the first mark gets that mark's time, and 0 comes back when there are no marks.
qint64 StoredSamples::timeMsOfRow(qint64 row) const
{
    // The last mark at or before the row.
    const auto after = std::upper_bound(_times.begin(), _times.end(), row,
                                        [](qint64 r, const TimeMark &m) { return r < m.firstRow; });
    return after == _times.begin() ? (_times.empty() ? 0 : _times.front().timeMs) : std::prev(after)->timeMs;
}

QByteArray StoredSamples::csv() const
{
    QByteArray out;
    out += "sample,time";
    for (const Series &s : _series) {
        out += ',';
        // A name is the device's: quoted as CSV wants when it must be.
        if (s.name.contains(',') || s.name.contains('"')) {
            QByteArray quoted = s.name;
            quoted.replace('"', "\"\"");
            out += '"' + quoted + '"';
        } else {
            out += s.name;
        }
    }
    out += '\n';

    // A row a line, merged over the series by row; a series with two values in one row (a
    // name twice in a line) gives that row a second line.
    std::vector<qint64> next(_series.size());
    for (std::size_t i = 0; i < _series.size(); ++i)
        next[i] = _series[i].first;
    // No row has the time -1, since addRow raises every time to at least `_lastTimeMs`, which
    // starts at 0; so the first row always formats its text. Later rows of the same millisecond
    // reuse it.
    qint64 shownMs = -1;
    QByteArray timeText;
    char number[32];
    for (;;) {
        // The lowest row among the series' next samples is written next; the maximum left
        // unchanged means every series is used up. With rows 0, 2 in one series and 1, 2 in
        // another, the lines are 0, 1 and 2, the last with both values.
        qint64 row = std::numeric_limits<qint64>::max();
        for (std::size_t i = 0; i < _series.size(); ++i) {
            if (next[i] < _series[i].end)
                row = std::min(row, _series[i].atSeq(next[i]).row);
        }
        if (row == std::numeric_limits<qint64>::max())
            break;
        const qint64 ms = timeMsOfRow(row);
        if (ms != shownMs) {
            shownMs = ms;
            timeText = QDateTime::fromMSecsSinceEpoch(ms)
                           .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
                           .toLatin1();
        }
        out += QByteArray::number(row);
        out += ',';
        out += timeText;
        for (std::size_t i = 0; i < _series.size(); ++i) {
            out += ',';
            if (next[i] < _series[i].end && _series[i].atSeq(next[i]).row == row) {
                // The shortest form of a double fits in 32 characters. to_chars writes no
                // terminating zero, so the length comes from the returned pointer.
                const std::to_chars_result written =
                    std::to_chars(number, number + sizeof number, _series[i].atSeq(next[i]).value);
                out.append(number, int(written.ptr - number));
                ++next[i];
            }
        }
        out += '\n';
    }
    return out;
}

SampleStore::SampleStore(qint64 limit) : _limit(std::clamp(limit, kMinLimit, kMaxLimit)) {}

void SampleStore::setLimit(qint64 perSeries)
{
    _limit = std::clamp(perSeries, kMinLimit, kMaxLimit);
    // Dropping one by one lets dropOldest keep chunks and summaries in step. The marks are pruned
    // afterwards, when the oldest row still held is known.
    for (int i = 0; i < int(_series.size()); ++i) {
        while (_series[std::size_t(i)].count() > _limit)
            dropOldest(i);
    }
    pruneTimes();
}

void SampleStore::clear()
{
    // `_limit` and `_lastTimeMs` stay as they are, so rows added after a clear are not stamped
    // earlier than those before it.
    _series.clear();
    _summaries.clear();
    _times.clear();
    _rows = 0;
    _dropped = 0;
    _refused = 0;
    _rowsSincePrune = 0;
    ++_generation;
}

qint64 SampleStore::totalSamples() const
{
    qint64 total = 0;
    for (const Series &s : _series)
        total += s.count();
    return total;
}

qint64 SampleStore::bytesUsed() const
{
    qint64 bytes = qint64(_times.size() * sizeof(TimeMark));
    for (std::size_t i = 0; i < _series.size(); ++i) {
        const Series &s = _series[i];
        bytes += qint64(s.full.size()) * (kChunkSize * qint64(sizeof(Point)) + qint64(sizeof(Chunk)) +
                                          2 * qint64(sizeof(void *)));
        // The tail counts by its capacity, as room for a whole chunk is reserved from the start.
        bytes += qint64(s.tail.capacity() * sizeof(Point));
        for (const std::deque<Extent> &level : _summaries[i].levels)
            bytes += qint64(level.size() * sizeof(Extent));
    }
    return bytes;
}

int SampleStore::seriesFor(const char *name, int size)
{
    for (int i = 0; i < int(_series.size()); ++i) {
        const QByteArray &known = _series[std::size_t(i)].name;
        if (known.size() == size && std::memcmp(known.constData(), name, std::size_t(size)) == 0)
            return i;
    }
    if (int(_series.size()) >= kMaxSeries)
        return -1;
    Series s;
    s.name = QByteArray(name, size);
    // A series that begins late still numbers its samples from 0.
    s.tail.reserve(std::size_t(kChunkSize));
    // Both vectors grow together, as append and dropOldest use one index for the two.
    _series.push_back(std::move(s));
    _summaries.emplace_back();
    return int(_series.size()) - 1;
}

void SampleStore::addRow(qint64 timeMs, const std::vector<PickedValue> &values)
{
    if (values.empty())
        return;
    // The row number is taken before the values are placed, so a row whose values are all refused
    // still counts.
    const qint64 row = _rows++;
    // The clock may be set back meanwhile; receive times never go back.
    timeMs = std::max(timeMs, _lastTimeMs);
    // A mark is added only when the time changes, which keeps the times in `_times` strictly
    // rising for the searches in rowBound.
    if (_times.empty() || _times.back().timeMs != timeMs)
        _times.push_back({row, timeMs});
    _lastTimeMs = timeMs;
    for (const PickedValue &v : values) {
        const int series = seriesFor(v.name, v.nameSize);
        if (series < 0) {
            ++_refused;
            continue;
        }
        append(series, row, v.value);
    }
    if (++_rowsSincePrune >= 4096)
        pruneTimes();
}

void SampleStore::append(int series, qint64 row, double value)
{
    Series &s = _series[std::size_t(series)];
    s.tail.push_back({row, value});
    const qint64 seq = s.end++;
    if (qint64(s.tail.size()) == kChunkSize) {
        // From here the chunk is const and may be shared with copies taken by samples(); later
        // appends go to a fresh tail and cannot change what a copy reads.
        s.full.push_back(std::make_shared<const Chunk>(std::move(s.tail)));
        s.tail = Chunk();
        s.tail.reserve(std::size_t(kChunkSize));
    }
    Summaries &sum = _summaries[std::size_t(series)];
    for (int level = 0; level < kLevels; ++level) {
        // The block a sample falls in at this level: sample 35 is in block 2 of 16 samples and
        // block 0 of 256. Numbers rise by one, so the block is either the last one held or the
        // next after it.
        const qint64 block = seq >> (kLevelShift * (level + 1));
        std::deque<Extent> &extents = sum.levels[level];
        if (extents.empty())
            sum.base[level] = block;
        if (block == sum.base[level] + qint64(extents.size())) {
            extents.push_back({value, value});
        } else {
            Extent &e = extents.back();
            e.low = std::min(e.low, value);
            e.high = std::max(e.high, value);
        }
    }
    if (s.count() > _limit)
        dropOldest(series);
}

// Needs a series with samples; both callers call it only when the count is above the limit, which
// is at least kMinLimit, so a series is never emptied here.
void SampleStore::dropOldest(int series)
{
    Series &s = _series[std::size_t(series)];
    ++s.first;
    ++_dropped;
    // A whole chunk no longer held goes; the tail, when it is the only chunk, stays.
    if ((s.first >> kChunkShift) > s.firstChunk && !s.full.empty()) {
        // This gives up only the store's own share: a copy from samples() keeps the chunk alive.
        // `firstChunk` must move with it, or atSeq would look in the wrong chunk.
        s.full.pop_front();
        ++s.firstChunk;
    }
    Summaries &sum = _summaries[std::size_t(series)];
    for (int level = 0; level < kLevels; ++level) {
        // A block partly dropped stays, with its extent still covering the dropped samples. That
        // does no harm, as extent() uses a block only when the range starts at or before the
        // block's first sample.
        const int shift = kLevelShift * (level + 1);
        std::deque<Extent> &extents = sum.levels[level];
        // Blocks that ended before the oldest sample kept.
        while (!extents.empty() && ((sum.base[level] + 1) << shift) <= s.first) {
            extents.pop_front();
            ++sum.base[level];
        }
    }
}

// Keeps the mark that covers the oldest row held, even if it began earlier: with marks at rows 0,
// 10 and 20 and oldest row 12, only the first goes.
void SampleStore::pruneTimes()
{
    _rowsSincePrune = 0;
    qint64 oldest = _rows;
    for (const Series &s : _series) {
        if (s.count() > 0)
            oldest = std::min(oldest, s.atSeq(s.first).row);
    }
    while (_times.size() > 1 && _times[1].firstRow <= oldest)
        _times.pop_front();
}

qint64 SampleStore::rowBound(double x, PlotAxis axis, bool past) const
{
    if (axis == PlotAxis::Sample) {
        // For x = 2 the first row at or past it is 2, and the first beyond it is 3; for x = 2.5
        // both are 3. The bounds are compared as doubles before the conversion, since a value
        // outside qint64's range must not be converted.
        const double row = past ? std::floor(x) + 1 : std::ceil(x);
        if (row <= 0)
            return 0;
        return row >= double(_rows) ? _rows : qint64(row);
    }
    const double ms = x * 1000.0;
    const auto mark = past ? std::upper_bound(_times.begin(), _times.end(), ms,
                                              [](double t, const TimeMark &m) { return t < double(m.timeMs); })
                           : std::lower_bound(_times.begin(), _times.end(), ms,
                                              [](const TimeMark &m, double t) { return double(m.timeMs) < t; });
    return mark == _times.end() ? _rows : mark->firstRow;
}

// Relies on rows never falling within a series. `from` must not lie past the answer, as nothing
// before it is looked at; the result is `s.end` when every row is earlier.
qint64 SampleStore::seqAtOrAfterRow(const Series &s, qint64 row, qint64 from)
{
    // Galloping from `from`: the columns of a drawing ask one after the other, each a little
    // further on.
    qint64 low = std::max(from, s.first);
    if (low >= s.end || s.atSeq(low).row >= row)
        return low;
    // A series with a sample in every row since its oldest: the number follows the row.
    const qint64 firstRow = s.atSeq(s.first).row;
    if (s.atSeq(s.end - 1).row - firstRow == s.end - 1 - s.first)
        return std::clamp(s.first + (row - firstRow), low, s.end);
    // Probes 1, 3, 7, 15... samples past the start until one is not before `row`, then halves the
    // last gap, so a near answer costs few steps.
    qint64 step = 1, high = low + 1;
    while (high < s.end && s.atSeq(high).row < row) {
        low = high;
        step *= 2;
        high = low + step;
    }
    high = std::min(high, s.end);
    // Now the row at low is before `row`, and the one at high (or the end) is not.
    ++low;
    while (low < high) {
        const qint64 mid = low + (high - low) / 2;
        if (s.atSeq(mid).row < row)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

SampleStore::Extent SampleStore::extent(int series, qint64 from, qint64 to) const
{
    const Series &s = _series[std::size_t(series)];
    const Summaries &sum = _summaries[std::size_t(series)];
    // The reversed infinities are what an empty range returns, and any finite value replaces them.
    Extent e{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    const auto raw = [&](qint64 a, qint64 b) {
        // Within one chunk: chunks begin at multiples of every block size.
        for (const Point *p = &s.atSeq(a), *end = p + (b - a); p < end; ++p) {
            e.low = std::min(e.low, p->value);
            e.high = std::max(e.high, p->value);
        }
    };
    const auto size = [](int level) { return qint64(1) << (kLevelShift * (level + 1)); };
    // For the range 10 to 300 this reads samples 10 to 15 singly, then the 17 blocks of 16 from 16
    // to 287, then samples 288 to 299 singly; the block of 256 at 256 would end past the range.
    qint64 seq = from;
    int level = -1;
    while (seq < to) {
        // The largest block that starts here and ends in the range; samples one by one up
        // to the next block where there is none.
        while (level + 1 < kLevels && (seq & (size(level + 1) - 1)) == 0 && seq + size(level + 1) <= to)
            ++level;
        while (level >= 0 && seq + size(level) > to)
            --level;
        if (level < 0) {
            const qint64 stop = std::min(to, (seq | (size(0) - 1)) + 1);
            raw(seq, stop);
            seq = stop;
            continue;
        }
        const int shift = kLevelShift * (level + 1);
        const Extent &block = sum.levels[level][std::size_t((seq >> shift) - sum.base[level])];
        e.low = std::min(e.low, block.low);
        e.high = std::max(e.high, block.high);
        seq += size(level);
    }
    return e;
}

bool SampleStore::xRange(PlotAxis axis, double *first, double *last) const
{
    bool any = false;
    for (const Series &s : _series) {
        if (s.count() == 0)
            continue;
        // Rows and times never fall along a series, so its two ends are enough.
        const double a = x(s.atSeq(s.first), axis), b = x(s.atSeq(s.end - 1), axis);
        *first = any ? std::min(*first, a) : a;
        *last = any ? std::max(*last, b) : b;
        any = true;
    }
    return any;
}

bool SampleStore::valueRange(int series, double x0, double x1, PlotAxis axis, double *low,
                             double *high) const
{
    const Series &s = _series[std::size_t(series)];
    const qint64 from = seqAtOrAfterRow(s, rowBound(x0, axis, false), s.first);
    // The second search starts at `from`, as the upper bound cannot lie before the lower one.
    const qint64 to = seqAtOrAfterRow(s, rowBound(x1, axis, true), from);
    if (from >= to)
        return false;
    const Extent e = extent(series, from, to);
    *low = e.low;
    *high = e.high;
    return true;
}

qint64 SampleStore::nearest(int series, double xAt, PlotAxis axis) const
{
    const Series &s = _series[std::size_t(series)];
    if (s.count() == 0)
        return -1;
    const qint64 after = seqAtOrAfterRow(s, rowBound(xAt, axis, false), s.first);
    if (after >= s.end)
        return s.count() - 1;
    if (after == s.first)
        return 0;
    // Here x lies after the sample before and not after this one, so both distances are
    // non-negative; a tie goes to the older sample.
    const double dAfter = x(s.atSeq(after), axis) - xAt;
    const double dBefore = xAt - x(s.atSeq(after - 1), axis);
    return (dBefore <= dAfter ? after - 1 : after) - s.first;
}
