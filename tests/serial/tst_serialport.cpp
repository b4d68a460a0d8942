// SerialPort against real kernel pseudo-terminals: the program's side opens the slave,
// the test plays the device on the master.
#include "serialsupport.h"
#include "unprivileged.h"

#include "serial/permissionhint.h"
#include "serial/portlist.h"
#include "serial/serialport.h"
#include "serial/termios2_linux.h"

#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>

#include <QElapsedTimer>
#include <QTemporaryFile>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using namespace std::chrono_literals;

// StopBits needs to be a known metatype to travel as a column of the line settings table: QTest
// keeps row values by metatype, and QFETCH takes them back the same way.
Q_DECLARE_METATYPE(StopBits)

using testsupport::randomBytes;

namespace {

// Built from pointer and length, so zero bytes inside the data survive; the test of every byte
// value depends on that.
QByteArray bytesOf(const std::string &s) { return QByteArray(s.data(), int(s.size())); }

// Touches nothing but the path, so settings made on the port before the call are in force when it
// opens. A SerialError from `open` passes through to the caller, which `openIsExclusive` catches.
void openOn(SerialPort &port, const testsupport::Pty &pty)
{
    port.setPort(pty.slavePath.toStdString());
    port.open();
}

// A second descriptor on the slave, to look at the line state the port has set there.
// While the port holds the slave exclusively only root may open it again; anyone else
// looks through the master, whose termios requests the kernel hands to the slave.
struct SlaveView {
    // O_NOCTTY keeps the slave from becoming the test's controlling terminal, and O_CLOEXEC keeps
    // the descriptor out of programs started later.
    explicit SlaveView(const testsupport::Pty &pty)
        : fd(::open(pty.slavePath.toLocal8Bit().constData(),
                    O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC))
    {
        // The duplicate is a descriptor of its own, so the destructor can close it while
        // `pty.master` stays open.
        if (fd < 0 && errno == EBUSY)
            fd = fcntl(pty.master, F_DUPFD_CLOEXEC, 0);
    }
    ~SlaveView()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // A copy would close the same descriptor a second time.
    SlaveView(const SlaveView &) = delete;
    SlaveView &operator=(const SlaveView &) = delete;

    // If the request fails, the zeroed struct comes back. `verifyRaw` would notice, since CLOCAL
    // and CREAD would be missing.
    termios attributes() const
    {
        termios t{};
        tcgetattr(fd, &t);
        return t;
    }
    // Takes the output rate as a plain number, so that rates without a classic speed constant,
    // such as 74880, can be compared too.
    unsigned int baudrate() const
    {
        linuxtty::LineState line;
        linuxtty::getLineState(fd, line);
        return line.ospeed;
    }
    // The slave, or a duplicate of the master when the slave is busy. Owned here in both cases.
    int fd;
};

// Reads until `count` bytes came or `limit` passed, however the single reads end.
std::string readUntil(SerialPort &port, size_t count, std::chrono::seconds limit)
{
    // Each read asks only for what is still missing, so the result never exceeds `count`. A short
    // read, from a timeout or a cancel, just leads to the next one. The limit is looked at between
    // reads, so the last read may run past it by its own timeout; when time is up, the bytes so
    // far are returned and the caller checks the size.
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (out.size() < count && std::chrono::steady_clock::now() < deadline)
        out += port.read(count - out.size());
    return out;
}

// The device side: feeds `payload` into the master while collecting `expected` bytes
// that the port sends.
QByteArray playDevice(int master, const QByteArray &payload, int expected,
                      std::chrono::seconds limit)
{
    // Both directions are served in one loop: if the payload had to be in before anything was
    // read, the kernel's buffers could fill up and leave the two sides waiting for each other.
    QByteArray received;
    int sent = 0;
    char buffer[65536];
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while ((sent < payload.size() || received.size() < expected)
           && std::chrono::steady_clock::now() < deadline) {
        // POLLOUT is asked for only while payload is left. A master with room is writable at once,
        // so asking for it afterwards would end each poll immediately and turn the wait into a
        // busy loop.
        pollfd p{master, short(POLLIN | (sent < payload.size() ? POLLOUT : 0)), 0};
        ::poll(&p, 1, 50);
        // Neither transfer looks at what poll reported: a result of zero or less moves nothing and
        // leaves the work to the next turn. A write may take only part of the rest, so `sent`
        // advances by what it took.
        if (sent < payload.size()) {
            const ssize_t n = ::write(master, payload.constData() + sent, size_t(payload.size() - sent));
            if (n > 0)
                sent += int(n);
        }
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n > 0)
            received.append(buffer, int(n));
    }
    // May be shorter than `expected` when the limit passed first; the caller compares the sizes.
    return received;
}

} // namespace

