/*
 * Plays the device side of a serial line for tests through a kernel pseudo-terminal whose master
 * end never blocks. The read and write loops poll in short slices and run the Qt event loop
 * between them, so a program under test living on the same thread keeps working while the test
 * waits. A replaceable device is built on top by pointing a symbolic link at a fresh pair. Seeded
 * payloads and a check for a stalled writer complete the tools.
 */
#include "serialsupport.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTest>

#include "serial/writerthread.h"

namespace testsupport {

Pty::Pty()
{
    int slave = -1;
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0)
        qFatal("openpty failed: %s", strerror(errno));
    // The master side plays a device: raw, so the test sees exactly what the program wrote.
    termios tio{};
    tcgetattr(master, &tio);
    cfmakeraw(&tio);
    tcsetattr(master, TCSANOW, &tio);
    slavePath = QString::fromLocal8Bit(name);
    // Keeping the slave open in the test would hide a hang-up from the program under test.
    ::close(slave);
    // With a blocking master, a read on a silent line would hang past the time limits that the
    // read loops check between calls.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    // Nor may a program the test starts keep the device side open after the test closed it.
    fcntl(master, F_SETFD, FD_CLOEXEC);
}

Pty::~Pty() { closeMaster(); }

void Pty::closeMaster()
{
    if (master >= 0)
        ::close(master);
    // Makes a second call, such as the destructor's, do nothing rather than close a descriptor
    // number that may since have been reused.
    master = -1;
}

ReturningDevice::ReturningDevice() : path(dir.filePath(QStringLiteral("device"))) { plug(); }

void ReturningDevice::plug()
{
    // The new pair is opened before the assignment destroys the old one, so plugging without
    // unplugging first has both open for a moment.
    pty = std::make_unique<Pty>();
    // A link made beside and renamed over the old one: the path never leads nowhere
    // because of the test itself.
    const QByteArray next = dir.filePath(QStringLiteral("device.next")).toLocal8Bit();
    ::unlink(next.constData());
    if (::symlink(pty->slavePath.toLocal8Bit().constData(), next.constData()) != 0 ||
        std::rename(next.constData(), path.toLocal8Bit().constData()) != 0)
        qFatal("could not link the device: %s", strerror(errno));
}

// The link stays behind, still naming the old slave, until the next plug().
void ReturningDevice::unplug() { pty.reset(); }

// Has no time limit: it returns once all bytes are taken or on an error other than EAGAIN and
// EINTR.
bool Pty::writeAll(const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        pollfd p{master, POLLOUT, 0};
        ::poll(&p, 1, 100);
        QCoreApplication::processEvents();
    }
    return true;
}

QByteArray Pty::readExactly(int count, int timeoutMs)
{
    QByteArray out;
    QElapsedTimer t;
    t.start();
    char buf[65536];
    // The count is a minimum, not a cap: with 10 bytes waiting, a count of 4 can return all 10. On
    // timeout the result is shorter.
    while (out.size() < count && t.elapsed() < timeoutMs) {
        pollfd p{master, POLLIN, 0};
        ::poll(&p, 1, 20);
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n > 0)
            out.append(buf, int(n));
        QCoreApplication::processEvents();
    }
    return out;
}

QByteArray Pty::readAvailable(int quietMs, int timeoutMs)
{
    QByteArray out;
    QElapsedTimer total, quiet;
    total.start();
    quiet.start();
    char buf[65536];
    while (quiet.elapsed() < quietMs && total.elapsed() < timeoutMs) {
        pollfd p{master, POLLIN, 0};
        ::poll(&p, 1, 10);
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, int(n));
            quiet.restart();
        }
        QCoreApplication::processEvents();
    }
    return out;
}

PortSettings portSettings(const QString &path, const std::string &baudrate)
{
    PortSettings settings;
    settings.port = path.toStdString();
    settings.baudrate = baudrate;
    return settings;
}

QByteArray randomBytes(int size, quint32 seed)
{
    QByteArray bytes(size, '\0');
    // Fills whole 32-bit words only: a size of 10 gives two words and leaves the last two bytes
    // zero.
    QRandomGenerator(seed).fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

bool waitForStalledWrite(const WriterThread &writer)
{
    qint64 seen = -1;
    for (int i = 0; i < 100; ++i) {
        QTest::qWait(50);
        const WriterThread::Progress p = writer.progress();
        // Two samples 50 ms apart must agree on a non-zero count: 0, 4096, 4096 succeeds at the
        // third.
        if (p.running && p.written > 0 && p.written == seen)
            return true;
        seen = p.written;
    }
    return false;
}

} // namespace testsupport
