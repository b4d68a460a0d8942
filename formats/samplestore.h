#pragma once
// The plot's samples without a widget: one series a name, up to a limit of samples each
// (a million unless set otherwise), the oldest dropped past it. Every line that gave values
// is a row, numbered from 0 since the last clear and stamped with the time it was
// received; a sample is its row and its value (16 bytes, and about one more for the
// summaries below).
//
// Summaries of the lowest and highest value of every 16, 256, 4096... samples let the
// drawing (PixelPoints) and the y range find the extent of any stretch of samples at the
// cost of a few dozen steps, however many samples it holds.

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QList>

#include "formats/samplepicker.h"

// What the plot's x axis counts: rows (samples), or the time they were received.
enum class PlotAxis { Sample, Time };

// The samples as they were when taken (SampleStore::samples), shared with the store
// without being copied, for writing beside the window's thread.
class StoredSamples {
public:
    struct Point {
        qint64 row;
        double value;
    };

    int seriesCount() const { return int(_series.size()); }
    const QByteArray &name(int series) const { return _series[std::size_t(series)].name; }
    qint64 count(int series) const { return _series[std::size_t(series)].count(); }
    // The sample `index` of a series, the oldest kept being 0.
    const Point &at(int series, qint64 index) const
    {
        const Series &s = _series[std::size_t(series)];
        return s.atSeq(s.first + index);
    }
    // When a row was received, in milliseconds since the epoch; never earlier than the row
    // before.
    qint64 timeMsOfRow(qint64 row) const;
    double x(const Point &point, PlotAxis axis) const
    {
        return axis == PlotAxis::Sample ? double(point.row) : double(timeMsOfRow(point.row)) / 1000.0;
    }

    // The whole as CSV, a row a line: "sample,time,<series>..." and then each row's number,
    // its local receive time to the millisecond and each series' value (empty where it has
    // none), in the shortest form that reads back as the same number.
    QByteArray csv() const;

protected:
    static constexpr int kChunkShift = 12;
    static constexpr qint64 kChunkSize = qint64(1) << kChunkShift;
    using Chunk = std::vector<Point>;

    struct Series {
        QByteArray name;
        // Chunk k holds the samples numbered k * kChunkSize on. Whole chunks are shared and
        // never change again; the last, being filled, is the series' own.
        std::deque<std::shared_ptr<const Chunk>> full;
        qint64 firstChunk = 0;
        Chunk tail;
        qint64 first = 0;   // number of the oldest sample kept
        qint64 end = 0;     // number the next sample gets

        qint64 count() const { return end - first; }
        const Point &atSeq(qint64 seq) const
        {
            const qint64 chunk = (seq >> kChunkShift) - firstChunk;
            const std::size_t offset = std::size_t(seq & (kChunkSize - 1));
            return chunk < qint64(full.size()) ? (*full[std::size_t(chunk)])[offset] : tail[offset];
        }
    };
    struct TimeMark {
        qint64 firstRow;
        qint64 timeMs;
    };

    std::vector<Series> _series;
    // The receive time of each run of rows received at the same time, oldest first.
    std::deque<TimeMark> _times;
};

class SampleStore : public StoredSamples {
public:
    static constexpr qint64 kDefaultLimit = 1000000;
    static constexpr qint64 kMinLimit = 1000;
    static constexpr qint64 kMaxLimit = 100000000;
    // Names past this many are left out, so that a stream of ever new names cannot take
    // the memory: the legend would not show them either.
    static constexpr int kMaxSeries = 32;

    explicit SampleStore(qint64 limit = kDefaultLimit);

    // Samples kept per series, within kMinLimit and kMaxLimit; a smaller limit drops the
    // oldest at once.
    void setLimit(qint64 perSeries);
    qint64 limit() const { return _limit; }

    // One line's values as a row received at `timeMs`; nothing when there are none.
    void addRow(qint64 timeMs, const std::vector<PickedValue> &values);
    void clear();

    // The samples as they are now, sharing what is stored.
    StoredSamples samples() const { return *this; }

    qint64 rows() const { return _rows; }
    // When the newest row was received (milliseconds since the epoch).
    qint64 lastTimeMs() const { return _lastTimeMs; }
    // Changes with every clear: what was worked out from the samples before is void.
    quint64 generation() const { return _generation; }
    qint64 totalSamples() const;
    // Samples dropped for the limit, and values left out for the series limit, since the
    // last clear.
    qint64 droppedSamples() const { return _dropped; }
    // The memory the samples, their summaries and the receive times take, in bytes.
    qint64 bytesUsed() const;
    qint64 refusedValues() const { return _refused; }

    // The x of the oldest and of the newest sample of any series; false when there is none.
    bool xRange(PlotAxis axis, double *first, double *last) const;
    // The lowest and highest value of a series in [x0, x1]; false when none is there.
    bool valueRange(int series, double x0, double x1, PlotAxis axis, double *low, double *high) const;
    // The index (as StoredSamples::at counts) of the sample of a series nearest to x; -1
    // for a series without samples.
    qint64 nearest(int series, double x, PlotAxis axis) const;

private:
    friend class PixelPoints;   // the drawing reads the samples and their summaries

    struct Extent {
        double low, high;
    };
    // The summaries of one series: level l holds the extent of every 16^(l+1) samples
    // numbered from a multiple of that, from block `base[l]` on.
    struct Summaries {
        std::deque<Extent> levels[5];
        qint64 base[5] = {0, 0, 0, 0, 0};
    };
    static constexpr int kLevels = 5;
    static constexpr int kLevelShift = 4;

    int seriesFor(const char *name, int size);
    void append(int series, qint64 row, double value);
    void dropOldest(int series);
    void pruneTimes();
    // The first row whose x is at least x, or (`past`) more than x; rows() when none is.
    qint64 rowBound(double x, PlotAxis axis, bool past) const;
    // The number of the first sample of a series, from `from` on, of row `row` or later.
    static qint64 seqAtOrAfterRow(const Series &s, qint64 row, qint64 from);
    Extent extent(int series, qint64 from, qint64 to) const;

    qint64 _limit;
    qint64 _rows = 0;
    qint64 _dropped = 0;
    qint64 _refused = 0;
    qint64 _lastTimeMs = 0;
    qint64 _rowsSincePrune = 0;
    quint64 _generation = 0;
    std::vector<Summaries> _summaries;
};
