// The port session on a real pseudo-terminal, without a window: opening, received chunks,
// writes and their progress, the loop's ticks, closing, and a device that goes away.
#include "serialsupport.h"

#include <QElapsedTimer>
#include <QSemaphore>
#include <QSignalSpy>

#include "formats/viewmode.h"
#include "serial/loopsendthread.h"
#include "session/portsession.h"
#include "serial/readerthread.h"

using testsupport::randomBytes;

namespace {

constexpr int BIG = testsupport::MORE_THAN_A_PTY_HOLDS;

PortSettings settingsFor(const testsupport::Pty &pty)
{
    return testsupport::portSettings(pty.slavePath, "9600");
}

// Collects the results of writes in the order their follow-ups ran.
struct Results {
    WriteRequest request(int tag, const QString &name)
    {
        WriteRequest r;
        r.tag = tag;
        r.done = [this, name](const WriterThread::Result &result) {
            names << name;
            results << result;
        };
        return r;
    }
    QStringList names;
    QList<WriterThread::Result> results;
};

} // namespace

class TestPortSession : public QObject {
    Q_OBJECT

private slots:
    void rawBytesReachEveryClientWhileWanted()
    {
        testsupport::Pty pty;
        PortSession session;
        session.open(settingsFor(pty));
        session.reader()->setViewMode(VIEWMODE_HEX_UPPERCASE);
        QSignalSpy raw(&session, &PortSession::receivedBytes);
        QSignalSpy pairs(&session, &PortSession::receivedLines);
        QObject plot, rules;
        session.wantBytes(&plot, true);
        session.wantBytes(&rules, true);
        QVERIFY(pty.writeAll(QByteArray("a\\b")));
        QTRY_COMPARE(pairs.size(), 1);
        QCOMPARE(raw.size(), 1);
        QCOMPARE(raw.at(0).at(0).toByteArray(), QByteArray("a\\b"));
        // One client letting go leaves the other's feed on.
        session.wantBytes(&plot, false);
        QVERIFY(pty.writeAll(QByteArray("cd")));
        QTRY_COMPARE(pairs.size(), 2);
        QCOMPARE(raw.size(), 2);
        session.wantBytes(&rules, false);
        QVERIFY(pty.writeAll(QByteArray("ef")));
        QTRY_COMPARE(pairs.size(), 3);
        QCOMPARE(raw.size(), 2);
        session.close();
    }

    void opensWithEverySettingAndDeliversChunks()
    {
        testsupport::Pty pty;
        PortSession session;
        PortSettings settings = settingsFor(pty);
        settings.baudrate = " 57600 ";
        settings.bytesize = 7;
        settings.parity = 'E';
        settings.stopbits = StopBits::Two;
        settings.xonxoff = true;
        settings.timeout = 0.25;
        session.open(settings);
        QVERIFY(session.isOpen());
        QCOMPARE(session.port().port(), settings.port);
        QCOMPARE(session.port().baudrate(), 57600L);
        QCOMPARE(session.port().bytesize(), 7);
        QCOMPARE(session.port().parity(), 'E');
        QCOMPARE(session.port().stopbits(), StopBits::Two);
        QVERIFY(session.port().xonxoff() && !session.port().rtscts());
        QCOMPARE(session.port().timeout(), 0.25);

        session.reader()->setViewMode(VIEWMODE_HEX_UPPERCASE);
        QSignalSpy chunks(&session, &PortSession::receivedLines);
        QVERIFY(pty.writeAll(QByteArray::fromHex("31320d0a")));
        QTRY_COMPARE(chunks.size(), 1);
        const auto lines = chunks.at(0).at(0).value<ReceivedLines>();
        QCOMPARE(lines.viewMode, int(VIEWMODE_HEX_UPPERCASE));
        QCOMPARE(lines.pieces.size(), 1);
        QCOMPARE(lines.pieces[0].bytes, QByteArray::fromHex("31320d0a"));
        // A setting changed while open reaches the open port.
        session.port().setBaudrate(115200);
        QCOMPARE(session.port().baudrate(), 115200L);
        session.close();
        QVERIFY(!session.isOpen());
        QVERIFY(!session.reader()->isRunning() && !session.writer()->isRunning());
    }

