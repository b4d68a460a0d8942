#include <QtTest>

#include <algorithm>
#include <cmath>
#include <random>

#include "formats/pixelpoints.h"
#include "testhome.h"

namespace {

// A random walk in `series` (named "a", "b", ...), rows in bursts received together as
// chunks are; the second series only in every third row.
void addWalk(SampleStore &store, int rows, std::mt19937 &random, double &level, qint64 &ms)
{
    std::normal_distribution<double> noise(0, 1);
    static const QByteArray a("a"), b("b");
    for (int i = 0; i < rows; ++i) {
        level += noise(random);
        if (random() % 8 == 0)
            ms += 1 + random() % 40;
        std::vector<PickedValue> values{{a.constData(), 1, level}};
        if (store.rows() % 3 == 0)
            values.push_back({b.constData(), 1, -level});
        store.addRow(ms, values);
    }
}

} // namespace

class TestPixelPoints : public QObject {
    Q_OBJECT

private slots:
    void ladderWidthIsAtMostAPixel_data()
    {
        QTest::addColumn<double>("perPixel");
        QTest::addColumn<double>("width");
        QTest::newRow("power of two") << 1024.0 << 1024.0;
        QTest::newRow("just below") << 1023.9 << 768.0;
        QTest::newRow("one and a half") << 1536.0 << 1536.0;
        QTest::newRow("between") << 1900.0 << 1536.0;
        QTest::newRow("fraction of a second") << 0.011 << 0.0078125;
    }

    void ladderWidthIsAtMostAPixel()
    {
        QFETCH(double, perPixel);
        QFETCH(double, width);
        QCOMPARE(PixelPoints::bucketWidth(perPixel), width);
        QVERIFY(PixelPoints::bucketWidth(perPixel) <= perPixel);
        QVERIFY(PixelPoints::bucketWidth(perPixel) > perPixel / 1.5 - 1e-12);
    }

    // What is drawn lights each pixel column as every sample would: each column's samples
    // are covered by the points at most one column away, no point lies outside what the
    // samples one column away span, and with few samples the points are the samples.
    void pointsLightTheSamplesPixels_data()
    {
        QTest::addColumn<int>("samples");
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("pixels");
        QTest::addColumn<bool>("byTime");
        QTest::newRow("few samples") << 300 << 1000000 << 100 << false;
        QTest::newRow("many samples") << 200000 << 1000000 << 800 << false;
        QTest::newRow("many, oldest dropped") << 300000 << 123457 << 333 << false;
        QTest::newRow("by time") << 100000 << 1000000 << 640 << true;
        QTest::newRow("by time, oldest dropped") << 150000 << 70001 << 97 << true;
    }

