/*
 * Feeds rows of named values with receive times into a SampleStore and checks the counts, ranges,
 * nearest samples and CSV it gives back. The helpers turn names and numbers into the PickedValue
 * list that addRow takes, and cut the CSV into lines. Names become series in the order they first
 * appear, so a test's first name is series 0 and its next is 1. Row numbers go on counting when
 * old samples are dropped, and much of the arithmetic below rests on that. Each test makes its own
 * store, so none depends on another having run.
 */
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <random>

#include "formats/samplestore.h"
#include "testhome.h"

namespace {

// A row of named values, as the picker gives them.
struct Row {
    std::vector<QByteArray> names;
    std::vector<double> values;
};

// The two vectors need the same length, as values is indexed by the positions of names. The picked
// entries are built from pointers into the row's byte arrays, so the row has to live until addRow
// returns.
void add(SampleStore &store, qint64 timeMs, const Row &row)
{
    std::vector<PickedValue> picked;
    for (std::size_t i = 0; i < row.names.size(); ++i)
        picked.push_back({row.names[i].constData(), row.names[i].size(), row.values[i]});
    store.addRow(timeMs, picked);
}

void addValues(SampleStore &store, qint64 timeMs, std::initializer_list<std::pair<const char *, double>> values)
{
    Row row;
    for (const auto &[name, value] : values) {
        row.names.emplace_back(name);
        row.values.push_back(value);
    }
    add(store, timeMs, row);
}

QList<QByteArray> csvLines(const StoredSamples &samples)
{
    QList<QByteArray> lines = samples.csv().split('\n');
    // The CSV ends with a line feed, so split leaves an empty piece at the end. Were that line
    // feed missing, a real line would be lost here.
    lines.removeLast();   // after the last line feed
    return lines;
}

} // namespace

class TestSampleStore : public QObject {
    Q_OBJECT

private slots:
    void limitDropsTheOldest()
    {
        SampleStore store(SampleStore::kMinLimit);
        for (int i = 0; i < 2500; ++i)
            addValues(store, 1000 + i, {{"a", i}, {"b", -i}});
        // rows() counts what came, not what is kept. 2500 rows of two values make 5000 samples;
        // 1000 stay in each series, so 3000 are dropped and the oldest one kept is row 1500.
        QCOMPARE(store.rows(), 2500);
        QCOMPARE(store.count(0), 1000);
        QCOMPARE(store.count(1), 1000);
        QCOMPARE(store.droppedSamples(), 3000);
        QCOMPARE(store.at(0, 0).row, 1500);
        QCOMPARE(store.at(0, 0).value, 1500.0);
        QCOMPARE(store.at(1, 999).value, -2499.0);
        double first = 0, last = 0;
        QVERIFY(store.xRange(PlotAxis::Sample, &first, &last));
        QCOMPARE(first, 1500.0);
        QCOMPARE(last, 2499.0);
        // A smaller limit drops at once, a larger one keeps what arrives.
        store.setLimit(5000);
        for (int i = 2500; i < 8000; ++i)
            addValues(store, 1000 + i, {{"a", i}});
        // Series a held 1000 samples and got 5500 more; of these 6500 the last 5000 stay, from row
        // 3000 on. The limit counts for each series by itself, so b keeps its 1000.
        QCOMPARE(store.count(0), 5000);
        QCOMPARE(store.at(0, 0).value, 3000.0);
        QCOMPARE(store.count(1), 1000);
        QCOMPARE(store.at(1, 0).row, 1500);   // b has had no new samples
        store.setLimit(1);                    // below the least: the least
        QCOMPARE(store.limit(), SampleStore::kMinLimit);
        QCOMPARE(store.count(0), 1000);
        QCOMPARE(store.at(0, 0).value, 7000.0);
        // The header, a's rows 7000 to 7999 and b's rows 1500 to 2499. No row has both values
        // left, so each sample takes a line of its own.
        QCOMPARE(csvLines(store.samples()).size(), 1 + 1000 + 1000);
    }

    void csvHoldsExactlyTheSamples()
    {
        SampleStore store;
        // A QDateTime made without a zone is local time and the CSV writes local time too, so the
        // expected text does not depend on the machine's zone.
        const qint64 t0 = QDateTime(QDate(2026, 12, 14), QTime(15, 30, 12, 5)).toMSecsSinceEpoch();
        addValues(store, t0, {{"T", 23.51}, {"RH", 45.2}});
        addValues(store, t0, {{"RH", 0.1}});
        addValues(store, t0 + 1234, {{"T", -1e-300}, {"x,\"y\"", 123456789.123456789}});
        addValues(store, t0 + 1234, {{"T", 1}, {"T", 2}});   // a name twice in a line
        // A series without a value in a row leaves its field empty, also in rows from before its
        // name was first seen. The name given twice takes a second line with the same sample
        // number.
        QCOMPARE(csvLines(store.samples()),
                 QList<QByteArray>({"sample,time,T,RH,\"x,\"\"y\"\"\"",
                                    "0,2026-12-14 15:30:12.005,23.51,45.2,",
                                    "1,2026-12-14 15:30:12.005,,0.1,",
                                    "2,2026-12-14 15:30:13.239,-1e-300,,123456789.12345679",
                                    "3,2026-12-14 15:30:13.239,1,,", "3,2026-12-14 15:30:13.239,2,,"}));
        // Every value reads back as the same number.
        QCOMPARE(QByteArray("123456789.12345679").toDouble(), 123456789.123456789);
        // 2 + 1 + 2 + 2 values in the four rows; the repeated T counts twice.
        QCOMPARE(store.totalSamples(), 7);
        store.clear();
        // clear() takes the series names away as well, so the header shrinks to its two fixed
        // columns.
        QCOMPARE(csvLines(store.samples()), QList<QByteArray>({"sample,time"}));
        QCOMPARE(store.rows(), 0);
    }

