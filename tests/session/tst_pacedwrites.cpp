// Paced writes on a real pseudo-terminal: the bytes, and the gaps between them as the
// device side sees them; a write that waits for the device's prompt before each line.
#include "serialsupport.h"

#include <QElapsedTimer>
#include <QThread>

#include "devicethread.h"
#include "session/portsession.h"

using testsupport::DeviceThread;
using testsupport::steadyMs;

Q_DECLARE_METATYPE(std::vector<int>)

namespace {

// How far a gap on the device side may be from the pace asked for.
constexpr double GAP_TOLERANCE_MS = 5;

struct Outcome {
    bool ended = false;
    WriteResult result;
};

WriteRequest pacedRequest(Pace::Kind kind, int delayMs, Outcome &outcome)
{
    WriteRequest request;
    request.pace.kind = kind;
    request.pace.delayMs = delayMs;
    request.done = [&outcome](const WriteResult &result) {
        outcome.ended = true;
        outcome.result = result;
    };
    return request;
}

// A line at a time, each after the prompt "> ".
WriteRequest promptRequest(Outcome &outcome, int timeoutMs = 1000)
{
    WriteRequest request = pacedRequest(Pace::Kind::Prompt, 0, outcome);
    request.pace.prompt = "> ";
    request.pace.timeoutMs = timeoutMs;
    return request;
}

// The arrival time of the first byte of each piece that `ends` closes.
std::vector<double> pieceStarts(const std::vector<double> &times, const std::vector<int> &starts)
{
    std::vector<double> out;
    for (const int at : starts)
        out.push_back(times.at(size_t(at)));
    return out;
}

} // namespace

