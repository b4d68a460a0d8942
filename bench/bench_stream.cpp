// The receive path under a continuous stream, end to end: random bytes go into a
// pseudo-terminal at a fixed rate, the real window has the slave open in the upper-case
// hexadecimal view, and the figures are taken on the program's side.
//
//   bench_stream [bytes_per_second] [seconds]
//     defaults 400000 (4 000 000 baud / 10) and 60; 11520 and 92160 are the other usual rates
//
// Reports whether the device side kept its rate, the longest stall of the GUI event loop,
// the CPU time of the program's side (the whole process less the writer thread) as a share
// of one core and per MB (10^6 bytes), the growth of resident memory per received byte,
// the time the window spent in each append, and finally whether the saved log holds every
// byte sent, in order.
#include "testsupport.h"

#include "app/constants.h"
#include "app/startup.h"
#include "mainwindow/mainwindow.h"
#include "serial/readerthread.h"
#include "widgets/animationswitchbutton.h"
#include "widgets/combo.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

namespace {

constexpr int TICK_MS = 10;           // period of the GUI liveness timer
constexpr int WRITE_STEP_US = 1000;   // the writer's pacing step
constexpr int QUIET_GIVE_UP_MS = 5000; // after the writer ends, this long without a chunk = lost

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double processCpuSeconds()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    auto sec = [](const timeval &tv) { return double(tv.tv_sec) + double(tv.tv_usec) * 1e-6; };
    return sec(ru.ru_utime) + sec(ru.ru_stime);
}

long residentBytes()
{
    long size = 0, resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &size, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

double loadAverage()
{
    double avg[1] = {0};
    return getloadavg(avg, 1) == 1 ? avg[0] : -1;
}

// The device: writes `data` into the master at `rate` bytes a second for `seconds`,
// a little every step, and stops at the deadline whether or not it kept up.
struct Writer {
    int master = -1;
    const std::vector<char> *data = nullptr;
    double rate = 0;
    double seconds = 0;

    std::atomic<size_t> sent{0};
    std::atomic<bool> done{false};
    double elapsed = 0;
    double cpu = 0;
    size_t maxBacklog = 0;   // bytes due but not yet taken by the pty, at worst

    void run()
    {
        const double cpuStart = threadCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        const size_t total = data->size();
        size_t out = 0;
        for (long step = 1;; ++step) {
            const auto now = std::chrono::steady_clock::now();
            const double t = std::chrono::duration<double>(now - start).count();
            const bool last = t >= seconds;
            const size_t due = last ? total : std::min(total, size_t(rate * t));
            while (out < due) {
                const ssize_t n = ::write(master, data->data() + out, due - out);
                if (n > 0) {
                    out += size_t(n);
                    continue;
                }
                if (n < 0 && errno != EAGAIN && errno != EINTR)
                    break;
                // The pty is full: wait for room, but not past the next step; the last
                // step waits a little longer so that a momentary full pty at the deadline
                // does not cut the stream short.
                pollfd p{master, POLLOUT, 0};
                ::poll(&p, 1, 1);
                const auto patience = last ? std::chrono::microseconds(1000000)
                                           : std::chrono::microseconds(WRITE_STEP_US);
                if (std::chrono::steady_clock::now() - now > patience)
                    break;
            }
            maxBacklog = std::max(maxBacklog, due - out);
            sent.store(out);
            if (last || out == total)
                break;
            std::this_thread::sleep_until(start + std::chrono::microseconds(step * WRITE_STEP_US));
        }
        elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu = threadCpuSeconds() - cpuStart;
        done.store(true);
    }
};

// The program's own application object, timing every queued call delivered to the window:
// those are the receive worker's chunks, so this is the time of each append.
class TimingApplication : public Application {
public:
    using Application::Application;

    struct Append {
        qint64 ns;
        int documentChars;   // size of the pane before the append
        int addedChars;      // what the append added
    };

    MainWindow *window = nullptr;
    bool recording = false;
    std::vector<Append> appends;
    qint64 paintNs = 0;   // repainting the window, which follows the appends
    int paints = 0;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (recording && receiver == window && event->type() == QEvent::UpdateRequest) {
            QElapsedTimer t;
            t.start();
            const bool result = Application::notify(receiver, event);
            paintNs += t.nsecsElapsed();
            ++paints;
            return result;
        }
        if (!recording || receiver != window || event->type() != QEvent::MetaCall)
            return Application::notify(receiver, event);
        const int before = window->txtEdtOutput->document()->characterCount();
        QElapsedTimer t;
        t.start();
        const bool result = Application::notify(receiver, event);
        const qint64 ns = t.nsecsElapsed();
        appends.push_back({ns, before, window->txtEdtOutput->document()->characterCount() - before});
        return result;
    }
};