    void receiveTimesNeverGoBack()
    {
        SampleStore store;
        addValues(store, 5000, {{"a", 1}});
        addValues(store, 5000, {{"a", 2}});
        addValues(store, 4000, {{"a", 3}});   // the clock was set back
        addValues(store, 7000, {{"a", 4}});
        // The row sent with 4000 is kept with 5000, the time before it, so times never fall from
        // one row to the next.
        QCOMPARE(store.timeMsOfRow(0), 5000);
        QCOMPARE(store.timeMsOfRow(2), 5000);
        QCOMPARE(store.timeMsOfRow(3), 7000);
        double first = 0, last = 0;
        QVERIFY(store.xRange(PlotAxis::Time, &first, &last));
        QCOMPARE(first, 5.0);
        QCOMPARE(last, 7.0);
        // The time axis is in seconds, so 6.9 lies nearest to 7.0, sample 3. A position past the
        // end, such as 99, gives the last sample.
        QCOMPARE(store.nearest(0, 6.9, PlotAxis::Time), 3);
        QCOMPARE(store.nearest(0, 1.2, PlotAxis::Sample), 1);
        QCOMPARE(store.nearest(0, 99, PlotAxis::Sample), 3);
        std::vector<PickedValue> none;
        store.addRow(8000, none);   // a line without numbers is no row
        QCOMPARE(store.rows(), 4);
    }

    void namesPastTheSeriesLimitAreLeftOut()
    {
        SampleStore store;
        Row row;
        for (int i = 0; i < SampleStore::kMaxSeries + 8; ++i) {
            row.names.push_back("s" + QByteArray::number(i));
            row.values.push_back(i);
        }
        add(store, 0, row);
        add(store, 1, row);
        QCOMPARE(store.seriesCount(), SampleStore::kMaxSeries);
        // Eight names too many in each of the two rows. The names already accepted go on receiving
        // values.
        QCOMPARE(store.refusedValues(), 16);
        QCOMPARE(store.count(SampleStore::kMaxSeries - 1), 2);
    }

    // The y range of a window is the lowest and highest value in it, also after the oldest
    // have been dropped, which leaves summaries begun before the oldest sample kept.
    void valueRangeIsTheWindowsExtent_data()
    {
        QTest::addColumn<int>("samples");
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("byTime");
        QTest::newRow("few samples") << 300 << 1000000 << false;
        QTest::newRow("many samples") << 200000 << 1000000 << false;
        QTest::newRow("oldest dropped") << 300000 << 123457 << false;
        QTest::newRow("by time, oldest dropped") << 150000 << 70001 << true;
    }

    void valueRangeIsTheWindowsExtent()
    {
        QFETCH(int, samples);
        QFETCH(int, limit);
        QFETCH(bool, byTime);
        const PlotAxis axis = byTime ? PlotAxis::Time : PlotAxis::Sample;
        SampleStore store(limit);
        std::mt19937 random(7);
        std::normal_distribution<double> noise(0, 1);
        double level = 0;
        qint64 ms = 1700000000000;
        for (int i = 0; i < samples; ++i) {
            level += noise(random);
            // About one row in eight moves the clock on, by 1 to 40 ms, so many samples share a
            // time and a window's edge can fall among equal x values.
            if (random() % 8 == 0)
                ms += 1 + random() % 40;
            addValues(store, ms, {{"a", level}});
        }
        double first = 0, last = 0;
        QVERIFY(store.xRange(axis, &first, &last));
        // The expected extent comes from looking at every sample kept. The first window begins
        // exactly at the oldest of them, where a summary may also cover dropped samples.
        for (const double from : {0.0, 0.13, 0.5}) {
            const double x0 = first + (last - first) * from, x1 = first + (last - first) * (from + 0.37);
            double low = INFINITY, high = -INFINITY;
            for (qint64 i = 0; i < store.count(0); ++i) {
                const double x = store.x(store.at(0, i), axis);
                // Both ends belong to the window.
                if (x >= x0 && x <= x1) {
                    low = std::min(low, store.at(0, i).value);
                    high = std::max(high, store.at(0, i).value);
                }
            }
            double vLow = 0, vHigh = 0;
            QVERIFY(store.valueRange(0, x0, x1, axis, &vLow, &vHigh));
            QCOMPARE(vLow, low);
            QCOMPARE(vHigh, high);
        }
        double vLow = 0, vHigh = 0;
        // A window without samples gives false, not an extent.
        QVERIFY(!store.valueRange(0, last + 1, last + 2, axis, &vLow, &vHigh));
    }

    // The samples taken for a file beside the window's thread stay as they were while the
    // store goes on and drops its oldest.
    void samplesTakenStayAsTheyWere()
    {
        SampleStore store(SampleStore::kMinLimit);
        for (int i = 0; i < 5000; ++i)
            addValues(store, i, {{"a", i}});
        const StoredSamples taken = store.samples();
        const QByteArray before = taken.csv();
        for (int i = 5000; i < 20000; ++i)
            addValues(store, i, {{"a", -i}, {"b", i}});
        // The copy holds rows 4000 to 4999. The 15000 rows added since, and the new series b, must
        // not show in it.
        QCOMPARE(taken.seriesCount(), 1);
        QCOMPARE(taken.count(0), 1000);
        QCOMPARE(taken.at(0, 999).value, 4999.0);
        QCOMPARE(taken.csv(), before);
        QCOMPARE(store.at(0, 0).value, -19000.0);
    }
};

NEROLITH_CORE_TEST_MAIN(TestSampleStore)
#include "tst_samplestore.moc"
