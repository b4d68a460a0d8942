// A large quick-send file at start: how long the window takes to open with it, the
// memory it then holds, scrolling through the table, and how long closing takes (the
// closing sequence saves the table again, then the window is destroyed).
//
//   bench_quicksend [rows]     default 100000
#include "benchclock.h"
#include "testsupport.h"

#include "formats/configpath.h"
#include "mainwindow/startup.h"
#include "mainwindow/mainwindow.h"

#include <cstdio>
#include <cstdlib>

#include <sys/resource.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QScrollBar>

namespace {

} // namespace

int main(int argc, char **argv)
{
    testsupport::prepareEnvironment();
    registerNerolithResources();
    Application app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    const QStringList args = app.arguments();
    // Text that is not a number converts to 0, so the check below rejects it along with zero and
    // negative counts.
    const int rows = args.size() > 1 ? args[1].toInt() : 100000;
    if (rows <= 0) {
        std::fprintf(stderr, "usage: %s [rows]\n", argv[0]);
        return 2;
    }

    // The folder and file must exist before MainWindow is built, since loading them is part of
    // what is timed.
    QDir().mkpath(configpath::setting_root());
    // Rows alternate between the two kinds: row 0 becomes "label 0,H,01 02 0" and row 1 "label
    // 1,A,text 1".
    QByteArray csv;
    for (int i = 0; i < rows; ++i)
        csv += "label " + QByteArray::number(i) + (i % 2 ? ",A,text " : ",H,01 02 ")
               + QByteArray::number(i) + "\n";
    testsupport::writeFile(configpath::get_config_path(QUICKSEND_FILE), csv);
    std::printf("quick-send file: %d rows, %d bytes, load average %.2f\n", rows, int(csv.size()),
                loadAverage());
    // Gives up the generated text before the memory baseline is read, so the benchmark's own
    // buffer is not held during the measurements.
    csv.clear();
    csv.squeeze();

    const long residentBefore = residentBytes();
    QElapsedTimer opening;
    opening.start();
    const double cpuBefore = processCpuSeconds();
    // Allocated on the heap so that destroying the window can be timed apart from closing it.
    auto *w = new MainWindow;
    w->show();
    if (!QTest::qWaitForWindowExposed(w)) {
        std::fprintf(stderr, "the window was not shown\n");
        return 1;
    }
    // Work the window queued while opening is run here, inside the measured time.
    QCoreApplication::processEvents();
    const qint64 openMs = opening.elapsed();
    std::printf("window open and shown: %lld ms (CPU %.0f ms), table %d rows, resident %.1f MB"
                " (%.1f MB before)\n",
                (long long)openMs, (processCpuSeconds() - cpuBefore) * 1000, w->quickSendTable->rowCount(),
                double(residentBytes()) / 1e6,
                double(residentBefore) / 1e6);

    // Scrolling through the table a page at a time, each step painted.
    QScrollBar *bar = w->quickSendTable->verticalScrollBar();
    QElapsedTimer scrolling;
    scrolling.start();
    int steps = 0;
    // The stride gives at most 200 steps: a maximum of 99990 moves by 99990 / 200 + 1 = 500, from
    // 0 to 99500. Adding 1 keeps the stride above zero when the maximum is below 200.
    for (int value = 0; value <= bar->maximum() && steps < 2000; value += bar->maximum() / 200 + 1, ++steps) {
        bar->setValue(value);
        QCoreApplication::processEvents();
        // repaint() paints immediately, where update() would only schedule it, so the cost falls
        // within the step.
        w->quickSendTable->viewport()->repaint();
    }
    // The stride can stop short of the end, so jump there before the last row's button is read.
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    std::printf("scrolled in %d steps: %.2f ms a step; the last row's label button reads \"%s\"\n",
                steps, double(scrolling.elapsed()) / std::max(1, steps),
                qPrintable(w->quickSendButton(rows - 1, 0)->text()));
    std::printf("resident after scrolling: %.1f MB, load average %.2f\n", double(residentBytes()) / 1e6,
                loadAverage());

    QElapsedTimer closing;
    closing.start();
    const double cpuAtClose = processCpuSeconds();
    w->close();
    // The clock runs on after this reading, so the "window gone" figure includes the closing
    // sequence as well as the destruction.
    const qint64 closeMs = closing.elapsed();
    delete w;
    QCoreApplication::processEvents();
    std::printf("closing sequence %lld ms, window gone %lld ms after the close (CPU %.0f ms)\n",
                (long long)closeMs, (long long)closing.elapsed(), (processCpuSeconds() - cpuAtClose) * 1000);
    std::fflush(stdout);
    return 0;
}