// The slots share no state: ports and pseudo-terminals are locals of each test, so one can be run
// alone. Where a second thread is needed it comes from std::async, and its future is declared
// after the port and the pty. A check that fails and returns early therefore waits for that thread
// in the future's destructor, before the objects the thread uses are gone.
class TestSerialPort : public QObject {
    Q_OBJECT

private slots:
    void transfersBytesUnchangedBothWays_data();
    void transfersBytesUnchangedBothWays();
    void readReturnsAtCountOrTimeout();
    void cancelReturnsBlockedReadAtOnce();
    void countsWaitingBytes();
    void lineSettingsReachTheTty_data();
    void lineSettingsReachTheTty();
    void baudRatesReachTheTty_data();
    void baudRatesReachTheTty();
    void takesDecimalBaudText_data();
    void takesDecimalBaudText();
    void refusesInvalidValuesAndKeepsThePort_data();
    void refusesInvalidValuesAndKeepsThePort();
    void openFailureCarriesSystemText();
    void openWithoutPermissionSaysPermissionDenied();
    void openIsExclusive();
    void killedHolderLeavesPseudoTerminalBusy();
    void hangUpFailsBlockedReadAndLaterCalls();
    void closeRestoresLineStateAndReopens();
    void readsWhileAnotherThreadWritesReconfiguresAndCancels();
    void writeCancelEndsOneWriteUnlessCleared();
    void listsPortsByDevicePath();
};

void TestSerialPort::transfersBytesUnchangedBothWays_data()
{
    // The first row includes bytes a terminal outside raw mode would act on, such as 0x03, 0x0D,
    // 0x11 and 0x13. The second is far larger than a pseudo-terminal's buffers, so it can only
    // pass in many partial transfers.
    QTest::addColumn<QByteArray>("payload");
    QByteArray every;
    for (int i = 0; i < 256; ++i)
        every.append(char(i));
    QTest::newRow("every byte value") << every;
    QTest::newRow("1 MiB of random bytes") << randomBytes(1 << 20, 20240611);
}

void TestSerialPort::transfersBytesUnchangedBothWays()
{
    QFETCH(QByteArray, payload);
    const size_t size = size_t(payload.size());
    testsupport::Pty pty;
    SerialPort port;
    openOn(port, pty);

    // The write needs a thread of its own: 1 MiB does not fit into the kernel's buffers, so it can
    // finish only while this thread drains the master.
    auto writer = std::async(std::launch::async,
                             [&] { return port.write(payload.constData(), size); });
    const QByteArray sent = pty.readExactly(payload.size(), 60000);
    QCOMPARE(writer.get(), size);
    // The sizes are compared first, so a failure tells lost or extra bytes from altered ones.
    QCOMPARE(sent.size(), payload.size());
    QVERIFY(sent == payload);

    // The same in the other direction. A single read would end at the port's timeout, so the bytes
    // are gathered by `readUntil`.
    auto reader = std::async(std::launch::async, [&] { return readUntil(port, size, 60s); });
    QVERIFY(pty.writeAll(payload));
    const QByteArray received = bytesOf(reader.get());
    QCOMPARE(received.size(), payload.size());
    QVERIFY(received == payload);
}

void TestSerialPort::readReturnsAtCountOrTimeout()
{
    testsupport::Pty pty;
    SerialPort port;
    openOn(port, pty);
    // The default timeout of half a second is what the bounds of 300 and 3000 ms below are placed
    // around.
    QCOMPARE(port.timeout(), 0.5);

    // Loose bounds: this shows that the timeout ends the read, it does not time it.
    QElapsedTimer timer;
    timer.start();
    QVERIFY(port.read(1).empty());
    QVERIFY2(timer.elapsed() >= 300 && timer.elapsed() <= 3000, qPrintable(QString::number(timer.elapsed())));

    QVERIFY(pty.writeAll("abc"));
    timer.restart();
    // Ten bytes are asked for and three come: the read waits out its timeout and then returns the
    // three rather than dropping them.
    QCOMPARE(bytesOf(port.read(10)), QByteArray("abc"));
    QVERIFY2(timer.elapsed() >= 300 && timer.elapsed() <= 3000, qPrintable(QString::number(timer.elapsed())));

    // With ten seconds to wait, a return within five shows that the count ended the read and not
    // the timeout.
    port.setTimeout(10);
    QVERIFY(pty.writeAll("xyz"));
    timer.restart();
    QCOMPARE(bytesOf(port.read(3)), QByteArray("xyz"));
    QVERIFY(timer.elapsed() < 5000);
}

