// The Terminal view under a coloured log, side by side with a peer doing the same job:
// picocom running inside xterm, fed the same bytes at the same rate from a pseudo-terminal
// of its own, in the same run and on the same X display.
//
//   bench_terminal [--piece N] [--alone nerolith|peer] [--view terminal|ascii|plain]
//                  [bytes_per_second] [seconds]
//     defaults 400000 (4 000 000 baud / 10) and 60; pieces of 64 bytes, each written when
//     it is due, as a USB adapter delivers a stream. Without DISPLAY it starts its own Xvfb.
//     --alone feeds only one of the two, to tell what the X server spends on each.
//     --view ascii shows the stream in the text view instead, with colour codes read and
//     text in UTF-8, lines cut at their line feeds (as one reads a log there); --view
//     plain does the same with the text view's defaults (Latin-1, escapes shown), to
//     compare with.
//
// The log is an ESP-IDF style one: lines of five levels in five colours (E red, W yellow,
// I green, D cyan, V magenta), each with its colour code and a reset. Reported every
// minute, by a thread of its own: the CPU share of one core of the program (its process
// less the two writer threads), of picocom and of xterm; the longest stall of the
// program's GUI loop. Then the totals, whether every byte reached the terminal, how long
// the window took to answer a call posted when the stream ended, and the goals.

#include "benchclock.h"
#include "benchdevice.h"
#include "testsupport.h"

#include "formats/textdecoder.h"
#include "formats/viewmode.h"
#include "mainwindow/lineviewcontroller.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/startup.h"
#include "mainwindow/terminalcontroller.h"
#include "mainwindow/textviewcontroller.h"
#include "pane/linestore.h"
#include "serial/readerthread.h"
#include "session/portsession.h"
#include "widgets/outputview.h"
#include "widgets/terminalview.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <functional>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QActionGroup>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <qtermwidget.h>

extern char **environ;

