// The two plotting libraries Debian keeps for Qt Widgets, QCustomPlot 2.1 and Qt Charts,
// held against each other on what the plot asks of them, the same way for both.
//
//   bench_plotlib draw [points]
//     the time to draw 8 series of `points` points (default 1 000 000) in a window of the
//     Plot dock's size: once with every point handed to the library, once with the points
//     that the sample store gives for the plot's pixel columns (what the plot hands over).
//   bench_plotlib stream qcustomplot|qtcharts|none [lines_per_second] [seconds]
//     a device on a pseudo-terminal prints lines of 8 name=value pairs (about 80 bytes) at
//     the rate (default 1000), written 16 bytes at a time as a UART's FIFO hands them
//     over; the port session reads them, the plot's feed keeps every sample, and the
//     library draws what is kept at up to 30 frames a second in a window of the dock's
//     size ("none" draws nothing: the cost of reading and keeping alone). Reports every
//     minute the CPU share of one core on the program's side, the longest stall of the
//     event loop and the memory per sample.
#include "benchclock.h"
#include "benchdevice.h"
#include "benchmonitor.h"
#include "serialsupport.h"
#include "testsupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <qcustomplot.h>

#include "formats/pixelpoints.h"
#include "formats/plotfeed.h"
#include "session/portsession.h"