class TestPacedWrites : public QObject {
    Q_OBJECT

private slots:
    void piecesArriveWithTheirGaps_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<std::vector<int>>("starts");   // where each piece begins
        QTest::newRow("a character at a time") << int(Pace::Kind::PerCharacter) << 20
                                               << QByteArray("ab\ncd") << std::vector<int>{0, 1, 2, 3, 4};
        // LF, CR LF and a lone CR each end a line; the last line needs no end.
        QTest::newRow("a line at a time") << int(Pace::Kind::PerLine) << 50
                                          << QByteArray("one\ntwo\r\nthree\rfour")
                                          << std::vector<int>{0, 4, 9, 15};
        QTest::newRow("binary lines") << int(Pace::Kind::PerLine) << 30
                                      << QByteArray("\x00\x0a\xff\x0a\x0a", 5)
                                      << std::vector<int>{0, 2, 4};
    }
    // A gap out of tolerance on a loaded machine is a moment's scheduling and comes once;
    // a fault of the pacing comes every time: each row gets three tries.
    void piecesArriveWithTheirGaps()
    {
        QFETCH(int, kind);
        QFETCH(int, delayMs);
        QFETCH(QByteArray, payload);
        QFETCH(std::vector<int>, starts);
        QStringList missed;
        for (int attempt = 0; attempt < 3; ++attempt) {
            testsupport::Pty pty;
            DeviceThread device(pty.master);
            PortSession session;
            session.open(testsupport::portSettings(pty.slavePath));
            Outcome outcome;
            QVERIFY(session.write(payload.toStdString(),
                                  pacedRequest(Pace::Kind(kind), delayMs, outcome)));
            QTRY_VERIFY(outcome.ended);
            QCOMPARE(outcome.result.error, QString());
            QCOMPARE(outcome.result.written, qint64(payload.size()));
            QTRY_COMPARE(device.received(), payload);
            // Each piece came in a read of its own: nothing went out early.
            const std::vector<double> times = device.times();
            for (size_t i = 1; i < starts.size(); ++i)
                QVERIFY(times.at(size_t(starts[i]) - 1) < times.at(size_t(starts[i])));
            const std::vector<double> at = pieceStarts(times, starts);
            QStringList gaps;
            bool inTolerance = true;
            for (size_t i = 1; i < at.size(); ++i) {
                const double gap = at[i] - at[i - 1];
                gaps << QString::number(gap, 'f', 1);
                inTolerance = inTolerance && qAbs(gap - delayMs) <= GAP_TOLERANCE_MS;
            }
            session.close();
            if (inTolerance)
                return;
            missed << gaps.join(QLatin1Char(' '));
            qWarning("gaps out of tolerance (loaded machine?): %s ms", qPrintable(missed.last()));
        }
        QFAIL(qPrintable(QStringLiteral("gaps of %1 ms in every try: %2")
                             .arg(delayMs)
                             .arg(missed.join(QStringLiteral("; ")))));
    }

    // The device prompts 80 ms after each line: every next line comes after its prompt,
    // and the last one is not waited for.
    void waitsForThePromptBeforeEachLine()
    {
        testsupport::Pty pty;
        std::vector<double> prompted;
        std::mutex mutex;
        DeviceThread device(pty.master, [&](const QByteArray &read) {
            QByteArray reply;
            for (int n = int(read.count('\n')); n > 0; --n) {
                QThread::msleep(80);
                std::lock_guard<std::mutex> lock(mutex);
                prompted.push_back(steadyMs());
                reply += "\r\n> ";
            }
            return reply;
        });
        PortSession session;
        session.open(testsupport::portSettings(pty.slavePath));
        Outcome outcome;
        const QByteArray payload("ls\ncd /tmp\npwd\nexit");
        QVERIFY(session.write(payload.toStdString(), promptRequest(outcome)));
        QTRY_VERIFY_WITH_TIMEOUT(outcome.ended, 3000);
        QCOMPARE(outcome.result.error, QString());
        QTRY_COMPARE(device.received(), payload);
        const std::vector<double> starts = pieceStarts(device.times(), {0, 3, 11, 15});
        std::lock_guard<std::mutex> lock(mutex);
        QCOMPARE(prompted.size(), size_t(3));
        for (size_t i = 0; i < prompted.size(); ++i)
            QVERIFY2(starts[i + 1] > prompted[i],
                     qPrintable(QStringLiteral("line %1 came before the prompt").arg(i + 2)));
        session.close();
    }

    // The prompt comes for two lines only: the third is the last one sent, and the write
    // fails naming it.
    void stopsWhenThePromptIsLate()
    {
        testsupport::Pty pty;
        std::atomic<int> lines{0};
        DeviceThread device(pty.master, [&lines](const QByteArray &read) {
            QByteArray reply;
            for (int n = int(read.count('\n')); n > 0; --n)
                if (++lines <= 2)
                    reply += "ok\r\n> ";
            return reply;
        });
        PortSession session;
        session.open(testsupport::portSettings(pty.slavePath));
        Outcome outcome;
        QElapsedTimer t;
        t.start();
        QVERIFY(session.write(std::string("1\n2\n3\n4\n5\n"), promptRequest(outcome, 300)));
        QTRY_VERIFY_WITH_TIMEOUT(outcome.ended, 3000);
        QVERIFY(t.elapsed() >= 300);
        QCOMPARE(outcome.result.error,
                 QStringLiteral("Stopped after line 3 of 5: no prompt came within 300 ms"));
        QCOMPARE(outcome.result.written, qint64(6));
        QTest::qWait(100);
        QCOMPARE(device.received(), QByteArray("1\n2\n3\n"));
        session.close();
    }

    // A stop ends a write in its pause at once, with what the device took.
    void stopEndsAPausedWriteAtOnce()
    {
        testsupport::Pty pty;
        DeviceThread device(pty.master);
        PortSession session;
        session.open(testsupport::portSettings(pty.slavePath));
        Outcome outcome;
        QVERIFY(session.write(std::string("first\nsecond\n"),
                              pacedRequest(Pace::Kind::PerLine, 60000, outcome)));
        QTRY_COMPARE(device.received(), QByteArray("first\n"));
        QElapsedTimer t;
        t.start();
        session.writer()->cancel(WRITE_ONCE);
        QTRY_VERIFY_WITH_TIMEOUT(outcome.ended, 1000);
        QVERIFY(t.elapsed() < 500);
        QVERIFY(outcome.result.cancelled);
        QCOMPARE(outcome.result.written, qint64(6));
        // The next write goes out as usual.
        Outcome next;
        QVERIFY(session.write(std::string("x"), pacedRequest(Pace::Kind::None, 0, next)));
        QTRY_COMPARE(device.received(), QByteArray("first\nx"));
        session.close();
    }
};

NEROLITH_CORE_TEST_MAIN(TestPacedWrites)
#include "tst_pacedwrites.moc"
