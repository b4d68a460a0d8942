// A long file send from the quick-send table, end to end: the real window writes a file
// to the slave of a pseudo-terminal whose master side reads at a fixed rate, as a device
// on a slow line would, and the GUI event loop is watched throughout.
//
//   bench_send [bytes] [bytes_per_second]
//     defaults 1000000 and 11520 (115 200 baud / 10); about 87 s
//
// Reports the longest stall of the GUI event loop during the send (goal: under 50 ms) and
// how much of it the GUI thread itself ran (on a loaded machine the rest is preemption),
// how often the status bar showed progress, the "bytes sent" count and the bytes the
// device read, and whether they match the file.
#include "benchclock.h"
#include "testsupport.h"

#include "mainwindow/startup.h"
#include "mainwindow/mainwindow.h"
#include "widgets/animationswitchbutton.h"
#include "widgets/combo.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>

namespace {

constexpr int TICK_MS = 10;   // period of the GUI liveness timer

// The device: reads the master at `rate` bytes a second, a little every 10 ms, until
// `expected` bytes came or it is told to stop.
struct Device {
    int master = -1;
    double rate = 0;
    size_t expected = 0;
    QByteArray received;
    std::atomic<bool> stop{false};
    std::atomic<size_t> got{0};

    void run()
    {
        const auto start = std::chrono::steady_clock::now();
        char buffer[65536];
        for (long step = 1; !stop.load() && size_t(received.size()) < expected; ++step) {
            const double t =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            size_t due = std::min(expected, size_t(rate * t));
            while (size_t(received.size()) < due) {
                const size_t want = std::min(due - size_t(received.size()), sizeof buffer);
                const ssize_t n = ::read(master, buffer, want);
                if (n <= 0)
                    break;   // nothing there yet: the program is behind, not the device
                received.append(buffer, int(n));
            }
            got.store(size_t(received.size()));
            std::this_thread::sleep_until(start + std::chrono::milliseconds(step * 10));
        }
    }
};

} // namespace

