// The port's modem lines and break, and the worker that watches the lines, on real
// pseudo-terminals. A pseudo-terminal has no modem lines, so most cases play them through
// the ioctl stand-in of fakemodemlines.h; one case takes the pseudo-terminal as it is.
#include "serialsupport.h"

#include "serial/fakemodemlines.h"
#include "serial/linewatcherthread.h"
#include "serial/serialport.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <iterator>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/ioctl.h>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

void openOn(SerialPort &port, const testsupport::Pty &pty)
{
    port.setPort(pty.slavePath.toStdString());
    port.open();
}

std::string path(const testsupport::Pty &pty) { return pty.slavePath.toStdString(); }

// What a watcher reported, recorded on its own thread as it happened.
struct Reports {
    explicit Reports(LineWatcherThread &watcher)
    {
        QObject::connect(&watcher, &LineWatcherThread::linesChanged, &watcher, [this](const ModemLines &l) {
            std::lock_guard<std::mutex> lock(mutex);
            lines.push_back({Clock::now(), l});
        }, Qt::DirectConnection);
        QObject::connect(&watcher, &LineWatcherThread::unavailable, &watcher, [this](const QString &text) {
            std::lock_guard<std::mutex> lock(mutex);
            unavailable.append(text);
        }, Qt::DirectConnection);
        QObject::connect(&watcher, &LineWatcherThread::exception, &watcher, [this](const QString &text) {
            std::lock_guard<std::mutex> lock(mutex);
            failures.append(text);
        }, Qt::DirectConnection);
    }
    size_t lineCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return lines.size();
    }
    std::pair<Clock::time_point, ModemLines> line(size_t i)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return lines.at(i);
    }
    int unavailableCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return unavailable.size();
    }
    QStringList failureTexts()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return failures;
    }

    std::mutex mutex;
    std::vector<std::pair<Clock::time_point, ModemLines>> lines;
    QStringList unavailable, failures;
};

ModemLines linesOf(int bits)
{
    ModemLines l;
    l.dtr = bits & TIOCM_DTR;
    l.rts = bits & TIOCM_RTS;
    l.cts = bits & TIOCM_CTS;
    l.dsr = bits & TIOCM_DSR;
    l.dcd = bits & TIOCM_CD;
    l.ri = bits & TIOCM_RI;
    return l;
}

QString describe(const ModemLines &l)
{
    return QStringLiteral("DTR=%1 RTS=%2 CTS=%3 DSR=%4 DCD=%5 RI=%6")
        .arg(l.dtr).arg(l.rts).arg(l.cts).arg(l.dsr).arg(l.dcd).arg(l.ri);
}

const int kLevels[] = {TIOCM_DTR | TIOCM_RTS, TIOCM_DTR, TIOCM_RTS, 0};

QString levels(int outputs)
{
    return QStringLiteral("DTR=%1 RTS=%2").arg(bool(outputs & TIOCM_DTR)).arg(bool(outputs & TIOCM_RTS));
}

bool setsAnOutput(const fakelines::Call &c)
{
    return c.request == TIOCMSET || c.request == TIOCMBIS || c.request == TIOCMBIC;
}

// DTR low with RTS high: the reset state of the usual auto-reset circuit of ESP32 and
// ESP8266 boards.
bool resetState(int outputs) { return (outputs & (TIOCM_DTR | TIOCM_RTS)) == TIOCM_RTS; }

// What was wrong with the way the outputs went to `target` in the calls from the
// `from`th on, or nothing: both must move in one TIOCMSET, passing no reset state unless
// they end in it.
QString movedTogether(size_t from, int target)
{
    const auto calls = fakelines::calls();
    std::vector<fakelines::Call> sets;
    std::copy_if(calls.begin() + long(from), calls.end(), std::back_inserter(sets), setsAnOutput);
    for (const fakelines::Call &c : sets)
        if (resetState(c.outputs) && !resetState(target))
            return QStringLiteral("passed through ") + levels(c.outputs);
    if (sets.size() != 1 || sets[0].request != TIOCMSET)
        return QStringLiteral("%1 calls, not one TIOCMSET").arg(sets.size());
    if (fakelines::outputs() != target)
        return QStringLiteral("ended at ") + levels(fakelines::outputs());
    return {};
}