double ms(qint64 ns) { return double(ns) / 1e6; }

void reportAppends(const std::vector<TimingApplication::Append> &appends, double wallSeconds)
{
    if (appends.empty())
        return;
    std::vector<qint64> sorted;
    qint64 sum = 0;
    for (const auto &a : appends) {
        sorted.push_back(a.ns);
        sum += a.ns;
    }
    std::sort(sorted.begin(), sorted.end());
    auto pct = [&](double p) { return sorted[std::min(sorted.size() - 1, size_t(p * double(sorted.size())))]; };
    std::printf("appends (onReceive, timed around the queued call):\n");
    std::printf("  count %zu, mean %.2f ms, median %.2f ms, 99%% %.2f ms, max %.2f ms,"
                " total %.1f %% of the run\n",
                appends.size(), ms(sum) / double(appends.size()), ms(pct(0.5)), ms(pct(0.99)),
                ms(sorted.back()), 100.0 * ms(sum) / 1000.0 / wallSeconds);
    // The cost as the pane grows, per character added, so that chunk sizes do not blur it.
    const size_t parts = std::min<size_t>(5, appends.size());
    std::printf("  by fifth of the run, pane size at its start: mean per append, per char added\n   ");
    for (size_t p = 0; p < parts; ++p) {
        const size_t from = appends.size() * p / parts, to = appends.size() * (p + 1) / parts;
        qint64 s = 0, chars = 0;
        for (size_t i = from; i < to; ++i) {
            s += appends[i].ns;
            chars += appends[i].addedChars;
        }
        std::printf(" %.1f Mchar: %.2f ms, %.0f ns;", double(appends[from].documentChars) / 1e6,
                    ms(s) / double(to - from), chars ? double(s) / double(chars) : 0.0);
    }
    std::printf("\n");
}

// Upper-case hexadecimal digits only, as the view writes them.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The saved log: an empty first line, then one line of "XX " pairs a chunk.
QByteArray parseLog(const QByteArray &log, int *lines, QString *problem)
{
    QByteArray bytes;
    bytes.reserve(log.size() / 3 + 1);
    *lines = 0;
    const QList<QByteArray> all = log.split('\n');
    if (all.isEmpty() || !all.first().isEmpty())
        *problem = QStringLiteral("the log does not begin with a line feed");
    for (int i = 1; i < all.size(); ++i) {
        const QByteArray &line = all[i];
        ++*lines;
        if (line.size() % 3 != 0) {
            *problem = QStringLiteral("line %1 is not a whole number of \"XX \" pairs").arg(i + 1);
            break;
        }
        for (int j = 0; j < line.size(); j += 3) {
            const int high = hexDigit(line[j]), low = hexDigit(line[j + 1]);
            if (high < 0 || low < 0 || line[j + 2] != ' ') {
                *problem = QStringLiteral("line %1, column %2: not a hex pair").arg(i + 1).arg(j + 1);
                return bytes;
            }
            bytes.append(char(high << 4 | low));
        }
    }
    return bytes;
}

} // namespace

