/*
 * Gives the points to draw for one series over a range of x: the samples themselves while they are
 * few, otherwise up to four points a bucket. Bucket edges are multiples of the width and do not
 * depend on where the range starts, which lets the cache of each series carry finished buckets
 * from one call to the next. A call first trims that cache to the view, then walks the buckets
 * from left to right, with `seq` carrying the next sample from bucket to bucket.
 */
#include "formats/pixelpoints.h"

#include <cmath>

double PixelPoints::bucketWidth(double perPixel)
{
    int exponent = 0;
    // perPixel = m * 2^exponent with m in [0.5, 1).
    const double mantissa = std::frexp(perPixel, &exponent);
    // 0.3 is 0.6 * 2^-1 and gives 0.25; 0.4 is 0.8 * 2^-1 and gives 0.375.
    return mantissa >= 0.75 ? std::ldexp(0.75, exponent) : std::ldexp(0.5, exponent);
}

void PixelPoints::points(const SampleStore &store, int series, double x0, double x1, int pixels,
                         PlotAxis axis, std::vector<double> &xs, std::vector<double> &ys)
{
    xs.clear();
    ys.clear();
    const SampleStore::Series &s = store._series[std::size_t(series)];
    // The negated comparison also turns away a NaN bound.
    if (s.count() == 0 || pixels < 1 || !(x1 >= x0))
        return;
    const auto put = [&](qint64 seq) {
        const SampleStore::Point &p = s.atSeq(seq);
        xs.push_back(store.x(p, axis));
        ys.push_back(p.value);
    };
    const qint64 from = SampleStore::seqAtOrAfterRow(s, store.rowBound(x0, axis, false), s.first);
    const qint64 to = SampleStore::seqAtOrAfterRow(s, store.rowBound(x1, axis, true), from);
    // With 800 pixels, up to 3200 samples are given as they are; buckets of up to four points each
    // would thin out little below that.
    if (to - from <= 4 * qint64(pixels)) {
        if (from > s.first)
            put(from - 1);
        for (qint64 seq = from; seq < to; ++seq)
            put(seq);
        if (to < s.end)
            put(to);
        return;
    }

    if (std::size_t(series) >= _series.size())
        _series.resize(std::size_t(series) + 1);
    Cache &cache = _series[std::size_t(series)];
    const double width = bucketWidth((x1 - x0) / pixels);
    // Buckets of another width or axis have other edges, so none of them can be reused.
    if (cache.generation != store.generation() || cache.axis != axis || cache.width != width) {
        cache.generation = store.generation();
        cache.axis = axis;
        cache.width = width;
        cache.buckets.clear();
    }
    const qint64 k0 = qint64(std::floor(x0 / width)), k1 = qint64(std::floor(x1 / width));
    // Keep what is in view and still holds its samples; buckets are added at the right only,
    // so those left of the kept ones are worked out anew each frame (after a drop, one or two).
    if (k1 < cache.firstBucket || k0 > cache.firstBucket + qint64(cache.buckets.size()))
        cache.buckets.clear();
    while (!cache.buckets.empty() && (cache.firstBucket < k0 || cache.buckets.front().begin < s.first)) {
        cache.buckets.pop_front();
        ++cache.firstBucket;
    }
    while (!cache.buckets.empty() && cache.firstBucket + qint64(cache.buckets.size()) - 1 > k1)
        cache.buckets.pop_back();

    // A bucket is closed when no sample yet to come can fall into it.
    const double newest = axis == PlotAxis::Sample ? double(store.rows()) : double(store.lastTimeMs()) / 1000.0;
    // Starts at the edge of bucket k0, not at x0, so the bucket holds the same samples wherever in
    // it the view begins.
    qint64 seq = SampleStore::seqAtOrAfterRow(s, store.rowBound(double(k0) * width, axis, false), s.first);
    if (seq > s.first)
        put(seq - 1);
    for (qint64 k = k0; k <= k1; ++k) {
        const qint64 cached = k - cache.firstBucket;
        const Bucket *b = nullptr;
        Bucket made;
        if (!cache.buckets.empty() && cached >= 0 && cached < qint64(cache.buckets.size())) {
            b = &cache.buckets[std::size_t(cached)];
        } else {
            const qint64 end =
                SampleStore::seqAtOrAfterRow(s, store.rowBound(double(k + 1) * width, axis, false), seq);
            made.begin = seq;
            made.end = end;
            made.count = 0;
            const auto add = [&made](double x, double y) {
                made.x[made.count] = x;
                made.y[made.count] = y;
                ++made.count;
            };
            if (end - seq <= 4) {
                for (qint64 i = seq; i < end; ++i)
                    add(store.x(s.atSeq(i), axis), s.atSeq(i).value);
            } else {
                const SampleStore::Point &first = s.atSeq(seq), &last = s.atSeq(end - 1);
                const double xFirst = store.x(first, axis), xLast = store.x(last, axis);
                // There are at least five samples here, so some lie between the first and the
                // last.
                const SampleStore::Extent e = store.extent(series, seq + 1, end - 1);
                add(xFirst, first.value);
                // Both extremes share the middle x, so they draw as one vertical stroke and x
                // stays in order.
                add((xFirst + xLast) / 2, e.low);
                add((xFirst + xLast) / 2, e.high);
                add(xLast, last.value);
            }
            b = &made;
            // A bucket still open is drawn from `made` and worked out again next time.
            if (double(k + 1) * width <= newest) {
                if (cache.buckets.empty())
                    cache.firstBucket = k;
                // Only a bucket right after the last kept one is added, since a cached bucket is
                // found by its distance from firstBucket.
                if (k == cache.firstBucket + qint64(cache.buckets.size()))
                    cache.buckets.push_back(made);
            }
        }
        for (int i = 0; i < b->count; ++i) {
            xs.push_back(b->x[i]);
            ys.push_back(b->y[i]);
        }
        seq = b->end;
    }
    if (seq < s.end)
        put(seq);
}
