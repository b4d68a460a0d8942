// The receive path under a continuous stream, end to end: bytes go into a pseudo-terminal
// at a fixed rate, the real window has the slave open in the chosen view, and the figures
// are taken on the program's side.
//
//   bench_stream [--capture] [--rules N] [--piece N] [--new-line-at MODE] [bytes_per_second]
//                [seconds] [HEX|hex|dump|text|bytes] [drain_limit_seconds]
//     defaults 400000 (4 000 000 baud / 10), 60, HEX and 120; 11520 and 92160 are the
//     other usual rates. The hex views and the Hex Dump get random bytes; the text view
//     gets printable characters without backslashes, so that no chunk is dropped and the
//     log compares; "bytes" is the text view with random bytes but for backslashes and
//     line breaks (control characters, tabs and Latin-1 letters: the costliest to lay out
//     and draw). With --new-line-at lf the text view's stream is lines of 20 to 120
//     characters, each ended by a line feed, which the window shows a pane line each.
//   bench_stream 0 [megabytes] [HEX|hex|text] [drain_limit_seconds]
//     unthrottled: that many MB (default 100) as fast as the pty takes them, like a fast
//     USB device. Before the window opens the port, a plain thread reads the same amount
//     from the same pseudo-terminal into nothing: the bare read rate, to compare the
//     window's received rate with.
//
// Reports for every minute of the run, taken by a thread of its own so that a stalled
// window cannot delay them: the CPU share of one core on the program's side (the whole
// process less the writer thread), the longest stall of the GUI event loop, resident
// memory and its growth per received byte, and the backlog of chunks that the reader has
// emitted and the window has not yet appended. Then the totals, how long the window took
// to answer a call posted at the moment the stream ended, the time of each append, and
// whether the saved log holds every byte sent, in order. A window that has not caught up
// `drain_limit_seconds` after the stream ended is given up on and reported as such.
//
// With --capture the window captures the text shown to a file for the whole run, and the
// file is compared with the saved log at the end: the two must be the same bytes.
//
// With --network rfc2217 (or tcp) the window opens the device through ser2net, started on
// loopback with the pseudo-terminal as its device, instead of the pseudo-terminal itself;
// unthrottled, the same stream straight from the pseudo-terminal comes first in the same
// run, and the rate through the server is given as a share of it. ser2net's own CPU time
// is reported apart.
//
// With --rules N the window has N enabled automatic responses (half of them text, half
// hexadecimal, every tenth a regular expression) that the stream's random bytes almost
// never match: the cost of looking at every byte as it is read.
//
// With --piece N the device writes N bytes at a time, each when it is due at the rate, as
// hardware delivers a stream: 16 bytes as a UART's FIFO fill, 62 as a USB packet. Without
// it, it writes what is due once a millisecond. The receive worker's reads a second and
// its CPU share are reported beside the window's.
#include "benchclock.h"
#include "mainwindow/autoresponsecontroller.h"
#include "benchdevice.h"
#include "mainwindow/capturecontroller.h"
#include "netservers.h"
#include "session/autoresponder.h"
#include "testsupport.h"

#include "mainwindow/startup.h"
#include "formats/hexdump.h"
#include "formats/newline.h"
#include "formats/viewmode.h"
#include "mainwindow/lineviewcontroller.h"
#include "mainwindow/mainwindow.h"
#include "session/portsession.h"
#include "serial/readerthread.h"
#include "serial/serialport.h"
#include "widgets/animationswitchbutton.h"
#include "widgets/combo.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