int main(int argc, char **argv)
{
    testsupport::prepareEnvironment();
    registerNerolithResources();
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);

    const QStringList args = app.arguments();
    const int size = args.size() > 1 ? args[1].toInt() : 1000000;
    const double rate = args.size() > 2 ? args[2].toDouble() : 11520;
    if (size <= 0 || rate <= 0) {
        std::fprintf(stderr, "usage: %s [bytes] [bytes_per_second]\n", argv[0]);
        return 2;
    }
    std::printf("file send: %d bytes to a device reading %.0f bytes/s (%.0f baud), about %.0f s;"
                " load average %.2f\n", size, rate, rate * 10, size / rate, loadAverage());

    const QByteArray content = testsupport::randomBytes(size, 11520);
    const QString path = testsupport::temporaryHome() + QStringLiteral("/firmware.bin");
    testsupport::writeFile(path, content);

    MainWindow w;
    w.show();
    if (!QTest::qWaitForWindowExposed(&w)) {
        std::fprintf(stderr, "the window was not shown\n");
        return 1;
    }
    testsupport::Pty pty;
    w.cmbBaudRate->setCurrentText(QString::number(qRound(rate * 10)));
    if (!testsupport::openPortOn(w, pty)) {
        std::fprintf(stderr, "the port did not open\n");
        return 1;
    }
    w.initQuickSendButton(0, QStringLiteral("fw"), QStringLiteral("BF"), path);
    auto *label = qobject_cast<QToolButton *>(w.quickSendTable->cellWidget(0, 0));
    QTest::qWait(300);   // let the window settle after opening

    // The GUI loop's liveness: a 10 ms timer whose late firing is a stall.
    QElapsedTimer sinceTick;
    qint64 maxGapNs = 0;
    double maxGapCpuMs = 0;   // what the GUI thread itself ran during that gap
    double maxBusyMs = 0;     // the most the GUI thread ran between two firings: its own stall
    double cpuAtTick = threadCpuSeconds();
    int stallsOver50 = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(TICK_MS);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 gap = sinceTick.nsecsElapsed();
        sinceTick.restart();
        const double cpuNow = threadCpuSeconds();
        maxBusyMs = std::max(maxBusyMs, (cpuNow - cpuAtTick) * 1000.0);
        if (gap > maxGapNs) {
            maxGapNs = gap;
            maxGapCpuMs = (cpuNow - cpuAtTick) * 1000.0;
        }
        cpuAtTick = cpuNow;
        if (gap > (50 + TICK_MS) * 1000000LL)
            ++stallsOver50;
    });

    // The progress the user sees: how many different texts the status bar showed.
    int progressTexts = 0;
    QString lastProgress;
    QObject::connect(w.statusbar, &QStatusBar::messageChanged, [&](const QString &text) {
        if (text.startsWith(QStringLiteral("Sending: "))) {
            ++progressTexts;
            lastProgress = text;
        }
    });

    Device device;
    device.master = pty.master;
    device.rate = rate;
    device.expected = size_t(size);

    QElapsedTimer wall;
    wall.start();
    sinceTick.start();
    cpuAtTick = threadCpuSeconds();
    const double guiCpuStart = cpuAtTick;
    tick.start();
    std::thread reader(&Device::run, &device);
    const double cpuBeforeClick = threadCpuSeconds();
    label->click();
    const qint64 clickMs = wall.elapsed();
    const double clickCpuMs = (threadCpuSeconds() - cpuBeforeClick) * 1000.0;

    // Run the window until the send has been reported, or the device has read nothing
    // new for 10 s.
    QEventLoop loop;
    size_t lastGot = 0;
    QElapsedTimer quiet;
    quiet.start();
    QTimer watch;
    watch.setInterval(100);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (w.txtEdtOutput->toPlainText().endsWith(QStringLiteral(" bytes sent"))) {
            loop.quit();
            return;
        }
        if (device.got.load() != lastGot) {
            lastGot = device.got.load();
            quiet.restart();
        } else if (quiet.elapsed() > 10000) {
            loop.quit();
        }
    });
    watch.start();
    loop.exec();
    watch.stop();
    tick.stop();
    const double seconds = double(wall.elapsed()) / 1000.0;
    const double guiCpu = threadCpuSeconds() - guiCpuStart;
    // The last bytes the port took are still in the pseudo-terminal: let the device read
    // them at its pace.
    for (int i = 0; i < 100 && device.got.load() < size_t(size); ++i)
        QTest::qWait(50);
    device.stop.store(true);
    reader.join();

    const QString last = w.txtEdtOutput->toPlainText().section('\n', -1);
    const long count = last.endsWith(QStringLiteral(" bytes sent")) ? last.section(' ', 0, 0).toLong() : -1;
    const bool intact = device.received == content.left(device.received.size());
    const double maxStallMs = std::max(0.0, double(maxGapNs) / 1e6 - TICK_MS);

    std::printf("the click returned after %lld ms (%.1f ms of GUI-thread CPU: reading the file,"
                " queueing it); the \"bytes sent\" line came after %.1f s\n",
                (long long)clickMs, clickCpuMs, seconds);
    std::printf("GUI loop: longest stall %.1f ms (10 ms timer, largest gap less 10 ms),"
                " %d stalls over 50 ms; the GUI thread ran %.1f ms of that gap, %.2f s in all\n",
                maxStallMs, stallsOver50, maxGapCpuMs, guiCpu);
    std::printf("GUI thread's own work between two timer firings: at most %.1f ms"
                " (a longer gap is the thread waiting for a core)\n", maxBusyMs);
    std::printf("status bar: %d progress texts, the last \"%s\"\n", progressTexts,
                qPrintable(lastProgress));
    std::printf("final count: \"%s\"; the device read %d bytes, %s\n", qPrintable(last),
                int(device.received.size()), intact ? "the file's own, in order" : "NOT the file's bytes");
    const bool whole = count == size && device.received.size() == size && intact;
    std::printf("\ngoals: stall < 50 ms %s; count equals the bytes read and the file %s\n",
                maxStallMs < 50 ? "yes" : "NO", whole ? "yes" : "NO");
    QTest::mouseClick(w.asbtnOpen, Qt::LeftButton);
    return whole ? 0 : 1;
}