void TestSerialPort::cancelReturnsBlockedReadAtOnce()
{
    testsupport::Pty pty;
    SerialPort port;
    // Long enough that the five-second bounds below can only be met by the cancel.
    port.setTimeout(10);
    openOn(port, pty);

    QElapsedTimer timer;
    timer.start();
    auto reader = std::async(std::launch::async, [&] { return port.read(1); });
    // Gives the other thread time to block in its read. Should it be later than that, the cancel
    // is kept for it, as the next step shows, and the result is the same.
    std::this_thread::sleep_for(200ms);
    port.cancelRead();
    QVERIFY(reader.wait_for(5s) == std::future_status::ready);
    QVERIFY(reader.get().empty());
    QVERIFY(timer.elapsed() < 5000);

    // A cancel made between reads ends the next read at once, which is what lets a
    // worker stop promptly when the cancel misses its read.
    port.cancelRead();
    timer.restart();
    QVERIFY(port.read(1).empty());
    QVERIFY(timer.elapsed() < 5000);

    // ... and is used up by it: the following read waits for its timeout again.
    port.setTimeout(0.5);
    timer.restart();
    QVERIFY(port.read(1).empty());
    // The lower bound is the point here: a cancel still standing would have ended this read at
    // once.
    QVERIFY(timer.elapsed() >= 300);
}

void TestSerialPort::countsWaitingBytes()
{
    testsupport::Pty pty;
    SerialPort port;
    openOn(port, pty);
    QCOMPARE(port.inWaiting(), size_t(0));
    QVERIFY(pty.writeAll("0123456789"));
    // Polled, because the kernel hands bytes from the master to the slave in its own time, and the
    // count can lag behind the write.
    QTRY_COMPARE(port.inWaiting(), size_t(10));
    QCOMPARE(bytesOf(port.read(4)), QByteArray("0123"));
    QCOMPARE(port.inWaiting(), size_t(6));
    QCOMPARE(bytesOf(port.read(6)), QByteArray("456789"));
    QCOMPARE(port.inWaiting(), size_t(0));
}

void TestSerialPort::lineSettingsReachTheTty_data()
{
    QTest::addColumn<int>("bytesize");
    QTest::addColumn<char>("parity");
    QTest::addColumn<StopBits>("stopbits");
    QTest::addColumn<bool>("rtscts");
    QTest::addColumn<bool>("xonxoff");
    // The flags expected after masking, not the whole words: a row names just the bits its setting
    // must turn on, and the other masked bits must be off.
    QTest::addColumn<uint>("cflags");
    QTest::addColumn<uint>("iflags");
    // A pty keeps 8 data bits without PARENB whatever is asked, so only what it does keep
    // is compared: the odd and mark/space bits, stop bits and flow control.
    QTest::newRow("7E1") << 7 << 'E' << StopBits::One << false << false << 0u << 0u;
    QTest::newRow("8O1") << 8 << 'O' << StopBits::One << false << false << uint(PARODD) << 0u;
    // Mark and space parity share CMSPAR; PARODD tells them apart, set for mark and clear for
    // space.
    QTest::newRow("8M1") << 8 << 'M' << StopBits::One << false << false << uint(PARODD | CMSPAR) << 0u;
    QTest::newRow("8S1") << 8 << 'S' << StopBits::One << false << false << uint(CMSPAR) << 0u;
    // termios has a single bit for more than one stop bit, so 1.5 and 2 both come out as CSTOPB.
    QTest::newRow("5N1.5") << 5 << 'N' << StopBits::OnePointFive << false << false << uint(CSTOPB) << 0u;
    QTest::newRow("6N2") << 6 << 'N' << StopBits::Two << false << false << uint(CSTOPB) << 0u;
    QTest::newRow("RTS/CTS") << 8 << 'N' << StopBits::One << true << false << uint(CRTSCTS) << 0u;
    QTest::newRow("XON/XOFF") << 8 << 'N' << StopBits::One << false << true << 0u << uint(IXON | IXOFF);
}