    void pointsLightTheSamplesPixels()
    {
        QFETCH(int, samples);
        QFETCH(int, limit);
        QFETCH(int, pixels);
        QFETCH(bool, byTime);
        const PlotAxis axis = byTime ? PlotAxis::Time : PlotAxis::Sample;
        SampleStore store(limit);
        std::mt19937 random(7);
        double level = 0;
        qint64 ms = 1700000000000;
        addWalk(store, samples, random, level, ms);
        PixelPoints drawing;
        for (int series = 0; series < 2; ++series) {
            double first = 0, last = 0;
            QVERIFY(store.xRange(axis, &first, &last));
            const std::pair<double, double> windows[] = {
                {first + (last - first) * 0.31, first + (last - first) * 0.77}, {first, last}};
            for (const auto &[x0, x1] : windows) {
                std::vector<double> xs, ys;
                drawing.points(store, series, x0, x1, pixels, axis, xs, ys);
                QVERIFY(std::is_sorted(xs.begin(), xs.end()));
                // The window's columns, 1 to pixels, and one more on each side of it.
                const double width = (x1 - x0) / pixels;
                const int columns = pixels + 2;
                const auto column = [&](double x) {
                    return std::clamp(int(std::floor((x - x0) / width)) + 1, 0, columns - 1);
                };
                std::vector<double> low(columns, INFINITY), high(columns, -INFINITY);
                qint64 inside = 0;
                for (qint64 i = 0; i < store.count(series); ++i) {
                    const double x = store.x(store.at(series, i), axis);
                    if (x < x0 - width || x > x1 + width)
                        continue;
                    if (x >= x0 && x <= x1)
                        ++inside;
                    low[column(x)] = std::min(low[column(x)], store.at(series, i).value);
                    high[column(x)] = std::max(high[column(x)], store.at(series, i).value);
                }
                std::vector<double> drawnLow(columns, INFINITY), drawnHigh(columns, -INFINITY);
                for (std::size_t k = 0; k < xs.size(); ++k) {
                    if (xs[k] < x0 - width || xs[k] > x1 + width)
                        continue;
                    drawnLow[column(xs[k])] = std::min(drawnLow[column(xs[k])], ys[k]);
                    drawnHigh[column(xs[k])] = std::max(drawnHigh[column(xs[k])], ys[k]);
                }
                // The lowest or highest of a column and its two neighbours.
                const auto around = [](const std::vector<double> &v, int c, bool lowest) {
                    return lowest ? std::min({v[c - 1], v[c], v[c + 1]}) : std::max({v[c - 1], v[c], v[c + 1]});
                };
                for (int c = 1; c <= pixels; ++c) {
                    if (low[c] <= high[c]) {
                        QVERIFY(around(drawnLow, c, true) <= low[c]);
                        QVERIFY(around(drawnHigh, c, false) >= high[c]);
                    }
                    if (drawnLow[c] <= drawnHigh[c]) {
                        QVERIFY(drawnLow[c] >= around(low, c, true));
                        QVERIFY(drawnHigh[c] <= around(high, c, false));
                    }
                }
                if (inside <= 4 * pixels) {
                    // Each sample, and one outside on each side where there is one.
                    const qint64 outside = qint64(xs.size()) - inside;
                    QVERIFY2(outside >= 0 && outside <= 2, qPrintable(QString::number(outside)));
                } else {
                    QVERIFY(xs.size() <= std::size_t(4 * (1.5 * pixels + 2) + 2));
                }
            }
        }
    }

    // Frame after frame, with rows arriving, the oldest dropped past the limit, the range
    // following the newest or showing all, what was kept gives what working it all out
    // anew gives.
    void keptBucketsDrawWhatFreshOnesDraw_data()
    {
        QTest::addColumn<bool>("byTime");
        QTest::addColumn<bool>("all");
        QTest::newRow("following, by sample") << false << false;
        QTest::newRow("all, by sample") << false << true;
        QTest::newRow("following, by time") << true << false;
        QTest::newRow("all, by time") << true << true;
    }

    void keptBucketsDrawWhatFreshOnesDraw()
    {
        QFETCH(bool, byTime);
        QFETCH(bool, all);
        const PlotAxis axis = byTime ? PlotAxis::Time : PlotAxis::Sample;
        SampleStore store(30000);
        std::mt19937 random(11);
        double level = 0;
        qint64 ms = 1700000000000;
        addWalk(store, 20000, random, level, ms);
        PixelPoints kept;
        for (int frame = 0; frame < 60; ++frame) {
            addWalk(store, 1 + int(random() % 700), random, level, ms);
            if (frame == 40)
                store.clear();
            double first = 0, last = 0;
            if (!store.xRange(axis, &first, &last))
                continue;
            const double x0 = all ? first : last - (last - first) * 0.6;
            for (int series = 0; series < store.seriesCount(); ++series) {
                std::vector<double> xs, ys, freshXs, freshYs;
                kept.points(store, series, x0, last, 500, axis, xs, ys);
                PixelPoints().points(store, series, x0, last, 500, axis, freshXs, freshYs);
                QCOMPARE(xs, freshXs);
                QCOMPARE(ys, freshYs);
            }
        }
    }
};

NEROLITH_CORE_TEST_MAIN(TestPixelPoints)
#include "tst_pixelpoints.moc"
