#include "testsupport.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>

#include "widgets/balloontip.h"

namespace testsupport {

void prepareEnvironment()
{
    temporaryHome();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write the fixture %s", qPrintable(path));
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString balloonTitle()
{
    const BalloonTip *balloon = BalloonTip::instance();
    return balloon ? balloon->titleLabel->text() : QString();
}

QString balloonMessage()
{
    const BalloonTip *balloon = BalloonTip::instance();
    return balloon ? balloon->msgLabel->text() : QString();
}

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
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
}

Pty::~Pty() { closeMaster(); }

void Pty::closeMaster()
{
    if (master >= 0)
        ::close(master);
    master = -1;
}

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

StdoutCapture::StdoutCapture()
{
    std::fflush(stdout);
    if (!_file.open())
        qFatal("cannot create a capture file");
    _saved = ::dup(STDOUT_FILENO);
    ::dup2(_file.handle(), STDOUT_FILENO);
}

StdoutCapture::~StdoutCapture()
{
    std::fflush(stdout);
    ::dup2(_saved, STDOUT_FILENO);
    ::close(_saved);
}

QString StdoutCapture::text()
{
    std::fflush(stdout);
    QFile reader(_file.fileName());
    return reader.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(reader.readAll()) : QString();
}

} // namespace testsupport
