// The serial handle on a network port, against real serial servers started on loopback
// (ser2net, pyserial's RFC 2217 server), each with a pseudo-terminal as its device: the
// test plays the device on the master side and the port talks to it across the server.
#include "netservers.h"
#include "serialsupport.h"

#include "serial/serialport.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

using namespace std::chrono_literals;
using testsupport::Pty;
using testsupport::SerialServer;

// QTest::addColumn and QFETCH carry values through QMetaType, so the enum has to be declared here
// before a data table can use it as a column type. Url has no such declaration and travels through
// the tables as int.
Q_DECLARE_METATYPE(SerialServer::Kind)

namespace {

// The order counts: everyByteBothWaysByteExact uses the value as an index into its table of
// expected port kinds, so a change here needs the same change there.
enum class Url { Rfc2217, Raw, Telnet };

QString urlOf(const SerialServer &server, Url url)
{
    switch (url) {
    case Url::Raw: return server.rawUrl();
    case Url::Telnet: return server.telnetUrl();
    default: return server.rfc2217Url();
    }
}

// Every byte value, then random bytes: `size` in all.
QByteArray everyByteThenRandom(int size, quint32 seed)
{
    // The fixed part is 256 + 7 + 4 = 267 bytes, so size must be at least that or the count of
    // random bytes turns negative. With 1 << 20, 1048309 random bytes follow. The explicit length
    // 4 keeps the NUL, at which a plain C string would end.
    QByteArray bytes(256, '\0');
    for (int i = 0; i < 256; ++i)
        bytes[i] = char(i);
    // Runs of IAC, which the Telnet stream doubles, and a CR NUL, which plain Telnet
    // would change.
    bytes += QByteArray(7, char(0xff)) + QByteArray("\r\0\r\n", 4);
    return bytes + testsupport::randomBytes(size - bytes.size(), seed);
}

// The slave's settings as the server left them, looked at through the master.
termios deviceSide(const Pty &pty)
{
    // Zeroed first, so a failed tcgetattr gives speed 0 and no flags, which matches none of the
    // rates the tests wait for.
    termios t{};
    tcgetattr(pty.master, &t);
    return t;
}

speed_t deviceSpeed(const Pty &pty)
{
    const termios t = deviceSide(pty);
    return cfgetospeed(&t);
}

// Reads the device side until `count` bytes came or the time is up.
QByteArray drainMaster(const Pty &pty, int count, int timeoutMs)
{
    QByteArray got;
    QElapsedTimer clock;
    clock.start();
    char buffer[65536];
    // The short poll lets the deadline be checked about every 50 ms even when nothing arrives. On
    // time-out the caller gets what came so far. The last read may also bring more than count;
    // nothing is cut off, so a caller that compares the whole result notices surplus bytes.
    while (got.size() < count && clock.elapsed() < timeoutMs) {
        pollfd p{pty.master, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) {
            const ssize_t n = ::read(pty.master, buffer, sizeof buffer);
            if (n > 0)
                got.append(buffer, int(n));
        }
    }
    return got;
}

QStringList preloadLines(const QTemporaryDir &dir)
{
    return {QStringLiteral("LD_PRELOAD=%1").arg(QStringLiteral(FAKELINES_PRELOAD)),
            QStringLiteral("NEROLITH_FAKE_LINES_FILE=%1").arg(dir.filePath(QStringLiteral("inputs"))),
            QStringLiteral("NEROLITH_FAKE_LINES_LOG=%1").arg(dir.filePath(QStringLiteral("log")))};
}

// pyserial's server asks the device for its modem lines every second and ends the
// connection when it has none, as a pseudo-terminal has not: it always gets the stand-in.
QStringList environmentFor(SerialServer::Kind kind, const QTemporaryDir &dir)
{
    return kind == SerialServer::PySerial ? preloadLines(dir) : QStringList();
}

} // namespace