void TestSerialPort::lineSettingsReachTheTty()
{
    QFETCH(int, bytesize);
    QFETCH(char, parity);
    QFETCH(StopBits, stopbits);
    QFETCH(bool, rtscts);
    QFETCH(bool, xonxoff);
    QFETCH(uint, cflags);
    QFETCH(uint, iflags);
    // The masks also keep the baud rate bits, which share c_cflag, out of the comparison.
    const tcflag_t cmask = PARODD | CMSPAR | CSTOPB | CRTSCTS;
    const tcflag_t imask = IXON | IXOFF;
    // Shared by both halves of the test, so the setters are tried in the same way on a closed port
    // and on an open one.
    auto configure = [&](SerialPort &port) {
        port.setBytesize(bytesize);
        port.setParity(parity);
        port.setStopbits(stopbits);
        port.setRtscts(rtscts);
        port.setXonxoff(xonxoff);
    };
    // What raw means for every row: no line editing, echo or signal characters, no translation of
    // output or line ends, no stripping of the eighth bit, and a receiver that is on and ignores
    // the modem lines. A failed comparison leaves only the lambda, yet the test still counts as
    // failed.
    auto verifyRaw = [](const termios &t) {
        QCOMPARE(t.c_lflag & tcflag_t(ICANON | ECHO | ISIG | IEXTEN), tcflag_t(0));
        QCOMPARE(t.c_oflag & tcflag_t(OPOST), tcflag_t(0));
        QCOMPARE(t.c_iflag & tcflag_t(ICRNL | INLCR | IGNCR | ISTRIP), tcflag_t(0));
        QCOMPARE(t.c_cflag & tcflag_t(CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
    };
    testsupport::Pty pty;

    // Set before opening.
    {
        // This port lives in a block of its own so that its destructor gives up the slave;
        // otherwise the second port below would find the device busy.
        SerialPort port;
        configure(port);
        openOn(port, pty);
        const termios t = SlaveView(pty).attributes();
        verifyRaw(t);
        QCOMPARE(uint(t.c_cflag & cmask), cflags);
        QCOMPARE(uint(t.c_iflag & imask), iflags);
        // The getters must return what was asked for, even where the pty itself keeps something
        // else, as with seven data bits.
        QCOMPARE(port.bytesize(), bytesize);
        QCOMPARE(port.parity(), parity);
        QVERIFY(port.stopbits() == stopbits);
        QCOMPARE(port.rtscts(), rtscts);
        QCOMPARE(port.xonxoff(), xonxoff);
    }
    // Changed while open.
    SerialPort port;
    openOn(port, pty);
    // An open with default settings starts with all of these bits off, even after the first port
    // had set some on the same tty. What is seen after `configure` therefore comes from the
    // setters.
    QCOMPARE(uint(SlaveView(pty).attributes().c_cflag & cmask), 0u);
    configure(port);
    const termios t = SlaveView(pty).attributes();
    verifyRaw(t);
    QCOMPARE(uint(t.c_cflag & cmask), cflags);
    QCOMPARE(uint(t.c_iflag & imask), iflags);
}

void TestSerialPort::baudRatesReachTheTty_data()
{
    QTest::addColumn<long>("rate");
    // The first three rates have a classic speed constant on Linux, the last three have none and
    // need the custom-rate path.
    for (long rate : {9600L, 115200L, 4000000L, 250000L, 74880L, 31250L})
        QTest::newRow(qPrintable(QString::number(rate))) << rate;
}

void TestSerialPort::baudRatesReachTheTty()
{
    QFETCH(long, rate);
    testsupport::Pty pty;
    SerialPort port;
    // Given as text here and as a number further down, so both forms of the setter are used.
    port.setBaudrate(std::to_string(rate));
    openOn(port, pty);
    QCOMPARE(port.baudrate(), rate);
    QCOMPARE(long(SlaveView(pty).baudrate()), rate);

    // Back to a standard rate while open: the classic flag takes it, with no custom-rate
    // flag left behind.
    port.setBaudrate(9600L);
    QCOMPARE(long(SlaveView(pty).baudrate()), 9600L);
    const termios line = SlaveView(pty).attributes();
    // cfgetospeed returns the speed code and not a number, so this would differ if the tty were
    // still marked as running at a custom rate.
    QCOMPARE(cfgetospeed(&line), speed_t(B9600));

    // And from the standard rate back to the row's own, so an open port has crossed between the
    // two kinds of rate in both directions.
    port.setBaudrate(rate);
    QCOMPARE(long(SlaveView(pty).baudrate()), rate);
}

void TestSerialPort::takesDecimalBaudText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<long>("rate");
    QTest::newRow("plain") << "115200" << 115200L;
    QTest::newRow("blanks around") << " 57600\t" << 57600L;
    // The zero must not switch to octal: read that way, 0250000 would be 86016.
    QTest::newRow("leading zero") << "0250000" << 250000L;
}

void TestSerialPort::takesDecimalBaudText()
{
    QFETCH(QString, text);
    QFETCH(long, rate);
    // Neither given a path nor opened: the text is parsed and kept without a device.
    SerialPort port;
    port.setBaudrate(text.toStdString());
    QCOMPARE(port.baudrate(), rate);
}

void TestSerialPort::refusesInvalidValuesAndKeepsThePort_data()
{
    // Values are kept as text so that one column serves all four settings; the test converts each
    // to the type its setter takes.
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("value");
    QTest::newRow("baud empty") << "baud" << "";
    QTest::newRow("baud blank") << "baud" << "  ";
    QTest::newRow("baud abc") << "baud" << "abc";
    QTest::newRow("baud 12x") << "baud" << "12x";
    // Blanks are taken around a number but not inside it.
    QTest::newRow("baud 9 600") << "baud" << "9 600";
    QTest::newRow("baud negative") << "baud" << "-9600";
    QTest::newRow("baud zero") << "baud" << "0";
    // Twenty digits are beyond a 64-bit integer, so the conversion itself overflows. That too must
    // arrive as a SerialValueError and not as some other exception.
    QTest::newRow("baud too large") << "baud" << "99999999999999999999";
    QTest::newRow("bytesize 4") << "bytesize" << "4";
    QTest::newRow("bytesize 9") << "bytesize" << "9";
    QTest::newRow("parity X") << "parity" << "X";
    QTest::newRow("parity lower-case n") << "parity" << "n";
    QTest::newRow("timeout negative") << "timeout" << "-1";
    // NaN compares false with everything, so a test for a negative value alone would let it
    // through.
    QTest::newRow("timeout nan") << "timeout" << "nan";
}

void TestSerialPort::refusesInvalidValuesAndKeepsThePort()
{
    QFETCH(QString, setting);
    QFETCH(QString, value);
    testsupport::Pty pty;
    SerialPort port;
    openOn(port, pty);
    try {
        if (setting == "baud")
            port.setBaudrate(value.toStdString());
        else if (setting == "bytesize")
            port.setBytesize(value.toInt());
        else if (setting == "parity")
            port.setParity(value.at(0).toLatin1());
        else
            port.setTimeout(value.toDouble());
        // Reached only when no setter threw. An exception of another type is not caught below and
        // fails the test as well.
        QFAIL("the value was taken");
    } catch (const SerialValueError &e) {
        QVERIFY(std::strlen(e.what()) > 0);
    }
    // A refused value must leave no trace: the port is still open, its settings are the defaults
    // it was opened with, and the tty still runs at the old rate.
    QVERIFY(port.isOpen());
    QCOMPARE(port.baudrate(), 9600L);
    QCOMPARE(port.bytesize(), 8);
    QCOMPARE(port.parity(), 'N');
    QCOMPARE(port.timeout(), 0.5);
    QCOMPARE(SlaveView(pty).baudrate(), 9600u);
}

void TestSerialPort::openFailureCarriesSystemText()
{
    SerialPort port;
    port.setPort("/dev/nerolith-no-such-port");
    try {
        port.open();
        QFAIL("opened a missing device");
    } catch (const SerialError &e) {
        // The whole message is fixed here: the path and the system's text for the error. Other
        // tests look for the same form.
        QCOMPARE(QString(e.what()),
                 QString("Could not open /dev/nerolith-no-such-port: No such file or directory"));
    }
    QVERIFY(!port.isOpen());

    // A plain file can be opened, but it is no terminal, so the failure comes later, at the first
    // terminal request. The port must count as closed after that as well.
    QTemporaryFile file;
    QVERIFY(file.open());
    port.setPort(file.fileName().toStdString());
    try {
        port.open();
        QFAIL("opened a plain file");
    } catch (const SerialError &e) {
        QVERIFY2(QString(e.what()).startsWith("Could not open " + file.fileName() + ": "), e.what());
        QVERIFY2(QString(e.what()).contains("Inappropriate ioctl for device"), e.what());
    }
    QVERIFY(!port.isOpen());
}

void TestSerialPort::openWithoutPermissionSaysPermissionDenied()
{
    testsupport::Pty pty;
    const std::string path = pty.slavePath.toStdString();
    // With no mode bits left, an ordinary user is refused by the kernel even as the owner.
    QCOMPARE(::chmod(path.c_str(), 0), 0);
    {
        // For root the open succeeds. The block then ends the port before the second attempt,
        // which would otherwise meet a busy device instead of a refused one.
        SerialPort port;
        port.setPort(path);
        try {
            port.open();
        } catch (const SerialError &e) {
            QVERIFY2(QString(e.what()).contains("Permission denied"), e.what());
            QVERIFY(!port.isOpen());
            return;
        }
    }
    // Opened all the same: file modes do not bind root. Try as an unprivileged user.
    if (geteuid() != 0)
        QSKIP("file modes do not restrict this process and it cannot change its user");
    // The callback returns "opened" only if `open` did not throw; the checks below expect the text
    // of the exception in its place.
    const QByteArray text = testsupport::runUnprivileged([&] {
        SerialPort port;
        port.setPort(path);
        port.open();
        return std::string("opened");
    });
    // A text with this prefix carries the reason why the attempt could not be made; the five
    // characters of the prefix are cut off.
    if (text.startsWith("SKIP "))
        QSKIP(text.mid(5).constData());
    QVERIFY2(text.startsWith(QByteArray("Could not open ") + path.c_str()), text.constData());
    QVERIFY2(text.contains("Permission denied"), text.constData());
}

// Two handles on one device would split its bytes between them: the second open fails
// as busy, for this program and for any other, and the port works on undisturbed.
void TestSerialPort::openIsExclusive()
{
    testsupport::Pty pty;
    SerialPort first;
    openOn(first, pty);
    SerialPort second;
    try {
        openOn(second, pty);
        QFAIL("a second handle opened the same device");
    } catch (const SerialError &e) {
        QCOMPARE(QString(e.what()),
                 "Could not open " + pty.slavePath + ": Device or resource busy");
    }
    QVERIFY(!second.isOpen());
    // The refused open must not have disturbed the first port, neither its line state nor its
    // bytes.
    QVERIFY(pty.writeAll("one"));
    QCOMPARE(bytesOf(readUntil(first, 3, 5s)), QByteArray("one"));

    // A program that does not take the lock is turned away by the tty itself.
    QCOMPARE(::chmod(pty.slavePath.toLocal8Bit().constData(), 0666), 0);
    const QByteArray path = pty.slavePath.toLocal8Bit();
    // Uses the bare system call, with nothing of SerialPort. It has to run as an unprivileged
    // user, because the kernel lets root past a tty's exclusive mode.
    const auto plainOpen = [&path]() -> std::string {
        const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd >= 0) {
            ::close(fd);
            return "opened";
        }
        return std::strerror(errno);
    };
    const QByteArray whileOpen = testsupport::runUnprivileged(plainOpen);
    if (whileOpen.startsWith("SKIP "))
        QSKIP(whileOpen.mid(5).constData());
    QCOMPARE(whileOpen, QByteArray("Device or resource busy"));

    // Closing gives the device back to everyone.
    first.close();
    QCOMPARE(testsupport::runUnprivileged(plainOpen), QByteArray("opened"));
    // The port refused earlier is used again: a failed open leaves it fit for another try.
    openOn(second, pty);
    QVERIFY(second.isOpen());
}