namespace {

constexpr int TICK_MS = 10;           // period of the GUI liveness timer
constexpr int QUIET_GIVE_UP_MS = 5000; // after the writer ends, this long without a chunk = lost

// The bare read rate of the pseudo-terminal: the slave opened raw and read by a plain
// thread into nothing while `data` is written into the master. Bytes a second, or -1.
double bareReadRate(const testsupport::Pty &pty, const std::vector<char> &data)
{
    const int slave = ::open(pty.slavePath.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    if (slave < 0)
        return -1;
    termios tio{};
    tcgetattr(slave, &tio);
    cfmakeraw(&tio);
    tcsetattr(slave, TCSANOW, &tio);
    std::atomic<size_t> sent{0};
    size_t got = 0;
    const auto start = std::chrono::steady_clock::now();
    std::thread reader([&] {
        std::vector<char> sink(65536);
        while (got < data.size()) {
            pollfd p{slave, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0)
                break;
            const ssize_t n = ::read(slave, sink.data(), sink.size());
            if (n <= 0)
                break;
            got += size_t(n);
        }
    });
    writeAll(pty.master, data, sent);
    reader.join();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::close(slave);
    return got == data.size() ? double(got) / elapsed : -1;
}

// The same through a network port without a window: the program's handle on `address`
// read by a plain thread into nothing while `data` is written into the master, which the
// server serves. What the server and the connection can carry; bytes a second, or -1.
double bareNetworkRate(const QString &address, const testsupport::Pty &pty, const std::vector<char> &data)
{
    SerialPort port;
    port.setPort(address.toStdString());
    try {
        port.open();
    } catch (const std::exception &e) {
        std::printf("bare read through the server: %s\n", e.what());
        return -1;
    }
    std::atomic<size_t> sent{0};
    size_t got = 0;
    const auto start = std::chrono::steady_clock::now();
    std::thread reader([&] {
        std::vector<char> sink(ReaderThread::MAX_CHUNK);
        try {
            while (got < data.size()) {
                const size_t n = port.readAvailable(sink.data(), sink.size(), 0.5);
                if (n == 0)
                    break;
                got += n;
            }
        } catch (const std::exception &) {
        }
    });
    writeAll(pty.master, data, sent);
    reader.join();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    port.close();
    return got == data.size() ? double(got) / elapsed : -1;
}

// The program's own application object, timing every queued call delivered to the window:
// those are the receive worker's chunks, handed to the window through its port session, so
// this is the time of each append.
class TimingApplication : public Application {
public:
    using Application::Application;

    MainWindow *window = nullptr;
    QObject *session = nullptr;   // where the reader's chunks are queued
    bool recording = false;
    std::vector<qint64> appends;   // ns each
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
        if (!recording || receiver != session || event->type() != QEvent::MetaCall)
            return Application::notify(receiver, event);
        QElapsedTimer t;
        t.start();
        const bool result = Application::notify(receiver, event);
        appends.push_back(t.nsecsElapsed());
        return result;
    }
};

double ms(qint64 ns) { return double(ns) / 1e6; }

// A thread of this process by the name Qt gave it: its read calls so far (from
// /proc/self/task/<tid>/io) and its CPU time; -1 for what is not known.
struct ThreadCounts {
    long long reads = -1;
    double cpuSeconds = -1;
};

ThreadCounts threadCounts(const QString &name)
{
    ThreadCounts counts;
    for (const QString &tid : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(tid));
        if (!comm.open(QIODevice::ReadOnly) || QString::fromLatin1(comm.readAll()).trimmed() != name)
            continue;
        QFile io(QStringLiteral("/proc/self/task/%1/io").arg(tid));
        if (io.open(QIODevice::ReadOnly))
            for (const QByteArray &line : io.readAll().split('\n'))
                if (line.startsWith("syscr:"))
                    counts.reads = line.mid(6).trimmed().toLongLong();
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
        if (stat.open(QIODevice::ReadOnly)) {
            // After the name in parentheses: utime and stime are the 12th and 13th fields.
            const QByteArray text = stat.readAll();
            const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 12)
                counts.cpuSeconds = double(fields[11].toLongLong() + fields[12].toLongLong()) /
                                    double(sysconf(_SC_CLK_TCK));
        }
    }
    return counts;
}

void reportAppends(const std::vector<qint64> &appends, double wallSeconds)
{
    if (appends.empty())
        return;
    std::vector<qint64> sorted = appends;
    qint64 sum = 0;
    for (const qint64 ns : appends)
        sum += ns;
    std::sort(sorted.begin(), sorted.end());
    auto pct = [&](double p) { return sorted[std::min(sorted.size() - 1, size_t(p * double(sorted.size())))]; };
    std::printf("appends (onReceive, timed around the queued call):\n");
    std::printf("  count %zu, mean %.2f ms, median %.2f ms, 99%% %.2f ms, max %.2f ms,"
                " total %.1f %% of the run\n",
                appends.size(), ms(sum) / double(appends.size()), ms(pct(0.5)), ms(pct(0.99)),
                ms(sorted.back()), 100.0 * ms(sum) / 1000.0 / wallSeconds);
    // The cost as the pane grows: the mean append in each fifth of the run.
    const size_t parts = std::min<size_t>(5, appends.size());
    std::printf("  mean per append by fifth of the run:");
    for (size_t p = 0; p < parts; ++p) {
        const size_t from = appends.size() * p / parts, to = appends.size() * (p + 1) / parts;
        qint64 s = 0;
        for (size_t i = from; i < to; ++i)
            s += appends[i];
        std::printf(" %.2f ms;", ms(s) / double(to - from));
    }
    std::printf("\n");
}

// Hexadecimal digits of the case the view writes.
int hexDigit(char c, bool upperCase)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    const char a = upperCase ? 'A' : 'a';
    if (c >= a && c <= a + 5)
        return c - a + 10;
    return -1;
}

// The saved log: an empty first line, then one line of "XX " pairs a chunk, rows of a
// dump, or in the text view the chunk's characters themselves (with `lineEnds`, each a
// device line without its line feed), and the echo lines of automatic responses.
QByteArray parseLog(const QByteArray &log, int viewMode, bool lineEnds, int expectedSize, int *lines,
                    QString *problem)
{
    QByteArray bytes;
    bytes.reserve(log.size() / 3 + 1);
    *lines = 0;
    const QList<QByteArray> all = log.split('\n');
    if (all.isEmpty() || !all.first().isEmpty())
        *problem = QStringLiteral("the log does not begin with a line feed");
    for (int i = 1; i < all.size(); ++i) {
        const QByteArray &line = all[i];
        // An automatic response's echo line is no received byte.
        if (line.startsWith("[auto "))
            continue;
        ++*lines;
        if (viewMode == VIEWMODE_ASCII) {
            // Each byte is the character of that code, saved as UTF-8.
            bytes.append(QString::fromUtf8(line.constData(), line.size()).toLatin1());
            // The last line may not have come to its end.
            if (lineEnds && (i + 1 < all.size() || bytes.size() < expectedSize))
                bytes.append('\n');
            continue;
        }
        if (viewMode == VIEWMODE_HEX_DUMP) {
            const int count = line.size() - dumpRowLength(0);
            if (count < 0 || count > DUMP_ROW_BYTES || line[DUMP_ASCII_START - 1] != '|') {
                *problem = QStringLiteral("line %1 is not a row of a dump").arg(i + 1);
                break;
            }
            const bool upper = line.left(DUMP_ASCII_START).toUpper() == line.left(DUMP_ASCII_START);
            for (int k = 0; k < count; ++k) {
                const int at = dumpPairOffset(k);
                const int high = hexDigit(line[at], upper), low = hexDigit(line[at + 1], upper);
                if (high < 0 || low < 0) {
                    *problem = QStringLiteral("line %1, byte %2: not a hex pair").arg(i + 1).arg(k);
                    return bytes;
                }
                bytes.append(char(high << 4 | low));
            }
            continue;
        }
        const bool upper = viewMode == VIEWMODE_HEX_UPPERCASE;
        if (line.size() % 3 != 0) {
            *problem = QStringLiteral("line %1 is not a whole number of \"XX \" pairs").arg(i + 1);
            break;
        }
        for (int j = 0; j < line.size(); j += 3) {
            const int high = hexDigit(line[j], upper), low = hexDigit(line[j + 1], upper);
            if (high < 0 || low < 0 || line[j + 2] != ' ') {
                *problem = QStringLiteral("line %1, column %2: not a hex pair").arg(i + 1).arg(j + 1);
                return bytes;
            }
            bytes.append(char(high << 4 | low));
        }
    }
    return bytes;
}

