// The Plot dock in the real window while a device streams numbers, with the dock shown
// and, in the same run as the baseline, never shown and hidden again.
//
//   bench_plot [lines_per_second] [shown_minutes] [baseline_minutes] [period_seconds]
//     defaults 1000, 10, 2 and 60. A device on a pseudo-terminal prints lines of 8
//     name=value pairs (about 80 bytes, CR LF) at the rate, 16 bytes at a time as a UART's
//     FIFO hands them over; the window shows them as text. The run has three phases: the
//     plot never shown (the program as it was), the dock shown for `shown_minutes`, then
//     hidden again (samples still taken, nothing drawn). Every period it prints the CPU
//     share of one core on the program's side, the event loop's longest stall, resident
//     memory, the samples kept and the memory they take each. At the end it checks that
//     every line received since the plot was shown is kept, value for value.
#include "benchclock.h"
#include "benchdevice.h"
#include "benchmonitor.h"
#include "testsupport.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QDockWidget>
#include <QEventLoop>
#include <QTimer>

#include "mainwindow/mainwindow.h"
#include "mainwindow/plotcontroller.h"
#include "mainwindow/startup.h"
#include "widgets/plotview.h"

namespace {

// The eight values of each line the device prints, read back from the bytes sent.
std::vector<std::array<double, 8>> lineValues(const std::vector<char> &data)
{
    std::vector<std::array<double, 8>> values;
    const char *p = data.data(), *end = p + data.size();
    char line[160];
    while (p < end) {
        // sscanf reads to a NUL: a line at a time, not the whole rest of the data each time.
        const char *stop = std::find(p, end, '\n');
        const std::size_t length = std::min<std::size_t>(std::size_t(stop - p), sizeof line - 1);
        std::memcpy(line, p, length);
        line[length] = '\0';
        std::array<double, 8> v{};
        if (std::sscanf(line, "ax=%lf ay=%lf az=%lf gx=%lf gy=%lf gz=%lf t=%lf p=%lf", &v[0], &v[1], &v[2],
                        &v[3], &v[4], &v[5], &v[6], &v[7]) != 8)
            break;
        values.push_back(v);
        p = stop + 1;
    }
    return values;
}

} // namespace