// A program killed with a pseudo-terminal open takes its lock with it but leaves the tty
// exclusive while the other side holds it: the next open is refused as busy, with
// nobody holding the slave, and the window's hint for that refusal says where to look.
void TestSerialPort::killedHolderLeavesPseudoTerminalBusy()
{
    testsupport::Pty pty;
    const std::string path = pty.slavePath.toStdString();
    // Lets the unprivileged user open the slave, so that the second attempt fails as busy and not
    // for lack of permission.
    QCOMPARE(::chmod(path.c_str(), 0666), 0);
    const auto openPort = [&path](bool leak) -> std::string {
        // On the heap, so that the destructor, which would close the port in good order, runs only
        // when asked to.
        auto *port = new SerialPort;
        port->setPort(path);
        port->open();
        // Left open, the process ends as a killed one does: no close of its own.
        if (!leak)
            delete port;
        return "opened";
    };
    // This process keeps the master open throughout, so the tty outlives its holder and stays
    // exclusive.
    const QByteArray held = testsupport::runUnprivileged([&] { return openPort(true); });
    if (held.startsWith("SKIP "))
        QSKIP(held.mid(5).constData());
    QCOMPARE(held, QByteArray("opened"));

    const QByteArray refused = testsupport::runUnprivileged([&] { return openPort(false); });
    QCOMPARE(refused, QByteArray("Could not open ") + path.c_str() + ": Device or resource busy");
    // The hint is chosen from the refusal's text, so the real message is passed in rather than one
    // written for the test.
    const QString hint = refusedOpenHint(pty.slavePath, QString::fromLocal8Bit(refused));
    QCOMPARE(hint, busyHint(pty.slavePath));
    QVERIFY2(hint.contains("\"fuser -v " + pty.slavePath + "\"") && hint.contains("killed") &&
                 hint.contains("other side"),
             qPrintable(hint));
}