// What the sampler thread needs from the rest: counters the GUI thread and the reader
// thread keep up to date.
struct Shared {
    std::atomic<qint64> emitted{0};        // chunks the reader emitted (on its thread)
    std::atomic<qint64> appended{0};       // chunks the window has appended
    std::atomic<qint64> shownBytes{0};
    std::atomic<qint64> lastTickNs{0};     // steady time of the GUI loop's last tick
    std::atomic<qint64> lastTickCpuNs{0};  // the GUI thread's CPU time then
    std::atomic<qint64> minuteMaxGapNs{0}; // the longest gap between ticks this minute
    std::atomic<qint64> minuteMaxGapCpuNs{0}; // what the GUI thread ran in that gap
    clockid_t guiClock{};
};

qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Every minute of the run one line: the minute's CPU share on the program's side, its
// longest stall of the GUI loop (a gap still open counts), resident memory, the growth
// since the start per byte received so far, and the backlog of chunks.
class Sampler {
public:
    Sampler(Shared &shared, Writer &writer, long residentStart, double periodSeconds)
        : _shared(shared), _writer(writer), _residentStart(residentStart), _period(periodSeconds)
    {
    }

    void start()
    {
        _startNs = steadyNs();
        _lastCpu = processCpuSeconds();
        _lastWriterCpu = 0;
        _thread = std::thread(&Sampler::run, this);
    }

    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _stopping = true;
        }
        _wake.notify_all();
        if (_thread.joinable())
            _thread.join();
    }

    double worstCpuShare = 0, worstStallMs = 0, worstGrowth = 0;
    qint64 worstBacklog = 0;

private:
    void sample(double fromSeconds, double toSeconds)
    {
        const double cpu = processCpuSeconds();
        const double writerCpu = _writer.cpuSoFar();
        const double programCpu = (cpu - _lastCpu) - (writerCpu - _lastWriterCpu);
        _lastCpu = cpu;
        _lastWriterCpu = writerCpu;
        const double span = toSeconds - fromSeconds;
        const double share = span > 0 ? 100.0 * programCpu / span : 0;

        // A gap still open counts too: a window stuck in one event never ticks again.
        const qint64 openGap = steadyNs() - _shared.lastTickNs.load();
        if (openGap > _shared.minuteMaxGapNs.load()) {
            _shared.minuteMaxGapNs.store(openGap);
            _shared.minuteMaxGapCpuNs.store(qint64(clockSeconds(_shared.guiClock) * 1e9)
                                            - _shared.lastTickCpuNs.load());
        }
        const double stallMs = std::max(0.0, double(_shared.minuteMaxGapNs.exchange(0)) / 1e6 - TICK_MS);
        const double stallCpuMs = double(_shared.minuteMaxGapCpuNs.exchange(0)) / 1e6;
        const long resident = residentBytes();
        const qint64 bytes = _shared.shownBytes.load();
        const double growth = bytes ? double(resident - _residentStart) / double(bytes) : 0;
        const qint64 backlog = _shared.emitted.load() - _shared.appended.load();
        std::printf("minute %3.0f-%3.0f s: CPU %5.1f %%, longest stall %7.1f ms (GUI thread ran %5.1f ms"
                    " of it), resident %7.1f MB, growth %5.2f B/B (%6.1f MB received), backlog %lld"
                    " chunks, load %.2f\n",
                    fromSeconds, toSeconds, share, stallMs, stallCpuMs, double(resident) / 1e6, growth,
                    double(bytes) / 1e6, (long long)backlog, loadAverage());
        std::fflush(stdout);
        worstCpuShare = std::max(worstCpuShare, share);
        worstStallMs = std::max(worstStallMs, stallMs);
        worstGrowth = std::max(worstGrowth, growth);
        worstBacklog = std::max(worstBacklog, backlog);
    }

    void run()
    {
        double from = 0;
        for (int n = 1;; ++n) {
            const auto due = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(_startNs))
                             + std::chrono::duration<double>(_period * n);
            std::unique_lock<std::mutex> lock(_mutex);
            _wake.wait_until(lock, std::chrono::time_point_cast<std::chrono::steady_clock::duration>(due),
                             [this] { return _stopping; });
            const bool last = _stopping;
            lock.unlock();
            const double to = double(steadyNs() - _startNs) / 1e9;
            if (!last || to - from > 1.0)
                sample(from, to);
            from = to;
            if (last)
                return;
        }
    }

    Shared &_shared;
    Writer &_writer;
    long _residentStart;
    double _period;
    qint64 _startNs = 0;
    double _lastCpu = 0, _lastWriterCpu = 0;
    std::thread _thread;
    std::mutex _mutex;
    std::condition_variable _wake;
    bool _stopping = false;
};

} // namespace