namespace {

const QColor kColors[] = {QColor(0x1f, 0x77, 0xb4), QColor(0xff, 0x7f, 0x0e), QColor(0x2c, 0xa0, 0x2c),
                          QColor(0xd6, 0x27, 0x28), QColor(0x94, 0x67, 0xbd), QColor(0x8c, 0x56, 0x4b),
                          QColor(0xe3, 0x77, 0xc2), QColor(0x7f, 0x7f, 0x7f)};
const QSize kDockSize(865, 300);

class Drawer {
public:
    virtual ~Drawer() = default;
    virtual QWidget *widget() = 0;
    virtual void setSeries(int count) = 0;
    virtual void setPoints(int series, const std::vector<double> &xs, const std::vector<double> &ys) = 0;
    virtual void setRange(double x0, double x1, double y0, double y1) = 0;
    // Draws what was set, now (`wait`) or at the next turn of the event loop.
    virtual void draw(bool wait) = 0;
    virtual int plotWidth() = 0;
};

class CustomPlotDrawer : public Drawer {
public:
    CustomPlotDrawer()
    {
        _plot.setNotAntialiasedElements(QCP::aeAll);
        _plot.legend->setVisible(true);
    }
    QWidget *widget() override { return &_plot; }
    void setSeries(int count) override
    {
        for (int i = 0; i < count; ++i) {
            QCPGraph *graph = _plot.addGraph();
            graph->setPen(QPen(kColors[i % 8]));
            graph->setName(QStringLiteral("s%1").arg(i));
        }
    }
    void setPoints(int series, const std::vector<double> &xs, const std::vector<double> &ys) override
    {
        _buffer.resize(int(xs.size()));
        for (std::size_t i = 0; i < xs.size(); ++i)
            _buffer[int(i)] = QCPGraphData(xs[i], ys[i]);
        _plot.graph(series)->data()->set(_buffer, true);
    }
    void setRange(double x0, double x1, double y0, double y1) override
    {
        _plot.xAxis->setRange(x0, x1);
        _plot.yAxis->setRange(y0, y1);
    }
    void draw(bool wait) override
    {
        _plot.replot(wait ? QCustomPlot::rpImmediateRefresh : QCustomPlot::rpQueuedRefresh);
    }
    int plotWidth() override { return std::max(1, _plot.axisRect()->width()); }

private:
    QCustomPlot _plot;
    QVector<QCPGraphData> _buffer;
};

class ChartsDrawer : public Drawer {
public:
    // The view's scene owns the chart, the chart its axes and series.
    ChartsDrawer() : _chart(new QtCharts::QChart()), _view(_chart)
    {
        _chart->setAnimationOptions(QtCharts::QChart::NoAnimation);
        _view.setRenderHint(QPainter::Antialiasing, false);
        _x = new QtCharts::QValueAxis();
        _y = new QtCharts::QValueAxis();
        _chart->addAxis(_x, Qt::AlignBottom);
        _chart->addAxis(_y, Qt::AlignLeft);
    }
    QWidget *widget() override { return &_view; }
    void setSeries(int count) override
    {
        for (int i = 0; i < count; ++i) {
            auto *series = new QtCharts::QLineSeries();
            series->setPen(QPen(kColors[i % 8]));
            series->setName(QStringLiteral("s%1").arg(i));
            _chart->addSeries(series);
            series->attachAxis(_x);
            series->attachAxis(_y);
            _series.push_back(series);
        }
    }
    void setPoints(int series, const std::vector<double> &xs, const std::vector<double> &ys) override
    {
        _buffer.resize(int(xs.size()));
        for (std::size_t i = 0; i < xs.size(); ++i)
            _buffer[int(i)] = QPointF(xs[i], ys[i]);
        _series[std::size_t(series)]->replace(_buffer);
    }
    void setRange(double x0, double x1, double y0, double y1) override
    {
        _x->setRange(x0, x1);
        _y->setRange(y0, y1);
    }
    void draw(bool wait) override
    {
        if (wait) {
            // The chart lays its items out from posted events; then the view paints.
            QCoreApplication::sendPostedEvents();
            _view.viewport()->repaint();
        } else {
            _view.viewport()->update();
        }
    }
    int plotWidth() override { return std::max(1, int(_chart->plotArea().width())); }

private:
    QtCharts::QChart *_chart;
    QtCharts::QChartView _view;
    QtCharts::QValueAxis *_x, *_y;
    std::vector<QtCharts::QLineSeries *> _series;
    QVector<QPointF> _buffer;
};

std::unique_ptr<Drawer> makeDrawer(const QString &name)
{
    if (name == "qcustomplot")
        return std::make_unique<CustomPlotDrawer>();
    if (name == "qtcharts")
        return std::make_unique<ChartsDrawer>();
    return nullptr;
}

void showDrawer(Drawer &d)
{
    d.widget()->resize(kDockSize);
    d.widget()->show();
    if (!QTest::qWaitForWindowExposed(d.widget()))
        std::fprintf(stderr, "the plot's window was not shown\n");
}

// Hands the store's points for the drawer's columns over and draws them: what one frame of
// the plot does. The whole kept range, y from the values in it.
void frame(Drawer &d, const SampleStore &store, PixelPoints &drawing, bool wait, std::vector<double> &xs,
           std::vector<double> &ys)
{
    double x0 = 0, x1 = 1;
    if (!store.xRange(PlotAxis::Sample, &x0, &x1))
        return;
    double low = INFINITY, high = -INFINITY;
    for (int s = 0; s < store.seriesCount(); ++s) {
        double l = 0, h = 0;
        if (store.valueRange(s, x0, x1, PlotAxis::Sample, &l, &h)) {
            low = std::min(low, l);
            high = std::max(high, h);
        }
        drawing.points(store, s, x0, x1, d.plotWidth(), PlotAxis::Sample, xs, ys);
        d.setPoints(s, xs, ys);
    }
    d.setRange(x0, std::max(x1, x0 + 1), low, std::max(high, low + 1));
    d.draw(wait);
}

double medianMs(std::vector<qint64> ns)
{
    std::sort(ns.begin(), ns.end());
    return double(ns[ns.size() / 2]) / 1e6;
}

int drawBenchmark(long points)
{
    std::printf("8 series of %ld points each, in a window of %dx%d, load average %.2f\n", points,
                kDockSize.width(), kDockSize.height(), loadAverage());
    // A random walk per series, as a sensor wanders.
    std::vector<std::vector<double>> values(8, std::vector<double>(std::size_t(points)));
    std::mt19937 random(1);
    std::normal_distribution<double> step(0, 1);
    for (auto &series : values) {
        double v = 0;
        for (double &x : series)
            x = v += step(random);
    }
    std::vector<double> keys(static_cast<std::size_t>(points));
    for (long i = 0; i < points; ++i)
        keys[std::size_t(i)] = double(i);
    SampleStore store;
    {
        std::vector<QByteArray> names;
        for (int s = 0; s < 8; ++s)
            names.push_back("s" + QByteArray::number(s));
        std::vector<PickedValue> row(8);
        for (long i = 0; i < points; ++i) {
            for (int s = 0; s < 8; ++s)
                row[std::size_t(s)] = {names[std::size_t(s)].constData(), names[std::size_t(s)].size(),
                                       values[std::size_t(s)][std::size_t(i)]};
            store.addRow(1000 + i, row);
        }
    }
    for (const char *name : {"qcustomplot", "qtcharts"}) {
        std::unique_ptr<Drawer> d = makeDrawer(QString::fromLatin1(name));
        d->setSeries(8);
        showDrawer(*d);
        QElapsedTimer t;
        // Every point to the library: the hand-over, the first drawing, and drawings again.
        t.start();
        for (int s = 0; s < 8; ++s)
            d->setPoints(s, keys, values[std::size_t(s)]);
        d->setRange(0, double(points - 1), -2000, 2000);
        const qint64 handNs = t.nsecsElapsed();
        t.restart();
        d->draw(true);
        const qint64 firstNs = t.nsecsElapsed();
        std::vector<qint64> again;
        for (int i = 0; i < 3; ++i) {
            t.restart();
            d->setRange(double(i), double(points - 1 - i), -2000, 2000);
            d->draw(true);
            again.push_back(t.nsecsElapsed());
        }
        std::printf("%-11s every point: handed over in %.1f ms, first drawing %.1f ms, drawing again %.1f ms"
                    " (median of 3)\n",
                    name, double(handNs) / 1e6, double(firstNs) / 1e6, medianMs(again));
        std::fflush(stdout);
        // The plot's way, in a window of its own: the store's points for the pixels, then
        // the drawing. The first frame works every bucket out; the next ones, with nothing
        // new, take them as kept.
        d = makeDrawer(QString::fromLatin1(name));
        d->setSeries(8);
        showDrawer(*d);
        std::vector<double> xs, ys;
        PixelPoints drawing;
        std::size_t handed = 0;
        t.restart();
        for (int s = 0; s < 8; ++s) {
            drawing.points(store, s, 0, double(points - 1), d->plotWidth(), PlotAxis::Sample, xs, ys);
            handed += xs.size();
        }
        const qint64 pickNs = t.nsecsElapsed();
        drawing.clear();
        t.restart();
        frame(*d, store, drawing, true, xs, ys);
        const qint64 firstFrameNs = t.nsecsElapsed();
        std::vector<qint64> frames;
        for (int i = 0; i < 10; ++i) {
            t.restart();
            frame(*d, store, drawing, true, xs, ys);
            frames.push_back(t.nsecsElapsed());
        }
        std::printf("%-11s store's points: %zu for %d pixels, worked out in %.2f ms; first frame (points,"
                    " hand over, draw) %.1f ms, next frames %.1f ms (median of 10)\n",
                    name, handed, d->plotWidth(), double(pickNs) / 1e6, double(firstFrameNs) / 1e6,
                    medianMs(frames));
        std::fflush(stdout);
    }
    return 0;
}

int streamBenchmark(const QString &library, double linesPerSecond, double seconds)
{
    std::unique_ptr<Drawer> drawer = makeDrawer(library);
    const long lines = long(linesPerSecond * seconds);
    const std::vector<char> data = sensorLines(lines);
    std::printf("stream: %.0f lines/s of 8 pairs (%.1f bytes a line) for %.0f s, 16 bytes a write, drawn by %s,"
                " load average %.2f\n",
                linesPerSecond, double(data.size()) / double(lines), seconds, qPrintable(library), loadAverage());

    testsupport::Pty pty;
    PortSession session;
    PlotFeed feed;
    QObject::connect(&session, &PortSession::receivedBytes, [&feed](const QByteArray &bytes) {
        feed.addBytes(bytes, QDateTime::currentMSecsSinceEpoch());
    });
    session.wantBytes(&session, true);
    session.open(testsupport::portSettings(pty.slavePath, "1000000"));

    std::vector<double> xs, ys;
    PixelPoints drawing;
    int seriesShown = 0;
    QTimer frames;
    frames.setInterval(33);
    qint64 drawn = 0;
    if (drawer) {
        showDrawer(*drawer);
        QObject::connect(&frames, &QTimer::timeout, [&] {
            if (feed.store().seriesCount() > seriesShown) {
                drawer->setSeries(feed.store().seriesCount() - seriesShown);
                seriesShown = feed.store().seriesCount();
            }
            frame(*drawer, feed.store(), drawing, false, xs, ys);
            ++drawn;
        });
        frames.start();
    }

    Writer writer;
    writer.master = pty.master;
    writer.data = &data;
    writer.rate = double(data.size()) / seconds;
    writer.seconds = seconds;
    writer.piece = 16;
    const long residentStart = residentBytes();
    std::atomic<qint64> samples{0};
    StreamMonitor monitor(writer, std::min(60.0, seconds),
                          {{library.toStdString(), int(std::max(1.0, seconds / 60.0)), {}}}, [&] {
                              const qint64 n = samples.load();
                              char text[96];
                              std::snprintf(text, sizeof text, ", %lld samples, %.1f bytes a sample",
                                            (long long)n, n ? double(residentBytes() - residentStart) / double(n) : 0.0);
                              return std::string(text);
                          });
    monitor.onTick([&] { samples.store(feed.store().totalSamples()); });
    monitor.runWithDevice();
    frames.stop();
    session.close();
    const qint64 kept = feed.store().totalSamples();
    std::printf("\n%s: %lld lines sent, %lld read, %lld samples kept (%s), %lld frames drawn;"
                " CPU %.1f %% of one core, longest stall %.1f ms\n",
                qPrintable(library), (long long)lines, (long long)feed.lines(), (long long)kept,
                kept == qint64(lines) * 8 ? "all" : "NOT all", (long long)drawn,
                monitor.results.empty() ? -1.0 : monitor.results[0].cpuShare,
                monitor.results.empty() ? -1.0 : monitor.results[0].worstStallMs);
    return kept == qint64(lines) * 8 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    testsupport::prepareEnvironment();
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    const QStringList args = app.arguments();
    if (args.size() >= 2 && args[1] == "draw")
        return drawBenchmark(args.size() > 2 ? args[2].toLong() : 1000000);
    if (args.size() >= 3 && args[1] == "stream" &&
        (args[2] == "qcustomplot" || args[2] == "qtcharts" || args[2] == "none"))
        return streamBenchmark(args[2], args.size() > 3 ? args[3].toDouble() : 1000,
                               args.size() > 4 ? args[4].toDouble() : 60);
    std::fprintf(stderr, "usage: %s draw [points]\n       %s stream qcustomplot|qtcharts|none"
                         " [lines_per_second] [seconds]\n", argv[0], argv[0]);
    return 2;
}