void TestSerialPort::hangUpFailsBlockedReadAndLaterCalls()
{
    testsupport::Pty pty;
    SerialPort port;
    // Ten seconds, so that a read ending within five was ended by the hang-up.
    port.setTimeout(10);
    openOn(port, pty);

    QElapsedTimer timer;
    timer.start();
    auto reader = std::async(std::launch::async, [&] { return port.read(1); });
    std::this_thread::sleep_for(200ms);
    // Closing the master is what a device pulled out looks like from the slave: the blocked read
    // has to wake and fail.
    pty.closeMaster();
    QVERIFY(reader.wait_for(5s) == std::future_status::ready);
    try {
        // `get` throws the reader thread's exception again on this thread, where it can be
        // examined.
        reader.get();
        QFAIL("the read survived the hang-up");
    } catch (const SerialError &e) {
        QVERIFY2(QString(e.what()).contains(pty.slavePath), e.what());
    }
    QVERIFY(timer.elapsed() < 5000);

    // Every later call fails at once too, instead of waiting out the timeout.
    timer.restart();
    QVERIFY_EXCEPTION_THROWN(port.inWaiting(), SerialError);
    QVERIFY_EXCEPTION_THROWN(port.read(1), SerialError);
    QVERIFY_EXCEPTION_THROWN(port.write(std::string("x")), SerialError);
    QVERIFY(timer.elapsed() < 5000);
    port.close();
    QVERIFY(!port.isOpen());
}