// One run of the stream into a window of its own: the port opened on the pseudo-terminal,
// or, with `network`, on ser2net serving it over loopback. `receivedRate` gets the bytes a
// second the window showed.
struct Pass {
    bool capture;
    size_t piece;
    double rate;
    bool unthrottled;
    double seconds;
    QString view;
    double drainLimit;
    size_t total;
    QString network;   // "", "rfc2217" or "tcp"
    int rules = 0;     // enabled automatic responses
    NewLineMode newLineAt;
};

int runPass(TimingApplication &app, const Pass &pass, double *receivedRate)
{
    const bool capture = pass.capture;
    const size_t piece = pass.piece;
    const double rate = pass.rate;
    const bool unthrottled = pass.unthrottled;
    const double seconds = pass.seconds;
    const QString view = pass.view;
    const double drainLimit = pass.drainLimit;
    const size_t total = pass.total;
    const int ruleCount = pass.rules;
    const NewLineMode newLineAt = pass.newLineAt;
    int viewMode = -1;
    QAction *viewAction = nullptr;
    MainWindow w;
    app.window = &w;
    app.session = w.findChild<PortSession *>();
    w.show();
    if (!QTest::qWaitForWindowExposed(&w)) {
        std::fprintf(stderr, "the window was not shown\n");
        return 1;
    }
    if (view == "HEX") {
        viewMode = VIEWMODE_HEX_UPPERCASE;
        viewAction = w.actionHEX_UPPERCASE;
    } else if (view == "hex") {
        viewMode = VIEWMODE_HEX_LOWERCASE;
        viewAction = w.actionHex_lowercase;
    } else if (view == "dump") {
        viewMode = VIEWMODE_HEX_DUMP;
        viewAction = w.actionHex_Dump;
    } else {
        viewMode = VIEWMODE_ASCII;
        viewAction = w.actionAscii;
    }
    viewAction->trigger();
    if (!viewAction->isChecked()) {
        std::fprintf(stderr, "the view %s is not chosen\n", qPrintable(view));
        return 1;
    }
    w.lineViewController->setNewLineMode(newLineAt);
    const bool lineEnds = viewMode == VIEWMODE_ASCII && newLineAt.kind == NewLineMode::LineFeed;

    // Everything the measurement itself needs is in memory before the baseline.
    std::vector<char> data(total);
    std::mt19937_64 random(20240601);
    // Device lines of text: a line feed after 20 to 120 characters.
    std::mt19937 lengths(7);
    size_t lineEnd = 20 + lengths() % 101;
    for (size_t i = 0; i < total; i += 8) {
        const std::uint64_t v = random();
        for (size_t k = 0; k < 8 && i + k < total; ++k) {
            const auto byte = std::uint8_t(v >> (8 * k));
            // Printable, and no backslash: 0x20..0x7e has 95 characters, one of them '\'.
            if (view == "bytes")
                data[i + k] = byte == '\\' || byte == '\n' || byte == '\r' ? char(byte ^ 0x80) : char(byte);
            else if (lineEnds && i + k == lineEnd) {
                data[i + k] = '\n';
                lineEnd += 21 + lengths() % 101;
            } else if (viewMode == VIEWMODE_ASCII)
                data[i + k] = char(0x20 + byte % 94 + (0x20 + byte % 94 >= 0x5c));
            else
                data[i + k] = char(byte);
        }
    }

    testsupport::Pty pty;
    double bareRate = 0;
    if (unthrottled) {
        bareRate = bareReadRate(pty, data);
        if (bareRate > 0)
            std::printf("bare read of the pseudo-terminal: %.2f MB/s (a plain thread reading into"
                        " nothing), load average %.2f\n", bareRate / 1e6, loadAverage());
        else
            std::printf("bare read of the pseudo-terminal: failed\n");
        std::fflush(stdout);
    }
    // The capture begins with the pane, so that it holds what the saved log will.
    const QString capturePath = testsupport::temporaryHome() + QStringLiteral("/capture.log");
    if (capture && !w.captureController->startCapture(capturePath, CaptureForm::Text)) {
        std::fprintf(stderr, "the capture did not start\n");
        return 1;
    }
    std::printf("capture of the text shown: %s\n", capture ? qPrintable(capturePath) : "off");
    AutoResponder *responder = w.autoResponseController->responder;
    {
        QList<AutoRule> rules;
        std::mt19937 ruleRandom(39);
        int texts = 0, hexes = 0, expressions = 0;
        for (int i = 0; i < ruleCount; ++i) {
            AutoRule r;
            if (i % 20 >= 18) {
                r.matchForm = MatchForm::Expression;
                r.match = QStringLiteral("ERR(?:OR)? %1 [0-9]+\\r").arg(i);
                ++expressions;
            } else if (i % 2 == 0) {
                r.matchForm = MatchForm::Text;
                r.match = QStringLiteral("login %1: ").arg(i);
                ++texts;
            } else {
                r.matchForm = MatchForm::Hex;
                for (int b = 0; b < 4; ++b)
                    r.match += QStringLiteral("%1 ").arg(ruleRandom() % 256, 2, 16, QLatin1Char('0'));
                ++hexes;
            }
            r.responseForm = i % 2 ? ResponseForm::Hex : ResponseForm::TextEscaped;
            r.response = i % 2 ? QStringLiteral("06") : QStringLiteral("y\\r");
            rules << r;
        }
        responder->setRules(rules);
        int usable = 0;
        for (int i = 0; i < ruleCount; ++i)
            usable += responder->problem(i).isEmpty();
        std::printf("automatic responses: %d rules enabled (%d text, %d hex, %d regular expressions),"
                    " %d of them usable\n", ruleCount, texts, hexes, expressions, usable);
    }
    // A pseudo-terminal ignores the rate; unthrottled, the fastest UART rate is shown.
    w.cmbBaudRate->setCurrentText(QString::number(unthrottled ? 12000000 : qint64(rate * 10)));
    std::unique_ptr<testsupport::SerialServer> server;
    double serverCpuStart = 0;
    if (pass.network.isEmpty()) {
        if (!testsupport::openPortOn(w, pty)) {
            std::fprintf(stderr, "the window did not open %s\n", qPrintable(pty.slavePath));
            return 1;
        }
    } else {
        server = std::make_unique<testsupport::SerialServer>(testsupport::SerialServer::Ser2net, pty.slavePath);
        // ser2net moves 64 bytes a read by default, which holds a stream to about 10 MB/s
        // on one core of its own: unthrottled, a server set up for throughput, as a fast
        // link gets; at a line's rate, ser2net as it comes.
        if (unthrottled)
            server->setOptions({QStringLiteral("dev-to-net-bufsize: 65536"),
                                QStringLiteral("net-to-dev-bufsize: 65536")});
        if (!server->start()) {
            std::fprintf(stderr, "ser2net did not start: %s\n", qPrintable(server->error));
            return 1;
        }
        const QString address = pass.network == "tcp" ? server->rawUrl() : server->rfc2217Url();
        if (unthrottled) {
            const double bare = bareNetworkRate(address, pty, data);
            std::printf("bare read through ser2net: %.2f MB/s (the program's handle read by a plain"
                        " thread into nothing), load average %.2f\n", bare / 1e6, loadAverage());
            std::fflush(stdout);
        }
        // A server that has just let its device go may turn the next connection away for a
        // moment: a few tries.
        for (int attempt = 0; attempt < 5 && !w.serialport.isOpen(); ++attempt) {
            QTest::qWait(attempt == 0 ? 0 : 500);
            w.cmbPort->setCurrentText(address);
            QTest::mouseClick(w.asbtnOpen, Qt::LeftButton);
            QElapsedTimer connecting;
            connecting.start();
            while (w._session->isConnecting() && connecting.elapsed() < 10000)
                QTest::qWait(10);
        }
        if (!w.serialport.isOpen()) {
            std::fprintf(stderr, "the window did not open %s\n", qPrintable(address));
            return 1;
        }
        serverCpuStart = server->cpuSeconds();
    }
    std::printf("window: %s, %dx%d, output pane viewport %dx%d\n", qPrintable(w.windowTitle()),
                w.width(), w.height(), w.txtEdtOutput->viewport()->width(),
                w.txtEdtOutput->viewport()->height());

    app.appends.reserve(size_t(seconds * 40) + 1000);

    // What reached the window, counted on the GUI thread after each append; what the
    // reader emitted, counted on its own thread as it emits.
    Shared shared;
    pthread_getcpuclockid(pthread_self(), &shared.guiClock);
    QObject::connect(w.readerThread, &ReaderThread::readLines,
                     [&shared](const ReceivedLines &) { ++shared.emitted; });
    QObject counter;
    size_t shown = 0, chunks = 0, biggestChunk = 0;
    qint64 lastChunkNs = 0;
    QElapsedTimer sinceChunk;
    sinceChunk.start();
    const auto took = [&](size_t bytes) {
        shown += bytes;
        ++chunks;
        biggestChunk = std::max(biggestChunk, bytes);
        sinceChunk.restart();
        lastChunkNs = steadyNs();
        shared.shownBytes.store(qint64(shown));
        ++shared.appended;
    };
    // The bytes of a hand-over: the text view shows a line without its line feed.
    QObject::connect(w.readerThread, &ReaderThread::readLines, &counter, [&](const ReceivedLines &lines) {
        size_t bytes = 0;
        for (const LinePiece &p : lines.pieces)
            bytes += size_t(p.bytes.size()) + (lineEnds && p.endsLine ? 1 : 0);
        took(bytes);
    });

    QTest::qWait(500);   // let the window settle after opening

    // The GUI loop's liveness: a 10 ms timer whose late firing is a stall.
    QElapsedTimer sinceTick;
    qint64 maxGapNs = 0;
    double maxGapCpuMs = 0;   // what the GUI thread itself ran during that gap
    double cpuAtTick = threadCpuSeconds();
    int stallsOver100 = 0;
    bool saving = false;       // Save Log runs: its own longest gap is kept apart
    qint64 saveMaxGapNs = 0;
    long peakResident = residentBytes();
    int ticks = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(TICK_MS);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 gap = sinceTick.nsecsElapsed();
        sinceTick.restart();
        const double cpuNow = threadCpuSeconds();
        shared.lastTickNs.store(steadyNs());
        if (gap > shared.minuteMaxGapNs.load()) {
            shared.minuteMaxGapNs.store(gap);
            shared.minuteMaxGapCpuNs.store(qint64((cpuNow - cpuAtTick) * 1e9));
        }
        shared.lastTickCpuNs.store(qint64(cpuNow * 1e9));
        if (gap > maxGapNs) {
            maxGapNs = gap;
            maxGapCpuMs = (cpuNow - cpuAtTick) * 1000.0;
        }
        if (saving)
            saveMaxGapNs = std::max(saveMaxGapNs, gap);
        cpuAtTick = cpuNow;
        if (gap > (100 + TICK_MS) * 1000000LL)
            ++stallsOver100;
        if (++ticks % 10 == 0)
            peakResident = std::max(peakResident, residentBytes());
    });

    // At the moment the stream ends the writer posts a call to the window's thread; how
    // long it waits is how long a user's click would have waited then.
    std::atomic<qint64> endPostedNs{0};
    qint64 answerNs = -1;
    QElapsedTimer sinceEnd;
    Writer writer;
    writer.master = pty.master;
    writer.data = &data;
    writer.rate = rate;
    writer.seconds = seconds;
    writer.piece = piece;
    writer.onDone = [&] {
        endPostedNs.store(steadyNs());
        QMetaObject::invokeMethod(&counter, [&] { answerNs = steadyNs() - endPostedNs.load(); },
                                  Qt::QueuedConnection);
    };

    const long residentStart = residentBytes();
    const double cpuStart = processCpuSeconds();
    const double guiCpuStart = threadCpuSeconds();
    Sampler sampler(shared, writer, residentStart, 60.0);
    QElapsedTimer wall;
    wall.start();
    app.recording = true;
    sinceTick.start();
    shared.lastTickNs.store(steadyNs());
    cpuAtTick = threadCpuSeconds();
    shared.lastTickCpuNs.store(qint64(cpuAtTick * 1e9));
    tick.start();
    sampler.start();
    const qint64 streamStartNs = steadyNs();
    const ThreadCounts workerStart = threadCounts(QStringLiteral("ReaderThread"));
    std::thread device(&Writer::run, &writer);

    // Run the window until every byte sent is shown, or the stream has gone quiet, or
    // the window is still behind when the drain limit has passed.
    QEventLoop loop;
    bool lost = false, gaveUp = false;
    QTimer watch;
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!writer.done.load())
            return;
        if (!sinceEnd.isValid())
            sinceEnd.start();
        if (shown >= writer.sent.load())
            loop.quit();
        else if (sinceChunk.elapsed() > QUIET_GIVE_UP_MS) {
            lost = true;
            loop.quit();
        } else if (sinceEnd.elapsed() > qint64(drainLimit * 1000)) {
            gaveUp = true;
            loop.quit();
        }
    });
    watch.start();
    loop.exec();
    watch.stop();
    if (answerNs < 0)   // the posted call is only now being delivered
        QCoreApplication::sendPostedEvents(&counter, QEvent::MetaCall);

    const double wallSeconds = double(wall.nsecsElapsed()) * 1e-9;
    const ThreadCounts workerEnd = threadCounts(QStringLiteral("ReaderThread"));
    const double guiCpu = threadCpuSeconds() - guiCpuStart;
    const double processCpu = processCpuSeconds() - cpuStart;
    device.join();
    sampler.stop();
    tick.stop();
    app.recording = false;
    const long residentEnd = residentBytes();
    peakResident = std::max(peakResident, residentEnd);

    const size_t sent = writer.sent.load();
    const double programCpu = processCpu - writer.cpu;
    const double mb = double(shown) / 1e6;
    const double maxStallMs = std::max(0.0, ms(maxGapNs) - TICK_MS);
    const double growthPerByte = shown ? double(residentEnd - residentStart) / double(shown) : 0;

    if (unthrottled)
        std::printf("writer: %zu of %zu bytes in %.2f s = %.0f bytes/s, as fast as the pty took them,"
                    " writer CPU %.2f s\n",
                    sent, total, writer.elapsed, double(sent) / writer.elapsed, writer.cpu);
    else
        std::printf("writer: %zu of %zu bytes in %.2f s = %.0f bytes/s (%.1f %% of the rate),"
                    " worst backlog %zu bytes, writer CPU %.2f s\n",
                    sent, total, writer.elapsed, double(sent) / writer.elapsed,
                    100.0 * double(sent) / writer.elapsed / rate, writer.maxBacklog, writer.cpu);
    std::printf("received: %zu bytes in %zu chunks (largest %zu bytes), %.2f s of wall time\n",
                shown, chunks, biggestChunk, wallSeconds);
    const double receiveSeconds = double(lastChunkNs - streamStartNs) / 1e9;
    if (unthrottled && receiveSeconds > 0)
        std::printf("received rate: %.2f MB/s (first byte written to last chunk appended, %.2f s);"
                    " bare read %.2f MB/s, so %.0f %% of it\n",
                    mb / receiveSeconds, receiveSeconds, bareRate / 1e6,
                    bareRate > 0 ? 100.0 * mb / receiveSeconds / (bareRate / 1e6) : 0.0);
    if (receivedRate && receiveSeconds > 0)
        *receivedRate = double(shown) / receiveSeconds;
    if (server)
        std::printf("ser2net: %.2f s of CPU, %.1f %% of one core (not counted on the program side)\n",
                    server->cpuSeconds() - serverCpuStart,
                    100.0 * (server->cpuSeconds() - serverCpuStart) / wallSeconds);
    if (gaveUp)
        std::printf("gave up %.0f s after the stream ended: %lld chunks still waiting\n", drainLimit,
                    (long long)(shared.emitted.load() - shared.appended.load()));
    std::printf("answer at the end of the stream: %.1f ms\n", answerNs >= 0 ? double(answerNs) / 1e6 : -1.0);
    std::printf("GUI loop: longest stall %.1f ms (10 ms timer, largest gap less 10 ms),"
                " %d stalls over 100 ms; the GUI thread ran %.1f ms of that gap\n",
                maxStallMs, stallsOver100, maxGapCpuMs);
    if (workerStart.reads >= 0 && workerEnd.reads >= 0)
        std::printf("receive worker: %.0f reads a second, %.2f %% of one core; the window's thread "
                    "%.2f %%\n",
                    double(workerEnd.reads - workerStart.reads) / wallSeconds,
                    100.0 * (workerEnd.cpuSeconds - workerStart.cpuSeconds) / wallSeconds,
                    100.0 * guiCpu / wallSeconds);
    std::printf("CPU, program side: %.2f s = %.1f %% of one core, %.1f ms/MB"
                " (GUI thread %.2f s, other threads %.2f s); worst minute %.1f %%\n",
                programCpu, 100.0 * programCpu / wallSeconds, mb > 0 ? programCpu * 1000.0 / mb : 0.0,
                guiCpu, programCpu - guiCpu, sampler.worstCpuShare);
    std::printf("resident memory: %.1f MB -> %.1f MB (peak %.1f MB), growth %.2f bytes per received byte\n",
                double(residentStart) / 1e6, double(residentEnd) / 1e6, double(peakResident) / 1e6,
                growthPerByte);
    reportAppends(app.appends, wallSeconds);
    std::printf("repaints of the window: %d, %.1f ms in all, %.2f ms each\n", app.paints,
                ms(app.paintNs), app.paints ? ms(app.paintNs) / app.paints : 0.0);
    if (ruleCount > 0) {
        int fired = 0;
        for (int i = 0; i < ruleCount; ++i)
            fired += responder->firedCount(i);
        std::printf("automatic responses fired: %d times\n", fired);
    }
    std::printf("load average after the run: %.2f\n", loadAverage());
    std::fflush(stdout);
    if (gaveUp) {
        // What is still queued would take minutes; the figures above are the result.
        std::printf("\ngoals: NOT met, the window fell behind the stream\n");
        std::fflush(stdout);
        std::_Exit(1);
    }

    // The last chunk has reached the pane: close as a user would, save the log, compare.
    QTest::mouseClick(w.asbtnOpen, Qt::LeftButton);
    const QString logPath = testsupport::temporaryHome() + QStringLiteral("/stream.log");
    QElapsedTimer savingFor;
    savingFor.start();
    saving = true;
    sinceTick.restart();
    tick.start();
    if (!testsupport::saveLog(w, logPath)) {
        std::fprintf(stderr, "the log was not saved\n");
        return 1;
    }
    tick.stop();
    saving = false;
    const qint64 saveMs = savingFor.elapsed();
    QFile file(logPath);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "the log was not saved\n");
        return 1;
    }
    int lines = 0;
    QString problem;
    const QByteArray expected(data.data(), int(sent));
    const QByteArray back = parseLog(file.readAll(), viewMode, lineEnds, expected.size(), &lines, &problem);
    int mismatch = -1;
    const int common = int(std::min(back.size(), expected.size()));
    for (int i = 0; i < common && mismatch < 0; ++i)
        if (back[i] != expected[i])
            mismatch = i;
    if (mismatch < 0 && back.size() != expected.size())
        mismatch = common;

    std::printf("saved log: %lld bytes in %lld ms (longest stall of the GUI loop meanwhile "
                "%.1f ms), %d lines, %d bytes parsed back\n",
                (long long)file.size(), (long long)saveMs,
                std::max(0.0, double(saveMaxGapNs) / 1e6 - TICK_MS), lines, int(back.size()));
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

    // The capture ends with the port's run; its file must be the saved log's bytes.
    bool captureSame = true;
    if (capture) {
        w.captureController->onStopCapture();
        QFile log(logPath), captured(capturePath);
        log.open(QIODevice::ReadOnly);
        const QByteArray logBytes = log.readAll();
        QElapsedTimer waited;
        waited.start();
        // The file's thread finishes what it was given beside this one.
        while (QFileInfo(capturePath).size() < logBytes.size() && waited.elapsed() < 60000)
            QTest::qWait(50);
        captured.open(QIODevice::ReadOnly);
        captureSame = captured.readAll() == logBytes;
        std::printf("capture: %lld bytes, %s the saved log\n", (long long)QFileInfo(capturePath).size(),
                    captureSame ? "the same bytes as" : "NOT the same as");
    }

    const bool rateKept = unthrottled ? sent == total : double(sent) / writer.elapsed >= 0.99 * rate;
    const bool answered = answerNs >= 0 && answerNs <= 100000000;
    std::printf("\ngoals: every byte shown %s; writer kept the rate %s; stall <= 100 ms in every"
                " minute %s; CPU <= 25 %% in every minute %s; growth <= 4 B/B %s (<= 2 B/B %s);"
                " answer at the end <= 100 ms %s\n",
                intact ? "yes" : "NO", rateKept ? "yes" : "NO", sampler.worstStallMs <= 100 ? "yes" : "NO",
                sampler.worstCpuShare <= 25 ? "yes" : "NO", growthPerByte <= 4 ? "yes" : "NO",
                growthPerByte <= 2 ? "yes" : "NO", answered ? "yes" : "NO");
    if (capture)
        std::printf("goals: capture equals the saved log %s\n", captureSame ? "yes" : "NO");
    return intact && rateKept && captureSame ? 0 : 1;
}

