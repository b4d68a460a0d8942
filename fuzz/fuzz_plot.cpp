// The plot's feed: any received bytes, in any pieces, give the same samples as in one
// piece; every sample is a finite number of a series with a short name; the store keeps
// its limits; and the points it draws are in order and as few as the columns ask.
// The first byte chooses the reading (automatic, or a pattern with named and numbered
// groups) and where the bytes are cut into chunks.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <QByteArray>
#include <QString>

#include "formats/pixelpoints.h"
#include "formats/plotfeed.h"

namespace {

void setUp(PlotFeed &feed, uint8_t choice)
{
    feed.store().setLimit(SampleStore::kMinLimit);
    if (choice & 1)
        feed.picker().setPattern(QStringLiteral("(?<a>[-+.\\w]+)[=:]\\s*(\\S+)?.*?(?<c>\\d\\S*)?$"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t choice = data[0];
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), int(size - 1));

    PlotFeed whole, pieces;
    setUp(whole, choice);
    setUp(pieces, choice);
    whole.addBytes(bytes, 1000);
    // Pieces of 1 to 16 bytes, as a UART's FIFO hands them over.
    const int step = 1 + (choice >> 4);
    for (int at = 0; at < bytes.size(); at += step)
        pieces.addBytes(bytes.mid(at, step), 1000);
    const SampleStore &store = whole.store();
    if (store.samples().csv() != pieces.store().samples().csv() || whole.lines() != pieces.lines())
        std::abort();

    if (store.seriesCount() > SampleStore::kMaxSeries || store.rows() > whole.lines())
        std::abort();
    for (int s = 0; s < store.seriesCount(); ++s) {
        const QByteArray &name = store.name(s);
        if (name.isEmpty() || name.size() > SamplePicker::kMaxNameBytes)
            std::abort();
        if (store.count(s) > store.limit())
            std::abort();
        for (qint64 i = 0; i < store.count(s); ++i) {
            if (!std::isfinite(store.at(s, i).value))
                std::abort();
        }
        double first = 0, last = 0;
        if (!store.xRange(PlotAxis::Sample, &first, &last))
            std::abort();
        const int columns = 1 + (choice & 0x0f);
        std::vector<double> xs, ys;
        PixelPoints().points(store, s, first, last, columns, PlotAxis::Sample, xs, ys);
        if (!std::is_sorted(xs.begin(), xs.end()) || xs.size() > std::size_t(6 * columns + 10) ||
            xs.size() != ys.size() || (store.count(s) > 0 && xs.empty()))
            std::abort();
    }
    return 0;
}