bool touchesRts(const fakelines::Call &c)
{
    return (c.request == TIOCMSET || c.request == TIOCMBIS || c.request == TIOCMBIC)
           && (c.bits & TIOCM_RTS);
}

} // namespace

class TestControlLines : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        fakelines::enable(true);
        fakelines::setOutputs(TIOCM_DTR | TIOCM_RTS);   // as the kernel raises both at open
    }
    void cleanup() { fakelines::enable(false); }

    void setsAndClearsDtrAndRts()
    {
        testsupport::Pty pty;
        SerialPort port;
        openOn(port, pty);
        QCOMPARE(fakelines::outputs(), TIOCM_DTR | TIOCM_RTS);

        const struct {
            const char *what;
            std::function<void()> act;
            int expected;
        } steps[] = {
            {"clear DTR", [&] { port.setDtr(false); }, TIOCM_RTS},
            {"clear RTS", [&] { port.setRts(false); }, 0},
            {"clear RTS again", [&] { port.setRts(false); }, 0},
            {"set DTR", [&] { port.setDtr(true); }, TIOCM_DTR},
            {"set RTS", [&] { port.setRts(true); }, TIOCM_DTR | TIOCM_RTS},
        };
        for (const auto &step : steps) {
            step.act();
            QVERIFY2(fakelines::outputs() == step.expected, step.what);
            const ModemLines lines = port.modemLines();
            QVERIFY2(lines.dtr == bool(step.expected & TIOCM_DTR) && port.dtr() == lines.dtr, step.what);
            QVERIFY2(lines.rts == bool(step.expected & TIOCM_RTS) && port.rts() == lines.rts, step.what);
        }
    }

    // Boards that reset on DTR or RTS must be able to stay as they are at open.
    void linesKeptWhileClosedAreSetAtOpenAndStay()
    {
        testsupport::Pty pty;
        SerialPort port;
        port.setDtr(false);
        port.setRts(false);
        fakelines::setOutputs(TIOCM_DTR | TIOCM_RTS);   // the kernel raises both at open
        openOn(port, pty);
        QCOMPARE(fakelines::outputs(), 0);
        port.setBaudrate(115200);
        port.setParity('E');
        QCOMPARE(fakelines::outputs(), 0);
        port.close();
        port.setDtr(true);
        port.open();
        QCOMPARE(fakelines::outputs(), TIOCM_DTR);
    }

    // A board that resets on an edge of DTR or RTS must not see one because the port
    // opened or its settings changed, unless the user asked for a level; a line handed
    // back is not touched again.
    void linesNotAskedForAreLeftAlone()
    {
        auto setsAnOutput = [](const fakelines::Call &c) {
            return c.request == TIOCMSET || c.request == TIOCMBIS || c.request == TIOCMBIC;
        };
        testsupport::Pty pty;
        SerialPort port;
        QVERIFY(!port.holdsDtr() && !port.holdsRts());
        openOn(port, pty);
        port.setBaudrate(115200);
        port.setRtscts(true);
        port.setRtscts(false);
        port.close();
        auto calls = fakelines::calls();
        QVERIFY(std::none_of(calls.begin(), calls.end(), setsAnOutput));

        port.setDtr(false);
        port.setRts(false);
        port.open();
        QCOMPARE(fakelines::outputs(), 0);
        port.close();
        port.releaseDtr();
        port.releaseRts();
        fakelines::enable(true);
        fakelines::setOutputs(TIOCM_DTR | TIOCM_RTS);
        port.open();
        port.setParity('O');
        calls = fakelines::calls();
        QVERIFY(std::none_of(calls.begin(), calls.end(), setsAnOutput));
        QCOMPARE(fakelines::outputs(), TIOCM_DTR | TIOCM_RTS);
    }

    // Both lines held move together, at open and wherever the handle gives them their
    // levels again, from whatever levels they had: on the way from both raised (as the
    // kernel opens a port) to both cleared, one line after the other would reset an
    // ESP32 board at every open.
    void heldLinesMoveTogether_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("target");
        for (int before : kLevels)
            for (int target : kLevels)
                QTest::addRow("%s to %s", qPrintable(levels(before)), qPrintable(levels(target)))
                    << before << target;
    }

    void heldLinesMoveTogether()
    {
        QFETCH(int, before);
        QFETCH(int, target);
        testsupport::Pty pty;
        SerialPort port;
        port.setDtr(target & TIOCM_DTR);
        port.setRts(target & TIOCM_RTS);
        port.setPort(path(pty));
        const struct {
            const char *what;
            std::function<void()> act;
        } steps[] = {
            {"open", [&] { port.open(); }},
            {"a change of settings", [&] { port.setBaudrate(115200); }},
            {"a reopen", [&] { port.close(); port.open(); }},
        };
        for (const auto &step : steps) {
            fakelines::setOutputs(before);
            const size_t from = fakelines::calls().size();
            step.act();
            const QString wrong = movedTogether(from, target);
            QVERIFY2(wrong.isEmpty(), qPrintable(QString(step.what) + ": " + wrong));
        }

        // Under flow control the driver owns RTS: DTR alone is set.
        fakelines::setOutputs(before);
        size_t from = fakelines::calls().size();
        port.setRtscts(true);
        const auto calls = fakelines::calls();
        QVERIFY(std::all_of(calls.begin() + long(from), calls.end(), [](const fakelines::Call &c) {
            return !setsAnOutput(c) || (c.request != TIOCMSET && c.bits == TIOCM_DTR);
        }));
        QCOMPARE(levels(fakelines::outputs()), levels((target & TIOCM_DTR) | (before & TIOCM_RTS)));
        // Turned off, it hands RTS back as the driver left it.
        fakelines::setOutputs(before);
        from = fakelines::calls().size();
        port.setRtscts(false);
        const QString wrong = movedTogether(from, target);
        QVERIFY2(wrong.isEmpty(), qPrintable("flow control turned off: " + wrong));
    }

    // The Win32 handle sets the lines one at a time: from any levels to any, the order it
    // takes passes no reset state unless the lines end in it.
    void linesSetOneAtATimePassNoResetState()
    {
        for (int before : kLevels)
            for (int target : kLevels) {
                int outputs = before;
                std::vector<int> states;
                auto set = [&](int line, bool on) {
                    outputs = on ? outputs | line : outputs & ~line;
                    states.push_back(outputs);
                };
                setDtrAndRtsInOrder(
                    target & TIOCM_DTR, target & TIOCM_RTS, [&](bool on) { set(TIOCM_DTR, on); },
                    [&](bool on) { set(TIOCM_RTS, on); });
                const QString row = levels(before) + " to " + levels(target);
                QVERIFY2(states.size() == 2 && outputs == target, qPrintable(row));
                QVERIFY2(!resetState(states[0]) || resetState(target), qPrintable(row));
            }
    }

    void readsTheInputLines_data()
    {
        QTest::addColumn<int>("inputs");
        QTest::newRow("none") << 0;
        QTest::newRow("CTS") << int(TIOCM_CTS);
        QTest::newRow("DSR") << int(TIOCM_DSR);
        QTest::newRow("DCD") << int(TIOCM_CD);
        QTest::newRow("RI") << int(TIOCM_RI);
        QTest::newRow("all") << int(TIOCM_CTS | TIOCM_DSR | TIOCM_CD | TIOCM_RI);
    }

    void readsTheInputLines()
    {
        QFETCH(int, inputs);
        testsupport::Pty pty;
        SerialPort port;
        port.setDtr(false);
        openOn(port, pty);
        fakelines::setInputs(inputs);
        QCOMPARE(describe(port.modemLines()), describe(linesOf(inputs | TIOCM_RTS)));
    }

    void rtsBelongsToTheDriverUnderRtsCts()
    {
        testsupport::Pty pty;
        SerialPort port;
        openOn(port, pty);
        port.setRts(false);
        port.setRtscts(true);
        const size_t before = fakelines::calls().size();
        for (bool on : {true, false}) {
            try {
                port.setRts(on);
                QFAIL("RTS was set by hand under RTS/CTS flow control");
            } catch (const SerialValueError &e) {
                QCOMPARE(QString(e.what()),
                         QString::fromStdString(std::string(on ? "Could not set" : "Could not clear")
                                                + " RTS on " + path(pty)
                                                + ": the driver owns RTS under RTS/CTS flow control"));
            }
        }
        QCOMPARE(port.rts(), false);
        port.setBaudrate(57600);
        const auto calls = fakelines::calls();
        QVERIFY(std::none_of(calls.begin() + long(before), calls.end(), touchesRts));

        // The driver raised RTS meanwhile; without flow control the line is the handle's again.
        fakelines::setOutputs(TIOCM_DTR | TIOCM_RTS);
        port.setRtscts(false);
        QCOMPARE(fakelines::outputs(), int(TIOCM_DTR));
    }

    void breakHoldsTheLineForItsLength_data()
    {
        QTest::addColumn<int>("ms");
        QTest::newRow("30 ms") << 30;
        QTest::newRow("120 ms") << 120;
    }

    void breakHoldsTheLineForItsLength()
    {
        QFETCH(int, ms);
        testsupport::Pty pty;
        SerialPort port;
        openOn(port, pty);
        port.sendBreak(std::chrono::milliseconds(ms));
        std::vector<fakelines::Call> breaks;
        for (const auto &c : fakelines::calls())
            if (c.request == TIOCSBRK || c.request == TIOCCBRK)
                breaks.push_back(c);
        QCOMPARE(breaks.size(), size_t(2));
        QCOMPARE(breaks[0].request, (unsigned long)TIOCSBRK);
        QCOMPARE(breaks[1].request, (unsigned long)TIOCCBRK);
        // Never short; late by no more than a busy machine wakes a thread late. A break of the
        // driver's fixed length (250 ms on Linux) fails both rows.
        const auto held = std::chrono::duration_cast<std::chrono::microseconds>(breaks[1].at - breaks[0].at);
        QVERIFY2(held >= std::chrono::milliseconds(ms) && held <= std::chrono::milliseconds(ms + 25),
                 qPrintable(QStringLiteral("held %1 us").arg(held.count())));
    }

    void breakEndsAtOnceWhenCancelledAndNeedsALength()
    {
        testsupport::Pty pty;
        SerialPort port;
        openOn(port, pty);
        QVERIFY_EXCEPTION_THROWN(port.sendBreak(0ms), SerialValueError);
        QVERIFY_EXCEPTION_THROWN(port.sendBreak(-5ms), SerialValueError);
        QVERIFY_EXCEPTION_THROWN(port.sendBreak(std::chrono::hours(2)), SerialValueError);
        const auto refused = fakelines::calls();
        QVERIFY(std::none_of(refused.begin(), refused.end(),
                             [](const fakelines::Call &c) { return c.request == TIOCSBRK; }));

        auto pending = std::async(std::launch::async, [&] { port.sendBreak(60s); });
        std::this_thread::sleep_for(100ms);
        port.cancelBreak();
        QVERIFY(pending.wait_for(5s) == std::future_status::ready);
        pending.get();
        const auto calls = fakelines::calls();
        QVERIFY(!calls.empty());
        QCOMPARE(calls.back().request, (unsigned long)TIOCCBRK);
    }

    // A change must show while it matters (a board that has just reset, a carrier lost),
    // and only the device's lines count as a change.
    void watcherReportsEachChangePromptly()
    {
        testsupport::Pty pty;
        SerialPort port;
        openOn(port, pty);
        LineWatcherThread watcher;
        watcher.setPort(&port);
        Reports reports(watcher);
        watcher.start();
        QTRY_COMPARE_WITH_TIMEOUT(reports.lineCount(), size_t(1), 5000);
        QCOMPARE(describe(reports.line(0).second), describe(linesOf(TIOCM_DTR | TIOCM_RTS)));

        const int changes[] = {TIOCM_CTS, TIOCM_CTS | TIOCM_DSR, TIOCM_CD, TIOCM_RI, 0, TIOCM_DSR};
        std::vector<long long> latencies;
        for (int inputs : changes) {
            // Our own lines are not news: the next report is the device's change alone.
            port.setDtr(!port.dtr());
            std::this_thread::sleep_for(20ms);
            const size_t before = reports.lineCount();
            const auto changed = Clock::now();
            fakelines::setInputs(inputs);
            QTRY_COMPARE_WITH_TIMEOUT(reports.lineCount(), before + 1, 5000);
            const auto [at, lines] = reports.line(before);
            latencies.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(at - changed).count());
            QCOMPARE(describe(lines), describe(linesOf(inputs | TIOCM_RTS | (port.dtr() ? TIOCM_DTR : 0))));
        }
        std::sort(latencies.begin(), latencies.end());
        QVERIFY2(latencies[latencies.size() / 2] <= 100,
                 qPrintable(QStringLiteral("median %1 ms").arg(latencies[latencies.size() / 2])));

        const auto stopping = Clock::now();
        watcher.join();
        QVERIFY(Clock::now() - stopping < 250ms);
        QVERIFY(!watcher.isRunning());
        QCOMPARE(reports.lineCount(), size_t(1 + std::size(changes)));
        QCOMPARE(reports.unavailableCount(), 0);
        QVERIFY(reports.failureTexts().isEmpty());
    }

    // Noise on the inputs (a fast UART's lines left floating) makes every read differ.
    // The owner hears of it a few times a second, not at every read; a change that comes
    // while the watcher holds back is still reported, and a stop ends it at once.
    void watcherPacesReportsOfNoisyInputs()
    {
        testsupport::Pty pty;
        SerialPort port;
        openOn(port, pty);
        LineWatcherThread watcher;
        watcher.setPort(&port);
        Reports reports(watcher);
        watcher.start();
        QTRY_COMPARE_WITH_TIMEOUT(reports.lineCount(), size_t(1), 5000);

        auto reads = [] {
            const auto calls = fakelines::calls();
            return size_t(std::count_if(calls.begin(), calls.end(),
                                        [](const fakelines::Call &c) { return c.request == TIOCMGET; }));
        };
        const size_t readsBefore = reads();
        const size_t reportsBefore = reports.lineCount();
        const auto noiseStart = Clock::now();
        fakelines::toggleInputs(TIOCM_CTS | TIOCM_CD);
        std::this_thread::sleep_for(1s);
        fakelines::toggleInputs(0);
        // Neither of the two states the noise went through.
        const int settled = TIOCM_DSR | TIOCM_RI;
        fakelines::setInputs(settled);
        const double seconds = std::chrono::duration<double>(Clock::now() - noiseStart).count();
        const size_t noisyReports = reports.lineCount() - reportsBefore;
        const size_t noisyReads = reads() - readsBefore;
        qInfo("noise for %.2f s: %zu reports, %zu reads of the lines", seconds, noisyReports, noisyReads);
        QVERIFY2(noisyReports >= 5 && noisyReports <= size_t(30 * seconds),
                 qPrintable(QStringLiteral("%1 reports").arg(noisyReports)));
        QVERIFY2(noisyReads <= size_t(60 * seconds), qPrintable(QStringLiteral("%1 reads").arg(noisyReads)));

        const QString expected = describe(linesOf(settled | TIOCM_DTR | TIOCM_RTS));
        QTRY_COMPARE_WITH_TIMEOUT(describe(reports.line(reports.lineCount() - 1).second), expected, 2000);
        const size_t afterNoise = reports.lineCount();
        std::this_thread::sleep_for(150ms);
        QCOMPARE(reports.lineCount(), afterNoise);

        // A stop while the watcher holds back.
        fakelines::toggleInputs(TIOCM_CTS);
        std::this_thread::sleep_for(100ms);
        const auto stopping = Clock::now();
        watcher.join();
        QVERIFY(Clock::now() - stopping < 250ms);
        QVERIFY(!watcher.isRunning());
        QCOMPARE(reports.unavailableCount(), 0);
        QVERIFY(reports.failureTexts().isEmpty());
    }

    void watcherReportsAFailureOnceAndEnds()
    {
        testsupport::Pty pty;
        SerialPort port;
        openOn(port, pty);
        LineWatcherThread watcher;
        watcher.setPort(&port);
        Reports reports(watcher);
        watcher.start();
        QTRY_COMPARE_WITH_TIMEOUT(reports.lineCount(), size_t(1), 5000);
        fakelines::failWith(EIO);
        QTRY_VERIFY_WITH_TIMEOUT(watcher.isFinished(), 5000);
        QCOMPARE(reports.failureTexts(),
                 QStringList(QString::fromStdString("Could not read the modem lines of " + path(pty) + ": "
                                                    + std::strerror(EIO))));
        QCOMPARE(reports.unavailableCount(), 0);

        // A line that cannot be set is not taken as set.
        try {
            port.setDtr(false);
            QFAIL("DTR was cleared on a port that failed");
        } catch (const SerialLinesUnavailable &) {
            QFAIL("a failing device was taken for one without lines");
        } catch (const SerialError &e) {
            QCOMPARE(QString(e.what()), QString::fromStdString("Could not clear DTR on " + path(pty) + ": "
                                                               + std::strerror(EIO)));
        }
        QCOMPARE(port.dtr(), true);
        watcher.join();
    }

    // A pseudo-terminal as it is refuses the modem lines. That is the port's nature, not a
    // passing failure: it opens, each explicit request says so, and a watcher says it
    // once per start instead of once per look.
    void portWithoutLinesOpensAndSaysSoOnce()
    {
        fakelines::enable(false);
        testsupport::Pty pty;
        SerialPort port;
        port.setRts(false);
        openOn(port, pty);
        QVERIFY(port.isOpen());
        const std::string reason = std::strerror(ENOTTY);
        const struct {
            std::function<void()> act;
            std::string text;
        } refusals[] = {
            {[&] { port.modemLines(); }, "Could not read the modem lines of " + path(pty) + ": " + reason},
            {[&] { port.setDtr(false); }, "Could not clear DTR on " + path(pty) + ": " + reason},
            {[&] { port.setRts(true); }, "Could not set RTS on " + path(pty) + ": " + reason},
            {[&] { port.waitForLineChange(ModemLines(), 1.0); },
             "Could not read the modem lines of " + path(pty) + ": " + reason},
        };
        for (const auto &refusal : refusals) {
            try {
                refusal.act();
                QFAIL(("no refusal: " + refusal.text).c_str());
            } catch (const SerialLinesUnavailable &e) {
                QCOMPARE(QString(e.what()), QString::fromStdString(refusal.text));
            }
        }
        QCOMPARE(port.dtr(), true);
        QCOMPARE(port.rts(), false);

        LineWatcherThread watcher;
        watcher.setPort(&port);
        Reports reports(watcher);
        for (int start = 1; start <= 2; ++start) {
            watcher.start();
            QTRY_COMPARE_WITH_TIMEOUT(reports.unavailableCount(), start, 5000);
            QTRY_VERIFY_WITH_TIMEOUT(watcher.isFinished(), 5000);
            // Ended by itself, it starts again only after a join, as the session does at
            // close.
            watcher.start();
            QVERIFY(watcher.isFinished());
            watcher.join();
        }
        watcher.join();
        QCOMPARE(reports.unavailableCount(), 2);
        QCOMPARE(reports.lineCount(), size_t(0));
        QVERIFY(reports.failureTexts().isEmpty());
        QCOMPARE(reports.unavailable.first(), QString::fromStdString(refusals[0].text));
    }
};

NEROLITH_CORE_TEST_MAIN(TestControlLines)
#include "tst_controllines.moc"