// QTest runs the private slots in the order of declaration and calls a slot once for each row of
// the slot with the same name plus _data. Each run builds its own pseudo-terminal, server and
// port, so no state passes from one to the next.
class TestNetPort : public QObject {
    Q_OBJECT

private slots:
    void everyByteBothWaysByteExact_data();
    void everyByteBothWaysByteExact();
    void lineSettingsReachTheDevice_data();
    void lineSettingsReachTheDevice();
    void modemLinesAndBreakReachTheServersDevice_data();
    void modemLinesAndBreakReachTheServersDevice();
    void portsWithoutALineRefuseLinesAndKeepBytes_data();
    void portsWithoutALineRefuseLinesAndKeepBytes();
    void killedServerEndsTheRead();
    void failuresToConnectSayWhy_data();
    void failuresToConnectSayWhy();
    void silentPeerTimesOutAndCancelEndsItAtOnce();
};

void TestNetPort::everyByteBothWaysByteExact_data()
{
    QTest::addColumn<SerialServer::Kind>("server");
    QTest::addColumn<int>("url");
    QTest::newRow("ser2net rfc2217") << SerialServer::Ser2net << int(Url::Rfc2217);
    QTest::newRow("ser2net raw tcp") << SerialServer::Ser2net << int(Url::Raw);
    QTest::newRow("ser2net telnet without com-port") << SerialServer::Ser2net << int(Url::Telnet);
    QTest::newRow("pyserial rfc2217") << SerialServer::PySerial << int(Url::Rfc2217);
}

void TestNetPort::everyByteBothWaysByteExact()
{
    QFETCH(SerialServer::Kind, server);
    QFETCH(int, url);
    // missing() returns a reason, empty when the server can be used; a machine without it skips
    // the row rather than failing it.
    if (const QString why = SerialServer::missing(server); !why.isEmpty())
        QSKIP(qPrintable(why));
    Pty pty;
    QTemporaryDir dir;
    SerialServer s(server, pty.slavePath, environmentFor(server, dir));
    QVERIFY2(s.start(), qPrintable(s.error));
    SerialPort port;
    port.setPort(urlOf(s, Url(url)).toStdString());
    port.setBaudrate(115200);
    port.open();
    // Indexed by the Url value: the raw tcp row has url 1 and so expects RawTcp. This shows that
    // the address alone selected the protocol.
    const PortKind expected[] = {PortKind::Rfc2217, PortKind::RawTcp, PortKind::Telnet};
    QCOMPARE(int(port.kind()), int(expected[url]));

    constexpr int size = 1 << 20;
    const QByteArray toDevice = everyByteThenRandom(size, 40);
    const QByteArray fromDevice = everyByteThenRandom(size, 41);
    // Both ways at once, in pieces of all sizes: the port writes while the device
    // writes, and a Telnet stream is cut everywhere, IAC pairs too.
    std::atomic<bool> failed{false};
    // An exception that leaves a thread's function ends the whole program, so it is caught here
    // and turned into the flag that stops the other loops.
    std::thread portWriter([&] {
        try {
            int done = 0;
            // The sizes run 1, 1358, 2715 and on to 9500, then wrap to 1857, so the cuts keep
            // falling at different places in the data. After the first, a piece is between 1357
            // and 10356 bytes, and the last is trimmed to what is left.
            for (int piece = 1; done < size; piece = piece % 9000 + 1357) {
                const int n = std::min(piece, size - done);
                port.write(toDevice.constData() + done, size_t(n));
                done += n;
            }
        } catch (const std::exception &e) {
            qWarning("write: %s", e.what());
            failed = true;
        }
    });
    std::thread deviceWriter([&] {
        int done = 0;
        while (done < size && !failed) {
            // Pieces of at most 4093 bytes keep the writes off the 4096 boundaries. A write that
            // takes nothing waits up to 20 ms for room, then looks at the flag again.
            const ssize_t n = ::write(pty.master, fromDevice.constData() + done,
                                      size_t(std::min(size - done, 4093)));
            if (n > 0) {
                done += int(n);
                continue;
            }
            pollfd p{pty.master, POLLOUT, 0};
            ::poll(&p, 1, 20);
        }
    });
    QByteArray atDevice, atPort;
    std::string buffer(65536, '\0');
    QElapsedTimer clock;
    clock.start();
    char chunk[65536];
    // This one loop empties both ends while the two threads fill them. Reading one direction to
    // its end first would let the buffers of the other fill up and stall its writer. The 60 s
    // limit bounds a stream that stops short.
    while ((atDevice.size() < size || atPort.size() < size) && clock.elapsed() < 60000 && !failed) {
        size_t got = 0;
        try {
            // The wait is only 10 ms, so the device side is read again soon. If the call throws,
            // got is still 0 and the append below adds nothing.
            got = port.readAvailable(&buffer[0], buffer.size(), 0.01);
        } catch (const std::exception &e) {
            qWarning("read: %s; the server said: %s", e.what(), qPrintable(s.log()));
            failed = true;
        }
        atPort.append(buffer.data(), int(got));
        const ssize_t n = ::read(pty.master, chunk, sizeof chunk);
        if (n > 0)
            atDevice.append(chunk, int(n));
    }
    failed = failed || atDevice.size() < size;
    portWriter.join();
    deviceWriter.join();
    if (atPort.size() < size || atDevice.size() < size)
        qWarning("the server said: %s", qPrintable(s.log()));
    // Lengths come first, so lost or doubled bytes show as two numbers; the contents are then
    // compared as plain true or false.
    QCOMPARE(atDevice.size(), size);
    QCOMPARE(atPort.size(), size);
    QVERIFY(atDevice == toDevice);
    QVERIFY(atPort == fromDevice);
}