int main(int argc, char **argv)
{
    testsupport::prepareEnvironment();
    registerNerolithResources();
    TimingApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);

    const QStringList args = app.arguments();
    const double rate = args.size() > 1 ? args[1].toDouble() : 400000;
    const double seconds = args.size() > 2 ? args[2].toDouble() : 60;
    if (rate <= 0 || seconds <= 0) {
        std::fprintf(stderr, "usage: %s [bytes_per_second] [seconds]\n", argv[0]);
        return 2;
    }
    const size_t total = size_t(rate * seconds);
    std::printf("receive stream: %.0f bytes/s (%.0f baud) for %.0f s, %zu bytes, load average %.2f\n",
                rate, rate * 10, seconds, total, loadAverage());

    MainWindow w;
    app.window = &w;
    w.show();
    if (!QTest::qWaitForWindowExposed(&w)) {
        std::fprintf(stderr, "the window was not shown\n");
        return 1;
    }
    if (!w.actionHEX_UPPERCASE->isChecked()) {
        std::fprintf(stderr, "the view is not HEX(UPPERCASE)\n");
        return 1;
    }

    testsupport::Pty pty;
    w.cmbBaudRate->setCurrentText(QString::number(qint64(rate * 10)));
    w.cmbPort->setCurrentText(pty.slavePath);
    QTest::mouseClick(w.asbtnOpen, Qt::LeftButton);
    if (!w.serialport.isOpen()) {
        std::fprintf(stderr, "the window did not open %s\n", qPrintable(pty.slavePath));
        return 1;
    }
    std::printf("window: %s, %dx%d, output pane viewport %dx%d\n", qPrintable(w.windowTitle()),
                w.width(), w.height(), w.txtEdtOutput->viewport()->width(),
                w.txtEdtOutput->viewport()->height());

    // Everything the measurement itself needs is in memory before the baseline.
    std::vector<char> data(total);
    std::mt19937_64 random(20240601);
    for (size_t i = 0; i < total; i += 8) {
        const std::uint64_t v = random();
        for (size_t k = 0; k < 8 && i + k < total; ++k)
            data[i + k] = char(v >> (8 * k));
    }
    app.appends.reserve(size_t(seconds * 40) + 1000);

    // What reached the window, counted on the GUI thread after each append.
    QObject counter;
    size_t shown = 0, chunks = 0, biggestChunk = 0;
    QElapsedTimer sinceChunk;
    sinceChunk.start();
    QObject::connect(w.readerThread, &ReaderThread::read, &counter, [&](const QString &text) {
        const size_t bytes = size_t(text.size()) / 3;
        shown += bytes;
        ++chunks;
        biggestChunk = std::max(biggestChunk, bytes);
        sinceChunk.restart();
    });

    QTest::qWait(500);   // let the window settle after opening

    // The GUI loop's liveness: a 10 ms timer whose late firing is a stall.
    QElapsedTimer sinceTick;
    qint64 maxGapNs = 0;
    double maxGapCpuMs = 0;   // what the GUI thread itself ran during that gap
    double cpuAtTick = threadCpuSeconds();
    int stallsOver100 = 0;
    long peakResident = residentBytes();
    int ticks = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(TICK_MS);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 gap = sinceTick.nsecsElapsed();
        sinceTick.restart();
        const double cpuNow = threadCpuSeconds();
        if (gap > maxGapNs) {
            maxGapNs = gap;
            maxGapCpuMs = (cpuNow - cpuAtTick) * 1000.0;
        }
        cpuAtTick = cpuNow;
        if (gap > (100 + TICK_MS) * 1000000LL)
            ++stallsOver100;
        if (++ticks % 10 == 0)
            peakResident = std::max(peakResident, residentBytes());
    });

    Writer writer;
    writer.master = pty.master;
    writer.data = &data;
    writer.rate = rate;
    writer.seconds = seconds;

    const long residentStart = residentBytes();
    const double cpuStart = processCpuSeconds();
    const double guiCpuStart = threadCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    app.recording = true;
    sinceTick.start();
    cpuAtTick = threadCpuSeconds();
    tick.start();
    std::thread device(&Writer::run, &writer);

    // Run the window until every byte sent is shown, or the stream has gone quiet.
    QEventLoop loop;
    bool lost = false;
    QTimer watch;
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!writer.done.load())
            return;
        if (shown >= writer.sent.load())
            loop.quit();
        else if (sinceChunk.elapsed() > QUIET_GIVE_UP_MS) {
            lost = true;
            loop.quit();
        }
    });
    watch.start();
    loop.exec();
    watch.stop();

    const double wallSeconds = double(wall.nsecsElapsed()) * 1e-9;
    const double guiCpu = threadCpuSeconds() - guiCpuStart;
    const double processCpu = processCpuSeconds() - cpuStart;
    tick.stop();
    app.recording = false;
    device.join();
    const long residentEnd = residentBytes();
    peakResident = std::max(peakResident, residentEnd);

    const size_t sent = writer.sent.load();
    const double programCpu = processCpu - writer.cpu;
    const double mb = double(shown) / 1e6;
    const double maxStallMs = std::max(0.0, ms(maxGapNs) - TICK_MS);
    const double growthPerByte = shown ? double(residentEnd - residentStart) / double(shown) : 0;

    std::printf("writer: %zu of %zu bytes in %.2f s = %.0f bytes/s (%.1f %% of the rate),"
                " worst backlog %zu bytes, writer CPU %.2f s\n",
                sent, total, writer.elapsed, double(sent) / writer.elapsed,
                100.0 * double(sent) / writer.elapsed / rate, writer.maxBacklog, writer.cpu);
    std::printf("received: %zu bytes in %zu chunks (largest %zu bytes), %.2f s of wall time\n",
                shown, chunks, biggestChunk, wallSeconds);
    std::printf("GUI loop: longest stall %.1f ms (10 ms timer, largest gap less 10 ms),"
                " %d stalls over 100 ms; the GUI thread ran %.1f ms of that gap\n",
                maxStallMs, stallsOver100, maxGapCpuMs);
    std::printf("CPU, program side: %.2f s = %.1f %% of one core, %.1f ms/MB"
                " (GUI thread %.2f s, other threads %.2f s)\n",
                programCpu, 100.0 * programCpu / wallSeconds, mb > 0 ? programCpu * 1000.0 / mb : 0.0,
                guiCpu, programCpu - guiCpu);
    std::printf("resident memory: %.1f MB -> %.1f MB (peak %.1f MB), growth %.2f bytes per received byte\n",
                double(residentStart) / 1e6, double(residentEnd) / 1e6, double(peakResident) / 1e6,
                growthPerByte);
    reportAppends(app.appends, wallSeconds);
    std::printf("repaints of the window: %d, %.1f ms in all, %.2f ms each\n", app.paints,
                ms(app.paintNs), app.paints ? ms(app.paintNs) / app.paints : 0.0);
    std::printf("load average after the run: %.2f\n", loadAverage());

    // The last chunk has reached the pane: close as a user would, save the log, compare.
    QTest::mouseClick(w.asbtnOpen, Qt::LeftButton);
    const QString logPath = testsupport::temporaryHome() + QStringLiteral("/stream.log");
    QElapsedTimer saving;
    saving.start();
    w.saveLog(logPath);
    const qint64 saveMs = saving.elapsed();
    QFile file(logPath);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "the log was not saved\n");
        return 1;
    }
    int lines = 0;
    QString problem;
    const QByteArray back = parseLog(file.readAll(), &lines, &problem);
    const QByteArray expected(data.data(), int(sent));
    int mismatch = -1;
    const int common = int(std::min(back.size(), expected.size()));
    for (int i = 0; i < common && mismatch < 0; ++i)
        if (back[i] != expected[i])
            mismatch = i;
    if (mismatch < 0 && back.size() != expected.size())
        mismatch = common;

    std::printf("saved log: %lld bytes in %lld ms, %d lines, %d bytes parsed back\n",
                (long long)file.size(), (long long)saveMs, lines, int(back.size()));
    const bool intact = problem.isEmpty() && mismatch < 0 && !lost;
    if (intact) {
        std::printf("compare: every byte sent is in the log, in order\n");
    } else {
        if (!problem.isEmpty())
            std::printf("compare: %s\n", qPrintable(problem));
        if (mismatch >= 0)
            std::printf("compare: first difference at byte %d of %d sent (%d in the log)\n",
                        mismatch, int(expected.size()), int(back.size()));
        if (lost)
            std::printf("compare: %zu bytes never reached the pane\n", sent - shown);
    }

    const bool rateKept = double(sent) / writer.elapsed >= 0.99 * rate;
    std::printf("\ngoals: every byte shown %s; writer kept the rate %s; stall <= 100 ms %s;"
                " CPU <= 25 %% %s; growth <= 12 B/B %s\n",
                intact ? "yes" : "NO", rateKept ? "yes" : "NO", maxStallMs <= 100 ? "yes" : "NO",
                100.0 * programCpu / wallSeconds <= 25 ? "yes" : "NO",
                growthPerByte <= 12 ? "yes" : "NO");
    return intact && rateKept ? 0 : 1;
}