int main(int argc, char **argv)
{
    testsupport::prepareEnvironment();
    registerNerolithResources();
    TimingApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);

    QStringList args = app.arguments();
    const bool capture = args.removeAll(QStringLiteral("--capture")) > 0;
    QString network;
    if (const int at = args.indexOf(QStringLiteral("--network")); at > 0 && at + 1 < args.size()) {
        network = args[at + 1];
        args.erase(args.begin() + at, args.begin() + at + 2);
    }
    int ruleCount = 0;
    if (const int at = args.indexOf(QStringLiteral("--rules")); at > 0 && at + 1 < args.size()) {
        ruleCount = args[at + 1].toInt();
        args.erase(args.begin() + at, args.begin() + at + 2);
    }
    size_t piece = 0;
    if (const int at = args.indexOf(QStringLiteral("--piece")); at > 0 && at + 1 < args.size()) {
        piece = args[at + 1].toULong();
        args.erase(args.begin() + at, args.begin() + at + 2);
    }
    NewLineMode newLineAt;
    if (const int at = args.indexOf(QStringLiteral("--new-line-at")); at > 0 && at + 1 < args.size()) {
        const std::optional<NewLineMode> mode = newLineModeFromText(args[at + 1]);
        if (!mode || (mode->kind != NewLineMode::EachBurst && mode->kind != NewLineMode::LineFeed)) {
            std::fprintf(stderr, "--new-line-at takes burst or lf here\n");
            return 2;
        }
        newLineAt = *mode;
        args.erase(args.begin() + at, args.begin() + at + 2);
    }
    const double rate = args.size() > 1 ? args[1].toDouble() : 400000;
    const bool unthrottled = rate == 0;
    // Unthrottled, the second argument is the size in MB.
    const double seconds = args.size() > 2 ? args[2].toDouble() : unthrottled ? 100 : 60;
    const QString view = args.size() > 3 ? args[3] : QStringLiteral("HEX");
    const double drainLimit = args.size() > 4 ? args[4].toDouble() : 120;
    if (!network.isEmpty() && network != "rfc2217" && network != "tcp") {
        std::fprintf(stderr, "--network takes rfc2217 or tcp\n");
        return 2;
    }
    if (!network.isEmpty()) {
        if (const QString why = testsupport::SerialServer::missing(testsupport::SerialServer::Ser2net); !why.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(why));
            return 2;
        }
    }
    if (rate < 0 || seconds <= 0 || drainLimit <= 0
        || (view != "HEX" && view != "hex" && view != "dump" && view != "text" && view != "bytes")) {
        std::fprintf(stderr,
                     "usage: %s [--capture] [--rules N] [--piece N] [--new-line-at burst|lf] [--network rfc2217|tcp]"
                     " [bytes_per_second] [seconds] [HEX|hex|dump|text|bytes] [drain_limit_seconds]\n"
                     "       %s [--capture] [--network rfc2217|tcp] 0 [megabytes] [HEX|hex|dump|text|bytes]"
                     " [drain_limit_seconds]\n",
                     argv[0], argv[0]);
        return 2;
    }
    const size_t total = unthrottled ? size_t(seconds * 1e6) : size_t(rate * seconds);
    if (unthrottled)
        std::printf("receive stream: unthrottled, %zu bytes, view %s, load average %.2f\n", total,
                    qPrintable(view), loadAverage());
    else
        std::printf("receive stream: %.0f bytes/s (%.0f baud) for %.0f s, %zu bytes, view %s, new line at %s,"
                    " written %s, load average %.2f\n",
                    rate, rate * 10, seconds, total, qPrintable(view), qPrintable(newLineModeText(newLineAt)),
                    piece > 0 ? qPrintable(QStringLiteral("%1 bytes at a time").arg(piece))
                              : "once a millisecond",
                    loadAverage());


    Pass pass{capture, piece, rate, unthrottled, seconds, view, drainLimit, total, QString(), ruleCount, newLineAt};
    if (network.isEmpty())
        return runPass(app, pass, nullptr);
    // Through the server; unthrottled, first the same stream straight from the
    // pseudo-terminal, in the same run, as the rate to compare with.
    double direct = 0, across = 0;
    if (unthrottled) {
        std::printf("\n== pass 1: the pseudo-terminal opened directly ==\n");
        std::fflush(stdout);
        if (runPass(app, pass, &direct) != 0)
            return 1;
    }
    pass.network = network;
    std::printf("\n== pass %d: the same device through ser2net on loopback, %s:// ==\n",
                unthrottled ? 2 : 1, qPrintable(network));
    std::fflush(stdout);
    const int result = runPass(app, pass, &across);
    if (unthrottled && direct > 0)
        std::printf("\nthrough ser2net %.2f MB/s, directly %.2f MB/s: %.2f of it (goal >= 0.8 %s)\n",
                    across / 1e6, direct / 1e6, across / direct, across >= 0.8 * direct ? "met" : "NOT met");
    return result;
}