void TestSerialPort::closeRestoresLineStateAndReopens()
{
    testsupport::Pty pty;
    SerialPort port;
    // Rate and stop bits differ from the state prepared below, so there is something for the close
    // to put back.
    port.setBaudrate(250000L);
    port.setStopbits(StopBits::Two);
    {
        // Held open across the port's close, so that the kernel keeps the line state.
        SlaveView view(pty);
        // Puts the line into the state of an ordinary terminal, the opposite of what the port
        // needs in nearly every flag it touches.
        termios cooked = view.attributes();
        cooked.c_lflag |= ICANON | ECHO | ISIG;
        cooked.c_iflag |= ICRNL;
        cooked.c_oflag |= OPOST | ONLCR;
        cfsetispeed(&cooked, B38400);
        cfsetospeed(&cooked, B38400);
        QCOMPARE(tcsetattr(view.fd, TCSANOW, &cooked), 0);
        // Read back instead of reusing `cooked`, since the tty may not keep every bit it was asked
        // for.
        const termios before = view.attributes();
        const unsigned int rateBefore = view.baudrate();
        QCOMPARE(rateBefore, 38400u);

        openOn(port, pty);
        // Shows that the port really changed the line; without this, the comparison after the
        // close could pass with nothing restored.
        QVERIFY(!(view.attributes().c_lflag & ICANON));
        QCOMPARE(view.baudrate(), 250000u);
        port.close();
        QVERIFY(!port.isOpen());

        const termios after = view.attributes();
        QCOMPARE(after.c_iflag, before.c_iflag);
        QCOMPARE(after.c_oflag, before.c_oflag);
        QCOMPARE(after.c_cflag, before.c_cflag);
        QCOMPARE(after.c_lflag, before.c_lflag);
        QCOMPARE(view.baudrate(), rateBefore);
    }

    // Opened without naming the path again: the port keeps its path and settings across a close.
    // The round trip shows that it works in both directions.
    port.open();
    QVERIFY(port.isOpen());
    QCOMPARE(port.write(std::string("ping")), size_t(4));
    QCOMPARE(pty.readExactly(4), QByteArray("ping"));
    QVERIFY(pty.writeAll("pong"));
    QCOMPARE(bytesOf(readUntil(port, 4, 5s)), QByteArray("pong"));
}

