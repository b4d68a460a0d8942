// The port session on a network port, without a window: the connection is made on a
// worker and reported, a failure is reported rather than thrown, a close ends a
// connection under way, a server that goes away closes the port as a device that goes
// away does and, with reopening on, the port comes back once the server does, and a
// value the server refuses is reported with the server's value taken.
#include "netservers.h"
#include "serialsupport.h"

#include <QElapsedTimer>
#include <QSignalSpy>

#include "serial/writerthread.h"
#include "session/portsession.h"

using testsupport::Pty;
using testsupport::SerialServer;

namespace {

PortSettings settingsFor(const QString &address)
{
    return testsupport::portSettings(address, "115200");
}

// Bytes the session hands over, gathered from its raw feed.
struct Received {
    explicit Received(PortSession &session) : spy(&session, &PortSession::receivedBytes)
    {
        session.wantBytes(&client, true);
    }
    QByteArray bytes() const
    {
        QByteArray all;
        for (const QList<QVariant> &args : spy)
            all += args.at(0).toByteArray();
        return all;
    }
    QObject client;
    QSignalSpy spy;
};

} // namespace

class TestNetSession : public QObject {
    Q_OBJECT

private slots:
    void connectsOnAWorkerAndCarriesBytes();
    void failuresAreReportedAndMalformedAddressesRefusedAtOnce();
    void closeEndsAConnectionUnderWay();
    void lostServerClosesThePortAndItsReturnReopensIt();
    void refusedValueIsReportedAndTheServersTaken();
    void heldOffSendShowsProgressAndStopsAtOnce();
};

void TestNetSession::connectsOnAWorkerAndCarriesBytes()
{
    if (const QString why = SerialServer::missing(SerialServer::Ser2net); !why.isEmpty())
        QSKIP(qPrintable(why));
    Pty pty;
    SerialServer server(SerialServer::Ser2net, pty.slavePath);
    QVERIFY2(server.start(), qPrintable(server.error));
    PortSession session;
    QSignalSpy connecting(&session, &PortSession::connecting);
    QSignalSpy opened(&session, &PortSession::opened);
    QSignalSpy failed(&session, &PortSession::openFailed);
    Received received(session);
    session.open(settingsFor(server.rfc2217Url()));
    // open() returned before anything was connected.
    QVERIFY(session.isConnecting());
    QVERIFY(!session.isOpen());
    QCOMPARE(connecting.size(), 1);
    QCOMPARE(connecting.at(0).at(0).toString(), server.rfc2217Url());
    QVERIFY(!session.write("early"));   // refused while connecting: nothing is queued
    QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, 6000);
    QVERIFY(failed.isEmpty());
    QVERIFY(session.isOpen() && !session.isConnecting());
    QCOMPARE(int(session.port().kind()), int(PortKind::Rfc2217));
    QVERIFY(pty.writeAll("from the device"));
    QTRY_COMPARE(received.bytes(), QByteArray("from the device"));
    QVERIFY(session.write("to the device"));
    QCOMPARE(pty.readExactly(13), QByteArray("to the device"));
    session.close();
    QVERIFY(!session.isOpen());
}

void TestNetSession::failuresAreReportedAndMalformedAddressesRefusedAtOnce()
{
    PortSession session;
    QSignalSpy connecting(&session, &PortSession::connecting);
    QSignalSpy failed(&session, &PortSession::openFailed);
    const quint16 free = testsupport::freeLoopbackPort();
    session.open(settingsFor(QStringLiteral("rfc2217://127.0.0.1:%1").arg(free)));
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 6000);
    QCOMPARE(failed.at(0).at(0).toString(),
             QStringLiteral("Could not connect to 127.0.0.1:%1: Connection refused").arg(free));
    QVERIFY(!session.isConnecting() && !session.isOpen());

    QVERIFY_EXCEPTION_THROWN(session.open(settingsFor(QStringLiteral("tcp://lab-pi"))), SerialValueError);
    QCOMPARE(connecting.size(), 1);
    QVERIFY(!session.isConnecting());
}

void TestNetSession::closeEndsAConnectionUnderWay()
{
    testsupport::SilentPeer peer;
    PortSession session;
    QSignalSpy opened(&session, &PortSession::opened);
    QSignalSpy failed(&session, &PortSession::openFailed);
    session.open(settingsFor(QStringLiteral("rfc2217://127.0.0.1:%1").arg(peer.port)));
    QVERIFY(session.isConnecting());
    QTest::qWait(200);
    QElapsedTimer clock;
    clock.start();
    session.close();
    // Not the 5 s the attempt would have taken.
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!session.isConnecting() && !session.isOpen());
    // The ended attempt says nothing afterwards; a new one runs its full course.
    QTest::qWait(300);
    QVERIFY(opened.isEmpty() && failed.isEmpty());
    session.open(settingsFor(QStringLiteral("rfc2217://127.0.0.1:%1").arg(peer.port)));
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 7000);
    QVERIFY2(failed.at(0).at(0).toString().endsWith(QLatin1String("(the server did not answer)")),
             qPrintable(failed.at(0).at(0).toString()));
}