    void failedOpenThrowsAndStaysClosed_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("baudrate");
        QTest::addColumn<bool>("refusedValue");
        QTest::newRow("no such device") << "/dev/nerolith-no-such-port" << "9600" << false;
        QTest::newRow("baud rate not a number") << "" << "96 00" << true;
    }

    void failedOpenThrowsAndStaysClosed()
    {
        QFETCH(QString, port);
        QFETCH(QString, baudrate);
        QFETCH(bool, refusedValue);
        testsupport::Pty pty;
        PortSession session;
        PortSettings settings = settingsFor(pty);
        if (!port.isEmpty())
            settings.port = port.toStdString();
        settings.baudrate = baudrate.toStdString();
        if (refusedValue)
            QVERIFY_EXCEPTION_THROWN(session.open(settings), SerialValueError);
        else
            QVERIFY_EXCEPTION_THROWN(session.open(settings), SerialError);
        QVERIFY(!session.isOpen());
        QVERIFY(!session.reader()->isRunning() && !session.writer()->isRunning());
        QVERIFY(!session.write("x"));   // nothing queued, nothing to follow
        QVERIFY(!session.writer()->pending());
    }

    // The device does not read, so the write is held off: closing ends it at once, its
    // result comes before close() returns and tells what the device took, and the
    // progress report that had begun ends.
    void closeDuringHeldOffWriteReturnsAtOnce()
    {
        testsupport::Pty pty;
        PortSession session;
        session.open(settingsFor(pty));
        session.writer()->setStallTimeout(0);   // the device may hold the line off for ever
        QSignalSpy progress(&session, &PortSession::writeProgress);
        QSignalSpy progressEnded(&session, &PortSession::writeProgressEnded);
        Results results;
        const QByteArray payload = randomBytes(BIG, 1);
        QElapsedTimer sinceWrite;
        sinceWrite.start();
        QVERIFY(session.write(payload.toStdString(), results.request(WRITE_ONCE, "big")));
        QVERIFY(testsupport::waitForStalledWrite(*session.writer()));
        QTRY_VERIFY(progress.size() > 0);
        QVERIFY(sinceWrite.elapsed() >= 500);
        QCOMPARE(progress.last().at(1).toLongLong(), qint64(BIG));
        QVERIFY(progress.last().at(0).toLongLong() > 0);
        QCOMPARE(progressEnded.size(), 0);

        QElapsedTimer t;
        t.start();
        session.close();
        QVERIFY2(t.elapsed() < 1000, "closing waited for the device");
        QVERIFY(!session.isOpen());
        QCOMPARE(results.names, QStringList{"big"});
        const WriterThread::Result &r = results.results.at(0);
        QVERIFY(r.cancelled);
        QCOMPARE(r.error, QString());
        QVERIFY(r.written > 0 && r.written < BIG);
        const QByteArray wire = pty.readAvailable(300);
        QCOMPARE(wire.size(), int(r.written));
        QVERIFY(wire == payload.left(wire.size()));
        QCOMPARE(progressEnded.size(), 1);
    }

    // The loop's write is held off: its ticks are skipped meanwhile, and stopping the loop
    // ends that write but not a one-off write queued behind it.
    void stoppingLoopCancelsOnlyTheLoopsWrites()
    {
        testsupport::Pty pty;
        PortSession session;
        session.open(settingsFor(pty));
        Results results;
        const QByteArray payload = randomBytes(BIG, 2);
        int ticks = 0;
        connect(&session, &PortSession::loopTick, this, [&] {
            ++ticks;
            session.write(payload.toStdString(), results.request(WRITE_LOOP, "loop"));
        });
        session.startLoop(0.01);
        QVERIFY(session.isLooping());
        QVERIFY(testsupport::waitForStalledWrite(*session.writer()));
        QVERIFY(session.write("once", results.request(WRITE_ONCE, "once")));
        QTest::qWait(300);   // some thirty periods
        QCOMPARE(ticks, 1);

        session.stopLoop();
        QVERIFY(!session.isLooping());
        QVERIFY(!session.loop()->isRunning());
        // The device reads again: the one-off write goes out after what it took of the
        // loop's.
        const QByteArray wire = pty.readAvailable(300);
        QTRY_COMPARE(results.names, (QStringList{"loop", "once"}));
        const WriterThread::Result &loop = results.results.at(0);
        QVERIFY(loop.cancelled);
        QVERIFY(loop.written > 0 && loop.written < BIG);
        const WriterThread::Result &once = results.results.at(1);
        QVERIFY(!once.cancelled);
        QCOMPARE(once.error, QString());
        QCOMPARE(once.written, qint64(4));
        QVERIFY(wire == payload.left(int(loop.written)) + "once");
        QTest::qWait(100);
        QCOMPARE(ticks, 1);
        QVERIFY(session.isOpen());
    }

    // A tick that the ticker emitted before the stop, still queued, sends nothing.
    void tickQueuedBeforeStopIsDropped()
    {
        testsupport::Pty pty;
        PortSession session;
        session.open(settingsFor(pty));
        QSemaphore emitted;
        connect(session.loop(), &LoopSendThread::trigger, session.loop(),
                [&emitted] { emitted.release(); }, Qt::DirectConnection);
        QSignalSpy ticks(&session, &PortSession::loopTick);
        session.startLoop(100);
        QVERIFY(emitted.tryAcquire(1, 5000));   // the first tick is in the queue
        session.stopLoop();
        QTest::qWait(50);
        QCOMPARE(ticks.size(), 0);
        // And the next start ticks again.
        session.startLoop(100);
        QTRY_COMPARE(ticks.size(), 1);
        session.stopLoop();
    }

    // The device goes away: one failure, the port closed, and the session opens again on
    // another device.
    void deviceGoneEndsSessionOnce()
    {
        auto pty = std::make_unique<testsupport::Pty>();
        PortSession session;
        session.open(settingsFor(*pty));
        session.startLoop(100);
        QSignalSpy failed(&session, &PortSession::readFailed);
        pty->closeMaster();
        QTRY_COMPARE(failed.size(), 1);
        QVERIFY(!session.isOpen());
        QVERIFY(!session.isLooping());
        QVERIFY(!failed.at(0).at(0).toString().isEmpty());
        QVERIFY(!session.reader()->isRunning() && !session.loop()->isRunning());
        QTest::qWait(700);   // longer than a read timeout
        QCOMPARE(failed.size(), 1);

        testsupport::Pty again;
        session.open(settingsFor(again));
        QVERIFY(session.isOpen());
        QSignalSpy chunks(&session, &PortSession::receivedLines);
        QVERIFY(again.writeAll("A"));
        QTRY_COMPARE(chunks.size(), 1);
    }
};

NEROLITH_CORE_TEST_MAIN(TestPortSession)
#include "tst_portsession.moc"