int main(int argc, char **argv)
{
    testsupport::prepareEnvironment();
    registerNerolithResources();
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    const QStringList args = app.arguments();
    const double linesPerSecond = args.size() > 1 ? args[1].toDouble() : 1000;
    const double shownMinutes = args.size() > 2 ? args[2].toDouble() : 10;
    const double baselineMinutes = args.size() > 3 ? args[3].toDouble() : 2;
    const double period = args.size() > 4 ? args[4].toDouble() : 60;
    if (linesPerSecond <= 0 || shownMinutes <= 0 || baselineMinutes < 0 || period <= 0) {
        std::fprintf(stderr, "usage: %s [lines_per_second] [shown_minutes] [baseline_minutes] [period_seconds]\n",
                     argv[0]);
        return 2;
    }
    const int shownPeriods = std::max(1, int(shownMinutes * 60 / period + 0.5));
    const int basePeriods = int(baselineMinutes * 60 / period + 0.5);
    const double seconds = period * (shownPeriods + 2 * basePeriods);
    const long lines = long(linesPerSecond * seconds);
    const std::vector<char> data = sensorLines(lines);
    const std::vector<std::array<double, 8>> sent = lineValues(data);
    std::printf("device: %.0f lines/s of 8 pairs, %.1f bytes a line (%.0f bytes/s, %.2f Mbaud), 16 bytes a"
                " write, for %.0f s; load average %.2f\n",
                linesPerSecond, double(data.size()) / double(lines), double(data.size()) / seconds,
                double(data.size()) / seconds * 10 / 1e6, seconds, loadAverage());

    MainWindow w;
    w.show();
    if (!QTest::qWaitForWindowExposed(&w)) {
        std::fprintf(stderr, "the window was not shown\n");
        return 1;
    }
    w.actionAscii->trigger();
    testsupport::Pty pty;
    w.cmbBaudRate->setCurrentText(QStringLiteral("1000000"));
    if (!testsupport::openPortOn(w, pty)) {
        std::fprintf(stderr, "the port did not open\n");
        return 1;
    }
    PlotController *plot = w.plotController;
    std::printf("window %dx%d, text view\n", w.width(), w.height());
    QTest::qWait(300);

    Writer writer;
    writer.master = pty.master;
    writer.data = &data;
    writer.rate = double(data.size()) / seconds;
    writer.seconds = seconds;
    writer.piece = 16;

    // What the monitor's thread reads, written on the window's thread at every tick.
    std::atomic<qint64> samples{0}, frames{0}, storeBytes{0};
    std::atomic<long> residentAtShow{0};
    // Resident memory and lines read when each phase begins, to tell the plot's memory
    // from the pane's, which grows with every line whether or not it is plotted.
    struct Mark {
        long resident;
        double seconds;
    };
    std::vector<Mark> marks;
    QElapsedTimer runTime;
    const auto mark = [&] { marks.push_back({residentBytes(), double(runTime.nsecsElapsed()) / 1e9}); };
    std::vector<StreamMonitor::Phase> phases;
    if (basePeriods > 0)
        phases.push_back({"never shown", basePeriods, mark});
    phases.push_back({"dock shown", shownPeriods, [&] {
                          mark();
                          residentAtShow.store(residentBytes());
                          plot->actionPlot->trigger();
                          std::printf("-- the Plot dock is shown (%dx%d)\n", plot->dockWidget_Plot->width(),
                                      plot->dockWidget_Plot->height());
                      }});
    if (basePeriods > 0)
        phases.push_back({"dock hidden", basePeriods, [&] {
                              mark();
                              plot->actionPlot->trigger();
                              std::printf("-- the Plot dock is hidden\n");
                          }});
    qint64 lastFrames = 0;
    StreamMonitor monitor(writer, period, phases, [&] {
        const qint64 n = samples.load(), f = frames.load();
        const long base = residentAtShow.load();
        char text[200];
        std::snprintf(text, sizeof text,
                      ", %lld samples kept (store %.1f bytes each, resident growth since shown %.1f), %lld frames",
                      (long long)n, n ? double(storeBytes.load()) / double(n) : 0.0,
                      n && base ? double(residentBytes() - base) / double(n) : 0.0, (long long)(f - lastFrames));
        lastFrames = f;
        return std::string(text);
    });
    monitor.onTick([&] {
        samples.store(plot->feed().store().totalSamples());
        frames.store(plot->plotView->framesDrawn());
        storeBytes.store(plot->feed().store().bytesUsed());
    });
    runTime.start();
    monitor.runWithDevice();

    // Every line since the plot was shown, value for value, but for the oldest the limit
    // dropped: the first sample kept tells which line it came from, and its row how many
    // lines the plot had taken before it.
    const SampleStore &store = plot->feed().store();
    bool all = store.seriesCount() == 8 && store.rows() > 0;
    long first = -1, began = -1;
    const qint64 kept = all ? store.count(0) : 0;
    if (all) {
        for (std::size_t i = 0; i < sent.size() && first < 0; ++i) {
            bool same = true;
            for (int s = 0; s < 8; ++s)
                same = same && std::abs(sent[i][std::size_t(s)] - store.at(s, 0).value) < 1e-9;
            if (same)
                first = long(i);
        }
        began = first - long(store.at(0, 0).row);
        all = first >= 0 && store.rows() == qint64(sent.size()) - began &&
              kept == std::min(store.rows(), store.limit());
        for (qint64 i = 0; all && i < kept; ++i) {
            for (int s = 0; s < 8; ++s)
                all = all && store.count(s) == kept &&
                      std::abs(sent[std::size_t(first + i)][std::size_t(s)] - store.at(s, i).value) < 1e-9;
        }
    }
    std::printf("\nlines sent %zu; the plot began with line %ld; %lld rows, %lld samples kept, %lld dropped for the"
                " limit of %lld a series: %s\n",
                sent.size(), began, (long long)store.rows(), (long long)store.totalSamples(),
                (long long)store.droppedSamples(), (long long)store.limit(),
                all ? "every line since, value for value" : "NOT every line");
    for (const StreamMonitor::PhaseResult &r : monitor.results)
        std::printf("%-12s %5.0f s: CPU %5.1f %% of one core, longest stall %6.1f ms\n", r.name.c_str(), r.seconds,
                    r.cpuShare, r.worstStallMs);
    mark();
    std::printf("frames drawn %lld; load average %.2f\n", (long long)plot->plotView->framesDrawn(), loadAverage());
    // The pane's growth a second, from the phase before the plot, taken out of the phase
    // with it: what is left is the plot's.
    if (marks.size() >= 3 && store.totalSamples() > 0) {
        const double paneRate = double(marks[1].resident - marks[0].resident) / (marks[1].seconds - marks[0].seconds);
        const double shownGrowth = double(marks[2].resident - marks[1].resident);
        const double plotGrowth = shownGrowth - paneRate * (marks[2].seconds - marks[1].seconds);
        const qint64 shownSamples = qint64(double(store.totalSamples()) * (marks[2].seconds - marks[1].seconds) /
                                           (marks.back().seconds - marks[1].seconds));
        std::printf("memory: the store %.1f bytes a sample; resident growth while shown less the pane's"
                    " (%.0f bytes/s before the plot) %.1f bytes a sample\n",
                    double(store.bytesUsed()) / double(store.totalSamples()), paneRate,
                    plotGrowth / double(shownSamples));
    } else {
        std::printf("memory: the store %.1f bytes a sample\n",
                    store.totalSamples() ? double(store.bytesUsed()) / double(store.totalSamples()) : 0.0);
    }
    return all ? 0 : 1;
}