namespace {

constexpr int TICK_MS = 10;

using Clock = std::chrono::steady_clock;

qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// An ESP-IDF style log of `size` bytes: "<colour>L (ms) tag: text<reset>\r\n".
std::vector<char> colouredLog(size_t size)
{
    static const char *const levels[] = {"\x1b[0;31mE", "\x1b[0;33mW", "\x1b[0;32mI",
                                         "\x1b[0;36mD", "\x1b[0;35mV"};
    static const char *const tags[] = {"wifi", "boot", "sensor", "mqtt_client", "esp_netif", "nvs"};
    static const char *const words[] = {"connected", "to", "ap", "retry", "in", "ms", "read",
                                        "value", "timeout", "handshake", "ok", "queue", "free",
                                        "heap", "bytes", "rssi", "dBm", "state", "idle"};
    std::mt19937 random(42);
    std::vector<char> log;
    log.reserve(size + 256);
    unsigned long ms = 0;
    while (log.size() < size) {
        ms += random() % 50;
        std::string line = levels[random() % 5];
        line += " (" + std::to_string(ms) + ") " + tags[random() % 6] + ":";
        const int count = 4 + int(random() % 14);
        for (int i = 0; i < count; ++i)
            line += std::string(" ") + words[random() % 19];
        line += "\x1b[0m\r\n";
        log.insert(log.end(), line.begin(), line.end());
    }
    log.resize(size);
    return log;
}

// The CPU time of another process so far, from /proc/<pid>/stat; -1 when it is gone.
double processCpu(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

pid_t spawn(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    return pid;
}

// Starts an X server of its own on a free display and points DISPLAY at it.
pid_t startXvfb()
{
    for (int n = 120; n < 200; ++n) {
        if (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) ||
            QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
            continue;
        const std::string display = ":" + std::to_string(n);
        const pid_t pid = spawn({"Xvfb", display, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"});
        for (int i = 0; i < 100 && !QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        setenv("DISPLAY", display.c_str(), 1);
        return pid;
    }
    return -1;
}

struct Figures {
    double ours = 0, picocom = 0, xterm = 0;   // CPU shares of one core, %
    double stallMs = 0;
};

} // namespace

int main(int argc, char **argv)
{
    pid_t xvfb = -1;
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        xvfb = startXvfb();
    // On the X display, as xterm is: the same costs of drawing for both.
    qputenv("QT_QPA_PLATFORM", "xcb");
    testsupport::prepareEnvironment();
    registerNerolithResources();
    Application app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);

    QStringList args = app.arguments();
    size_t piece = 64;
    if (const int at = args.indexOf(QStringLiteral("--piece")); at > 0 && at + 1 < args.size()) {
        piece = size_t(std::max(1, args[at + 1].toInt()));
        args.removeAt(at + 1);
        args.removeAt(at);
    }
    QString alone;
    if (const int at = args.indexOf(QStringLiteral("--alone")); at > 0 && at + 1 < args.size()) {
        alone = args[at + 1];
        args.removeAt(at + 1);
        args.removeAt(at);
    }
    bool ascii = false, colours = false;
    if (const int at = args.indexOf(QStringLiteral("--view")); at > 0 && at + 1 < args.size()) {
        colours = args[at + 1] == QLatin1String("ascii");
        ascii = colours || args[at + 1] == QLatin1String("plain");
        args.removeAt(at + 1);
        args.removeAt(at);
    }
    const bool feedOurs = alone != QLatin1String("peer"), feedPeer = alone != QLatin1String("nerolith");
    const double rate = args.size() > 1 ? args[1].toDouble() : 400000;
    const double seconds = args.size() > 2 ? args[2].toDouble() : 60;
    const std::vector<char> data = colouredLog(size_t(rate * seconds));
    std::printf("bench_terminal: %.0f bytes/s for %.0f s in %zu-byte pieces, %zu bytes of coloured "
                "log, display %s, load %.2f, Nerolith's %s\n",
                rate, seconds, piece, data.size(), qgetenv("DISPLAY").constData(), loadAverage(),
                !ascii    ? "Terminal view"
                : colours ? "text view with colour codes in UTF-8, New Line At Line Feed"
                          : "text view in Latin-1 without colour codes, New Line At Line Feed");

    testsupport::Pty ours, peer;
    MainWindow w;
    w.resize(1000, 700);
    w.move(0, 0);
    w.show();
    w.cmbBaudRate->setCurrentText(QStringLiteral("4000000"));
    if (!testsupport::openPortOn(w, ours)) {
        std::fprintf(stderr, "the window did not open %s\n", qPrintable(ours.slavePath));
        return 1;
    }
    w.terminalController->actionTerminal->trigger();
    TerminalView *view = w.terminalController->terminalView;
    std::printf("window %dx%d, terminal %d columns x %d lines\n", w.width(), w.height(),
                view->terminal()->screenColumnsCount(), view->terminal()->screenLinesCount());
    if (ascii) {
        // The peer's xterm keeps the terminal's size.
        w.actionAscii->trigger();
        w.textViewController->actionColour_Codes->setChecked(colours);
        (colours ? w.textViewController->actionUtf8 : w.textViewController->actionLatin1)->trigger();
        w.lineViewController->actionLine_Feed->trigger();
    }

    // The peer: picocom in an xterm about the terminal's size, reading the other pty.
    const QString pidFile = testsupport::temporaryHome() + QStringLiteral("/picocom.pid");
    const std::string size = std::to_string(view->terminal()->screenColumnsCount()) + "x" +
                             std::to_string(view->terminal()->screenLinesCount());
    const pid_t xterm = spawn({"xterm", "-geometry", size + "+1000+0", "-e", "sh", "-c",
                               "echo $$ > " + pidFile.toStdString() +
                                   " && exec picocom -q --nolock -b 4000000 " +
                                   peer.slavePath.toStdString()});
    QElapsedTimer waited;
    waited.start();
    while (!QFile::exists(pidFile) && waited.elapsed() < 10000)
        QTest::qWait(50);
    QTest::qWait(1500);   // picocom has opened its port and set it raw
    const pid_t picocom = QString::fromLatin1(testsupport::readFile(pidFile)).trimmed().toInt();
    if (xterm <= 0 || picocom <= 0 || processCpu(picocom) < 0) {
        std::fprintf(stderr, "xterm with picocom did not start\n");
        return 1;
    }

    std::atomic<qint64> shown{0};
    QObject::connect(w._session, &PortSession::receivedTerminal,
                     [&](const QByteArray &bytes) { shown += bytes.size(); });
    // The text view's pieces leave their line ends out: the bytes are counted as they come.
    QObject counting;
    if (ascii) {
        w._session->wantBytes(&counting, true);
        QObject::connect(w._session, &PortSession::receivedBytes,
                         [&](const QByteArray &bytes) { shown += bytes.size(); });
    }
    const auto pending = [&] { return ascii ? 0 : view->pendingBytes(); };

    // The GUI loop's liveness: a 10 ms timer whose late firing is a stall.
    std::atomic<qint64> lastTickNs{steadyNs()};
    std::atomic<qint64> minuteGapNs{0};
    qint64 worstGapNs = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(TICK_MS);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = steadyNs();
        const qint64 gap = now - lastTickNs.exchange(now);
        if (gap > minuteGapNs.load())
            minuteGapNs.store(gap);
        worstGapNs = std::max(worstGapNs, gap);
    });

    Writer toOurs, toPeer;
    toOurs.master = ours.master;
    toPeer.master = peer.master;
    const std::vector<char> nothing;
    toOurs.data = feedOurs ? &data : &nothing;
    toPeer.data = feedPeer ? &data : &nothing;
    for (Writer *writer : {&toOurs, &toPeer}) {
        writer->rate = rate;
        writer->piece = piece;
        // Every byte goes out, however far behind its reader falls, unless it stops taking
        // them altogether.
        writer->seconds = 2 * double(writer->data->size()) / rate + 30;
    }

    // Every minute: the CPU shares since the last one and the longest stall.
    std::vector<Figures> minutes;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    const double ourStart = processCpuSeconds(), picocomStart = processCpu(picocom),
                 xtermStart = processCpu(xterm), xvfbStart = processCpu(xvfb);
    const auto wallStart = Clock::now();
    std::thread sampler([&] {
        double lastOurs = ourStart, lastPicocom = picocomStart, lastXterm = xtermStart, lastWriters = 0;
        auto from = wallStart;
        for (int n = 1;; ++n) {
            std::unique_lock<std::mutex> lock(mutex);
            wake.wait_until(lock, wallStart + std::chrono::seconds(60 * n), [&] { return stopping; });
            const bool last = stopping;
            lock.unlock();
            const auto to = Clock::now();
            const double span = std::chrono::duration<double>(to - from).count();
            if (span < 1) {
                if (last)
                    return;
                continue;
            }
            const double writers = toOurs.cpuSoFar() + toPeer.cpuSoFar();
            const double oursNow = processCpuSeconds(), picocomNow = processCpu(picocom),
                         xtermNow = processCpu(xterm);
            const qint64 open = steadyNs() - lastTickNs.load();
            Figures f;
            f.ours = 100 * ((oursNow - lastOurs) - (writers - lastWriters)) / span;
            f.picocom = 100 * (picocomNow - lastPicocom) / span;
            f.xterm = 100 * (xtermNow - lastXterm) / span;
            f.stallMs = std::max(0.0, double(std::max(minuteGapNs.exchange(0), open)) / 1e6 - TICK_MS);
            std::printf("minute %3.0f-%3.0f s: Nerolith %5.1f %%, picocom %5.1f %% + xterm %5.1f %% = "
                        "%5.1f %%; Nerolith's longest stall %6.1f ms; load %.2f\n",
                        std::chrono::duration<double>(from - wallStart).count(),
                        std::chrono::duration<double>(to - wallStart).count(), f.ours, f.picocom,
                        f.xterm, f.picocom + f.xterm, f.stallMs, loadAverage());
            std::fflush(stdout);
            minutes.push_back(f);
            lastOurs = oursNow;
            lastPicocom = picocomNow;
            lastXterm = xtermNow;
            lastWriters = writers;
            from = to;
            if (last)
                return;
        }
    });

    tick.start();
    std::thread oursDevice(&Writer::run, &toOurs);
    std::thread peerDevice(&Writer::run, &toPeer);

    // At the moment the stream ends its writer posts a call to the window's thread; how
    // long it waits is how long a user's click would have waited then.
    QObject answering;
    std::atomic<qint64> endNs{0};
    qint64 answerNs = -1;
    toOurs.onDone = [&] {
        endNs.store(steadyNs());
        QMetaObject::invokeMethod(&answering, [&] { answerNs = steadyNs() - endNs.load(); },
                                  Qt::QueuedConnection);
    };

    // Until every byte sent has reached the terminal and the peer's writer is done.
    QEventLoop loop;
    QTimer watch;
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const bool ourDone = toOurs.done.load() && size_t(shown.load()) >= toOurs.sent.load() &&
                             pending() == 0;
        if ((ourDone && toPeer.done.load()) || (endNs.load() && steadyNs() - endNs.load() > 30'000'000'000LL))
            loop.quit();
    });
    watch.start();
    loop.exec();
    if (answerNs < 0)   // the posted call is only now being delivered
        QCoreApplication::sendPostedEvents(&answering, QEvent::MetaCall);
    oursDevice.join();
    peerDevice.join();
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    sampler.join();
    tick.stop();

    const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
    const double oursCpu = processCpuSeconds() - ourStart - toOurs.cpu - toPeer.cpu;
    const double picocomCpu = processCpu(picocom) - picocomStart;
    const double xtermCpu = processCpu(xterm) - xtermStart;
    // And the emulator has read it all: its screen ends with the log's last line.
    TextDecoder::Options plain;
    plain.encoding = TextEncoding::Utf8;
    plain.escapes = false;
    plain.colourCodes = true;
    plain.logText = true;
    const QStringList logLines =
        TextDecoder(plain).decode(data.data(), data.size()).text.split(QLatin1Char('\n'));
    const QString lastLine = logLines.last().isEmpty() ? logLines.value(logLines.size() - 2) : logLines.last();
    const auto lastShownNow = [&] {
        const QString text = ascii ? w.txtEdtOutput->text() : view->text();
        // Without colour codes the text view shows the escapes too.
        const QString line = ascii && !colours ? QString::fromLatin1(data.data() + data.size() - 40, 40)
                                               : lastLine.simplified().right(40);
        return text.simplified().endsWith(line.simplified());
    };
    QElapsedTimer reading;
    reading.start();
    while (!lastShownNow() && reading.elapsed() < 5000)
        QTest::qWait(50);
    bool lastShown = lastShownNow();
    if (colours) {
        // And in the log's colours.
        OutputView *pane = w.txtEdtOutput;
        bool coloured = false;
        for (int line = std::max(0, pane->lineCount() - 20); line < pane->lineCount(); ++line)
            for (const ColorRun &run : pane->lineColors(line))
                coloured = coloured || run.color != LineStore::BLACK;
        std::printf("the text view's last lines are in colour: %s\n", coloured ? "yes" : "NO");
        lastShown = lastShown && coloured;
    }
    const bool whole = size_t(shown.load()) == toOurs.data->size() && pending() == 0 &&
                       (lastShown || !feedOurs);
    std::printf("writers: to Nerolith %zu of %zu bytes at %.0f bytes/s (worst backlog %zu), to picocom "
                "%zu at %.0f bytes/s (worst backlog %zu)\n",
                toOurs.sent.load(), toOurs.data->size(), double(toOurs.sent.load()) / toOurs.elapsed,
                toOurs.maxBacklog, toPeer.sent.load(), double(toPeer.sent.load()) / toPeer.elapsed,
                toPeer.maxBacklog);
    std::printf("CPU over %.1f s of wall time: Nerolith %.1f %% of one core (%.2f s); picocom %.1f %% + "
                "xterm %.1f %% = %.1f %%\n",
                wall, 100 * oursCpu / wall, oursCpu, 100 * picocomCpu / wall, 100 * xtermCpu / wall,
                100 * (picocomCpu + xtermCpu) / wall);
    std::printf("Nerolith's GUI loop: longest stall %.1f ms; answer at the end of the stream %.1f ms\n",
                std::max(0.0, double(worstGapNs) / 1e6 - TICK_MS), double(answerNs) / 1e6);
    std::printf("every byte reached the terminal: %s (%lld of %zu), its screen ends with the log's "
                "last line: %s\n",
                whole ? "yes" : "NO", (long long)shown.load(), toOurs.data->size(), lastShown ? "yes" : "NO");
    if (xvfb > 0)
        std::printf("the X server, drawing for both: %.1f %% of one core\n",
                    100 * (processCpu(xvfb) - xvfbStart) / wall);
    bool cpuKept = true, stallKept = true;
    for (const Figures &f : minutes) {
        cpuKept = cpuKept && f.ours <= f.picocom + f.xterm;
        stallKept = stallKept && f.stallMs <= 100;
    }
    const bool answered = answerNs >= 0 && answerNs <= 100'000'000;
    std::printf("\ngoals: CPU no more than picocom and xterm together in every minute %s; stall <= 100 ms "
                "in every minute %s; answer at the end <= 100 ms %s; every byte shown %s\n",
                cpuKept ? "yes" : "NO", stallKept ? "yes" : "NO", answered ? "yes" : "NO",
                whole ? "yes" : "NO");
    std::printf("load average after the run: %.2f\n", loadAverage());
    std::fflush(stdout);

    kill(xterm, SIGTERM);
    waitpid(xterm, nullptr, 0);
    if (xvfb > 0) {
        kill(xvfb, SIGTERM);
        waitpid(xvfb, nullptr, 0);
    }
    return cpuKept && stallKept && answered && whole ? 0 : 1;
}