void TestNetSession::lostServerClosesThePortAndItsReturnReopensIt()
{
    if (const QString why = SerialServer::missing(SerialServer::Ser2net); !why.isEmpty())
        QSKIP(qPrintable(why));
    Pty pty;
    SerialServer server(SerialServer::Ser2net, pty.slavePath);
    QVERIFY2(server.start(), qPrintable(server.error));
    PortSession session;
    session.setReopen(true);
    QSignalSpy opened(&session, &PortSession::opened);
    QSignalSpy lost(&session, &PortSession::readFailed);
    QSignalSpy waiting(&session, &PortSession::waiting);
    QSignalSpy reopened(&session, &PortSession::reopened);
    Received received(session);
    PortSettings settings = settingsFor(server.rfc2217Url());
    settings.baudrate = "57600";
    session.open(settings);
    QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, 6000);

    server.kill();
    QTRY_COMPARE_WITH_TIMEOUT(lost.size(), 1, 5000);
    QVERIFY2(lost.at(0).at(0).toString().startsWith(QStringLiteral("Could not read from %1: ").arg(server.rfc2217Url())),
             qPrintable(lost.at(0).at(0).toString()));
    QVERIFY(!session.isOpen());
    QCOMPARE(waiting.size(), 1);
    QVERIFY(session.isWaiting());
    // Refused attempts go on while the server is away.
    QTest::qWait(2500);
    QVERIFY(reopened.isEmpty() && session.isWaiting());

    QVERIFY2(server.start(), qPrintable(server.error));
    QTRY_COMPARE_WITH_TIMEOUT(reopened.size(), 1, 5000);
    QCOMPARE(reopened.at(0).at(0).toString(), server.rfc2217Url());
    QVERIFY(session.isOpen() && !session.isWaiting());
    QCOMPARE(session.port().baudrate(), 57600L);
    QVERIFY(pty.writeAll("back"));
    QTRY_COMPARE(received.bytes(), QByteArray("back"));
    QVERIFY(session.write("again"));
    QCOMPARE(pty.readExactly(5), QByteArray("again"));
    // The user's close ends it all: no wait follows.
    session.close();
    QVERIFY(!session.isWaiting());
}

void TestNetSession::refusedValueIsReportedAndTheServersTaken()
{
    testsupport::ScriptedRfc2217Peer peer(9600);
    PortSession session;
    QSignalSpy opened(&session, &PortSession::opened);
    QSignalSpy refused(&session, &PortSession::lineSettingRefused);
    session.open(settingsFor(peer.url()));
    QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, 6000);
    // Refused at open: the handle has the server's rate before the window asks for it.
    QCOMPARE(refused.size(), 1);
    QCOMPARE(refused.at(0).at(0).toString(),
             QStringLiteral("The server of %1 refused 115200 baud and keeps 9600 baud").arg(peer.url()));
    QCOMPARE(session.port().baudrate(), 9600L);
    // While open: a change that returns at once, refused in the server's own time. Two
    // quick changes are one refusal, of the last.
    session.port().setBaudrate(19200);
    session.port().setBaudrate(38400);
    QTRY_COMPARE(refused.size(), 2);
    QCOMPARE(refused.at(1).at(0).toString(),
             QStringLiteral("The server of %1 refused 38400 baud and keeps 9600 baud").arg(peer.url()));
    QCOMPARE(session.port().baudrate(), 9600L);
    // What the server takes is no refusal.
    session.port().setParity('E');
    QTest::qWait(300);
    QCOMPARE(refused.size(), 2);
    QCOMPARE(session.port().parity(), 'E');
    session.close();
}

// A device that takes nothing: the server stops reading, the connection fills, and the
// send goes on reporting its progress until the close ends it at once.
void TestNetSession::heldOffSendShowsProgressAndStopsAtOnce()
{
    if (const QString why = SerialServer::missing(SerialServer::Ser2net); !why.isEmpty())
        QSKIP(qPrintable(why));
    Pty pty;
    SerialServer server(SerialServer::Ser2net, pty.slavePath);
    QVERIFY2(server.start(), qPrintable(server.error));
    PortSession session;
    QSignalSpy opened(&session, &PortSession::opened);
    session.open(settingsFor(server.rfc2217Url()));
    QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, 6000);
    session.writer()->setStallTimeout(0);
    QSignalSpy progress(&session, &PortSession::writeProgress);
    WriterThread::Result result;
    bool ended = false;
    WriteRequest request;
    request.done = [&](const WriterThread::Result &r) {
        result = r;
        ended = true;
    };
    // More than the pseudo-terminal, the server and both socket buffers hold, with IAC
    // bytes to double all through it.
    constexpr int size = 64 << 20;
    const QByteArray payload = testsupport::randomBytes(size, 7);
    QVERIFY(session.write(payload.toStdString(), request));
    QVERIFY(testsupport::waitForStalledWrite(*session.writer()));
    QTRY_VERIFY(progress.size() > 0);
    QCOMPARE(progress.last().at(1).toLongLong(), qint64(size));
    const qint64 reported = progress.last().at(0).toLongLong();
    QVERIFY(reported > 0 && reported < size);

    QElapsedTimer clock;
    clock.start();
    session.close();
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(ended && result.cancelled && result.error.isEmpty());
    QVERIFY(result.written >= reported && result.written < size);
    // What reached the device is the send's beginning, as it was.
    const QByteArray wire = pty.readAvailable(300);
    QVERIFY(wire.size() <= result.written);
    QVERIFY(wire == payload.left(wire.size()));
}

QTEST_GUILESS_MAIN(TestNetSession)
#include "tst_netsession.moc"