void TestSerialPort::readsWhileAnotherThreadWritesReconfiguresAndCancels()
{
    testsupport::Pty pty;
    SerialPort port;
    openOn(port, pty);
    const QByteArray toPort = randomBytes(256 * 1024, 1);
    const QByteArray fromPort = randomBytes(256 * 1024, 2);

    // The device must already be running when the writes start, because it drains what the port
    // sends while it feeds the reader.
    auto device = std::async(std::launch::async,
                             [&] { return playDevice(pty.master, toPort, fromPort.size(), 60s); });
    auto reader = std::async(std::launch::async,
                             [&] { return readUntil(port, size_t(toPort.size()), 60s); });
    const int pieces = 64;
    // 262144 bytes in 64 pieces are 4096 each with no remainder, so the loop sends all of
    // `fromPort`.
    const int piece = fromPort.size() / pieces;
    for (int i = 0; i < pieces; ++i) {
        port.write(fromPort.constData() + i * piece, size_t(piece));
        // Every turn changes rate, stop bits and timeout under the running read: 115200, one stop
        // bit and 0.5 s on even turns, 250000, two and 0.2 s on odd ones. None of this may discard
        // bytes still queued in either direction.
        port.setBaudrate(i % 2 ? 250000L : 115200L);
        port.setStopbits(i % 2 ? StopBits::Two : StopBits::One);
        port.setTimeout(i % 2 ? 0.2 : 0.5);
        // Ends a read early, or the next one if none is running. Bytes already taken must still be
        // returned, and `readUntil` goes on from there; a dropped piece would show in the
        // comparison below.
        port.cancelRead();
    }
    const QByteArray received = bytesOf(reader.get());
    QCOMPARE(received.size(), toPort.size());
    QVERIFY(received == toPort);
    const QByteArray sent = device.get();
    QCOMPARE(sent.size(), fromPort.size());
    QVERIFY(sent == fromPort);
}

// The write worker clears a cancel before each write, so that one meant for a write that
// had already ended cannot cut the next one short.
void TestSerialPort::writeCancelEndsOneWriteUnlessCleared()
{
    testsupport::Pty pty;
    SerialPort port;
    openOn(port, pty);
    size_t lastTaken = 0;
    const auto taken = [&lastTaken](size_t n) { lastTaken = n; };
    // No write is running, so this cancel waits for the next one, which then takes nothing.
    port.cancelWrite();
    QCOMPARE(port.write("abc", 3, 0.0, taken), size_t(0));
    QCOMPARE(port.write("abc", 3, 0.0, taken), size_t(3));   // that cancel is used up
    // The last count the callback heard is the whole write.
    QCOMPARE(lastTaken, size_t(3));
    port.cancelWrite();
    port.clearWriteCancel();
    QCOMPARE(port.write("def", 3, 0.0, taken), size_t(3));
    // Six bytes and no more than one "abc": the cancelled write left nothing in the line, or this
    // would read "abcabc".
    QCOMPARE(pty.readExactly(6), QByteArray("abcdef"));
}

void TestSerialPort::listsPortsByDevicePath()
{
    const std::vector<PortRecord> ports = listPorts();
    if (ports.empty())
        QSKIP("this machine lists no serial ports");
    for (const PortRecord &record : ports) {
        // rfind starting at position 0 can match only there, which makes this a test of the
        // prefix.
        QVERIFY2(record.device.rfind("/dev/", 0) == 0, record.device.c_str());
        QVERIFY(!record.description.empty());
        QVERIFY(!record.hwid.empty());
    }
}

NEROLITH_CORE_TEST_MAIN(TestSerialPort)
#include "tst_serialport.moc"