void TestNetPort::lineSettingsReachTheDevice_data()
{
    QTest::addColumn<SerialServer::Kind>("server");
    QTest::newRow("ser2net") << SerialServer::Ser2net;
    QTest::newRow("pyserial") << SerialServer::PySerial;
}

void TestNetPort::lineSettingsReachTheDevice()
{
    QFETCH(SerialServer::Kind, server);
    if (const QString why = SerialServer::missing(server); !why.isEmpty())
        QSKIP(qPrintable(why));
    Pty pty;
    QTemporaryDir dir;
    SerialServer s(server, pty.slavePath, environmentFor(server, dir));
    QVERIFY2(s.start(), qPrintable(s.error));
    SerialPort port;
    port.setPort(s.rfc2217Url().toStdString());
    port.setBaudrate(57600);
    port.open();
    QCOMPARE(int(port.kind()), int(PortKind::Rfc2217));
    QVERIFY(port.hasLineSettings());
    // At open, then while open. A pseudo-terminal keeps 8 data bits without PARENB
    // whatever is asked, but keeps the rate, PARODD and CSTOPB.
    QTRY_COMPARE_WITH_TIMEOUT(deviceSpeed(pty),
                              speed_t(B57600), 5000);
    // Odd parity must be off before it is asked for, or the later check of PARODD would prove
    // nothing.
    QVERIFY(!(deviceSide(pty).c_cflag & PARODD));
    // Each setter acts on the open port and its effect crosses the network, so the checks below
    // poll the device for up to 5 s instead of looking once.
    port.setBaudrate(230400);
    port.setParity('O');
    port.setStopbits(StopBits::Two);
    QTRY_COMPARE_WITH_TIMEOUT(deviceSpeed(pty),
                              speed_t(B230400), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(deviceSide(pty).c_cflag & PARODD, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(deviceSide(pty).c_cflag & CSTOPB, 5000);
    // The server took every value: nothing to report, and the handle keeps them.
    QTest::qWait(300);
    // Looked at only after the wait above, which gives late answers from the server time to
    // arrive.
    QVERIFY(port.takeRefusals().empty());
    QCOMPARE(port.baudrate(), 230400L);
    QCOMPARE(port.parity(), 'O');
}

void TestNetPort::modemLinesAndBreakReachTheServersDevice_data()
{
    QTest::addColumn<SerialServer::Kind>("server");
    QTest::newRow("ser2net") << SerialServer::Ser2net;
    QTest::newRow("pyserial") << SerialServer::PySerial;
}

void TestNetPort::modemLinesAndBreakReachTheServersDevice()
{
    QFETCH(SerialServer::Kind, server);
    if (const QString why = SerialServer::missing(server); !why.isEmpty())
        QSKIP(qPrintable(why));
    Pty pty;
    QTemporaryDir dir;
    const QString inputs = dir.filePath(QStringLiteral("inputs"));
    const QString log = dir.filePath(QStringLiteral("log"));
    testsupport::writeFile(inputs, "CTS,DCD");
    SerialServer s(server, pty.slavePath, preloadLines(dir));
    QVERIFY2(s.start(), qPrintable(s.error));
    SerialPort port;
    port.setPort(s.rfc2217Url().toStdString());
    port.setDtr(false);   // lines at open
    port.open();
    // The server's notices come in the stream: someone reads, as the receive worker does.
    std::atomic<bool> reading{true};
    std::thread reader([&] {
        char buffer[256];
        while (reading)
            port.readAvailable(buffer, sizeof buffer, 0.1);
    });
    // A failing QVERIFY returns from the function at once, and destroying a std::thread that was
    // not joined ends the program. This guard is declared after the flag, the thread and the port,
    // so it is destroyed before them and stops the reader while all three still exist. The join
    // waits for the read in progress, about 0.1 s.
    struct StopReading {
        std::atomic<bool> &flag;
        std::thread &thread;
        ~StopReading()
        {
            flag = false;
            thread.join();
        }
    } stopReading{reading, reader};
    QTRY_VERIFY_WITH_TIMEOUT(testsupport::readFile(log).contains("DTR=0"), 5000);

    // The server's device drives CTS and DCD: NOTIFY-MODEMSTATE brings them.
    QTRY_VERIFY_WITH_TIMEOUT(port.modemLines().cts && port.modemLines().dcd, 5000);
    QVERIFY(!port.modemLines().dsr && !port.modemLines().ri);
    testsupport::writeFile(inputs, "DSR,RI");
    // The new file content swaps all four inputs: CTS and DCD go off, DSR and RI come on. The
    // state passed in is the one to differ from, and the single state returned must already show
    // the whole swap.
    const ModemLines changed = port.waitForLineChange(port.modemLines(), 5.0);
    QVERIFY(changed.dsr && changed.ri && !changed.cts && !changed.dcd);

    // The outputs reach the server's device, one request each.
    testsupport::writeFile(log, "");
    port.setRts(false);
    QTRY_VERIFY_WITH_TIMEOUT(testsupport::readFile(log).contains("RTS=0"), 5000);
    port.setDtr(true);
    // The last entry must hold both outputs, which shows that raising DTR left RTS as it was set
    // just before.
    QTRY_VERIFY_WITH_TIMEOUT(testsupport::readFile(log).endsWith("DTR=1 RTS=0\n"), 5000);
    QVERIFY(port.modemLines().dtr && !port.modemLines().rts);

    // A break begins and ends on the server's device, after its length.
    testsupport::writeFile(log, "");
    QElapsedTimer clock;
    clock.start();
    port.sendBreak(300ms);
    // The call lasts as long as the break; 290 instead of 300 leaves a little room for the
    // millisecond clock.
    QVERIFY(clock.elapsed() >= 290);
    QTRY_VERIFY_WITH_TIMEOUT(testsupport::readFile(log).contains("BREAK=1"), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(testsupport::readFile(log).contains("BREAK=0"), 5000);
    // A cancelled wait ends at once.
    std::thread cancel([&] {
        std::this_thread::sleep_for(100ms);
        port.cancelLineWait();
    });
    clock.restart();
    // The inputs file is unchanged, so only the cancel should end this wait early. Without it the
    // wait would last 10 s, far beyond the 2 s allowed below.
    port.waitForLineChange(port.modemLines(), 10.0);
    cancel.join();
    QVERIFY(clock.elapsed() < 2000);
}

void TestNetPort::portsWithoutALineRefuseLinesAndKeepBytes_data()
{
    QTest::addColumn<int>("url");
    QTest::addColumn<int>("kind");
    QTest::newRow("raw tcp") << int(Url::Raw) << int(PortKind::RawTcp);
    QTest::newRow("telnet without com-port") << int(Url::Telnet) << int(PortKind::Telnet);
}

void TestNetPort::portsWithoutALineRefuseLinesAndKeepBytes()
{
    QFETCH(int, url);
    QFETCH(int, kind);
    if (const QString why = SerialServer::missing(SerialServer::Ser2net); !why.isEmpty())
        QSKIP(qPrintable(why));
    Pty pty;
    SerialServer s(SerialServer::Ser2net, pty.slavePath);
    QVERIFY2(s.start(), qPrintable(s.error));
    SerialPort port;
    port.setPort(urlOf(s, Url(url)).toStdString());
    port.setDtr(true);   // asked for at open: no lines, yet the port opens
    port.open();
    QCOMPARE(int(port.kind()), kind);
    QVERIFY(!port.hasLineSettings());
    QVERIFY_EXCEPTION_THROWN(port.modemLines(), SerialLinesUnavailable);
    QVERIFY_EXCEPTION_THROWN(port.setRts(false), SerialLinesUnavailable);
    QVERIFY_EXCEPTION_THROWN(port.sendBreak(10ms), SerialLinesUnavailable);
    // The macro above swallows the exception it expects, so the call is made once more to get at
    // its text.
    try {
        port.modemLines();
    } catch (const SerialLinesUnavailable &e) {
        QVERIFY2(QString::fromLatin1(e.what()).contains(QLatin1String("not available")), e.what());
    }
    // A change of settings goes nowhere and does not fail; the bytes pass as they are.
    port.setBaudrate(9600);
    // The explicit length carries the NUL along. IAC and CR NUL are the bytes Telnet treats
    // specially, so the device must see the same five bytes on the raw and the Telnet port.
    port.write(std::string("\xff\r\0ok", 5));
    QCOMPARE(drainMaster(pty, 5, 5000), QByteArray("\xff\r\0ok", 5));
}

void TestNetPort::killedServerEndsTheRead()
{
    if (const QString why = SerialServer::missing(SerialServer::Ser2net); !why.isEmpty())
        QSKIP(qPrintable(why));
    Pty pty;
    SerialServer s(SerialServer::Ser2net, pty.slavePath);
    QVERIFY2(s.start(), qPrintable(s.error));
    SerialPort port;
    port.setPort(s.rfc2217Url().toStdString());
    port.open();
    std::string error;
    std::thread reader([&] {
        char buffer[256];
        try {
            // At most 100 reads of 0.5 s, so the thread ends after about 50 s even if the loss is
            // never reported; error then stays empty and the check below fails.
            for (int i = 0; i < 100; ++i)
                port.readAvailable(buffer, sizeof buffer, 0.5);
        } catch (const SerialError &e) {
            error = e.what();
        }
    });
    // Gives the reader time to be inside a read when the server dies.
    std::this_thread::sleep_for(200ms);
    s.kill();
    // After the join, error can be read without a lock.
    reader.join();
    QVERIFY2(QString::fromStdString(error).startsWith(
                 QStringLiteral("Could not read from %1: ").arg(s.rfc2217Url())),
             error.c_str());
    port.close();
    // Back on the same port, the handle opens again and carries bytes.
    QVERIFY2(s.start(), qPrintable(s.error));
    port.open();
    QVERIFY(pty.writeAll("again"));
    QCOMPARE(QByteArray::fromStdString(port.read(5)), QByteArray("again"));
}

void TestNetPort::failuresToConnectSayWhy_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("invalid");
    QTest::addColumn<QString>("message");
    // A port nobody listens on, so connecting to it is refused.
    const quint16 free = testsupport::freeLoopbackPort();
    QTest::newRow("refused")
        << QStringLiteral("rfc2217://127.0.0.1:%1").arg(free) << false
        << QStringLiteral("Could not connect to 127.0.0.1:%1: Connection refused").arg(free);
    QTest::newRow("refused raw, ipv6")
        << QStringLiteral("tcp://[::1]:%1").arg(free) << false
        << QStringLiteral("Could not connect to [::1]:%1: ").arg(free);
    // The .invalid domain is reserved and never resolves. Messages that end in a colon and a space
    // are prefixes, as the system's reason after them varies.
    QTest::newRow("unknown host")
        << QStringLiteral("tcp://no-such-host.invalid:3001") << false
        << QStringLiteral("Could not connect to no-such-host.invalid:3001: ");
    // A malformed address is a different error from a failed connection: the invalid column says
    // that SerialValueError is expected.
    QTest::newRow("no port") << QStringLiteral("rfc2217://lab-pi") << true
                             << QStringLiteral("Not a valid network address: \"rfc2217://lab-pi\" (no port number)");
    QTest::newRow("credentials") << QStringLiteral("tcp://user:pw@lab-pi:3001") << true
                                 << QStringLiteral("Not a valid network address: ");
}

void TestNetPort::failuresToConnectSayWhy()
{
    QFETCH(QString, address);
    QFETCH(bool, invalid);
    QFETCH(QString, message);
    SerialPort port;
    port.setPort(address.toStdString());
    QString text;
    bool wasInvalid = false;
    try {
        port.open();
    } catch (const SerialValueError &e) {
        wasInvalid = true;
        text = QString::fromLocal8Bit(e.what());
    } catch (const SerialError &e) {
        text = QString::fromLocal8Bit(e.what());
    }
    // If open() throws nothing, text stays empty and fails here too.
    QVERIFY2(text.startsWith(message), qPrintable(text));
    QCOMPARE(wasInvalid, invalid);
    QVERIFY(!port.isOpen());
}

void TestNetPort::silentPeerTimesOutAndCancelEndsItAtOnce()
{
    testsupport::SilentPeer peer;
    QVERIFY(peer.port != 0);
    SerialPort port;
    port.setPort(QStringLiteral("rfc2217://127.0.0.1:%1").arg(peer.port).toStdString());
    QElapsedTimer clock;
    clock.start();
    QString text;
    try {
        port.open();
    } catch (const SerialError &e) {
        text = QString::fromLocal8Bit(e.what());
    }
    const qint64 took = clock.elapsed();
    QCOMPARE(text, QStringLiteral("Could not connect to 127.0.0.1:%1: Connection timed out (the server did not answer)")
                       .arg(peer.port));
    // The handshake gives up after about 5 s; the window allows for a coarse timer below and a
    // busy machine above.
    QVERIFY2(took >= 4900 && took < 7000, qPrintable(QString::number(took)));

    // A cancel from another thread ends the wait at once, and is not left for the next open.
    std::thread cancel([&] {
        std::this_thread::sleep_for(200ms);
        port.cancelOpen();
    });
    clock.restart();
    QVERIFY_EXCEPTION_THROWN(port.open(), SerialError);
    cancel.join();
    QVERIFY(clock.elapsed() < 2000);
    // The third open has no cancel and must run its full time. A request left over from the second
    // would end it early.
    clock.restart();
    QVERIFY_EXCEPTION_THROWN(port.open(), SerialError);
    QVERIFY(clock.elapsed() >= 4900);
}

QTEST_GUILESS_MAIN(TestNetPort)
#include "tst_netport.moc"
