#pragma once
// The points that draw each series of a sample store at a plot's pixels, kept from frame
// to frame. Where a pixel column holds more samples than it can show, the range is cut
// into buckets no wider than a pixel, of a width from a fixed ladder (powers of two and
// one and a half times them) and at multiples of it; each bucket gives its first and last
// sample and, between them, its lowest and highest value, which light the pixels every
// sample would. A bucket that can take no more samples is worked out once: while the range
// moves with the newest samples, a frame costs the buckets that changed, and the picture
// does not shimmer as it would with buckets that move with the range.

#include <deque>
#include <vector>

#include "formats/samplestore.h"

class PixelPoints {
public:
    // The points of `series` over [x0, x1] at `pixels` columns, in the order of x, and the
    // nearest sample outside on each side so that the line runs on to the edges. Every
    // sample where there are at most four a pixel.
    void points(const SampleStore &store, int series, double x0, double x1, int pixels,
                PlotAxis axis, std::vector<double> &xs, std::vector<double> &ys);
    // Forgets what was worked out (it is also forgotten by itself when the store is cleared).
    void clear() { _series.clear(); }

    // The bucket width for pixels of width `perPixel`: the largest on the ladder not wider.
    static double bucketWidth(double perPixel);

private:
    struct Bucket {
        qint64 begin, end;   // the samples it holds, by number
        int count;           // points, up to 4
        double x[4], y[4];
    };
    struct Cache {
        quint64 generation = ~quint64(0);
        PlotAxis axis = PlotAxis::Sample;
        double width = 0;
        qint64 firstBucket = 0;
        std::deque<Bucket> buckets;   // closed buckets, consecutive from firstBucket
    };
    std::vector<Cache> _series;
};
