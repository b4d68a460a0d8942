// SerialPort over a POSIX tty (Linux): termios flags for the line, poll() for reading with a
// timeout, eventfds to wake a blocked read, write, line wait or break from another thread.
#include "serial/serialport.h"
#include "serial/netlink.h"
#include "serial/termios2_linux.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

struct SerialPort::Device {
    std::atomic<int> fd{-1};
    int wake = -1;          // readable while a cancel is pending
    int writeWake = -1;     // the same for writes, with the flag below
    std::atomic<bool> writeCancel{false};
    int lineWake = -1;      // readable while a cancel of a line wait is pending
    int breakWake = -1;     // the same for a break
    std::string name;       // the path that was opened, for failure texts
    linuxtty::LineState saved;   // put back at close
};

namespace {

constexpr size_t kReadChunk = 65536;
// How often a wait for a line change looks at the lines; see waitForLineChange().
constexpr int kLinePollMs = 40;

std::string systemText(int err)
{
    char buffer[256];
    return strerror_r(err, buffer, sizeof buffer);   // the GNU variant returns the text
}

// "Could not open /dev/ttyUSB0: Permission denied"
std::string failure(const char *verb, const std::string &device, int err)
{
    return std::string(verb) + " " + device + ": " + systemText(err);
}

// The exclusive flag outlives the descriptor on a tty that stays in use elsewhere (the
// master side of a pseudo-terminal keeps it), so it is cleared before the close; the
// lock goes with the descriptor.
void releaseDevice(int fd)
{
    ioctl(fd, TIOCNXCL);
    ::close(fd);
}

SerialError hangUp(const char *verb, const std::string &device)
{
    return SerialError(std::string(verb) + " " + device
                       + ": the device has been disconnected (hang-up)");
}

speed_t standardSpeed(long rate)
{
    struct Entry {
        long rate;
        speed_t code;
    };
    static const Entry table[] = {
        {50, B50}, {75, B75}, {110, B110}, {134, B134}, {150, B150}, {200, B200},
        {300, B300}, {600, B600}, {1200, B1200}, {1800, B1800}, {2400, B2400},
        {4800, B4800}, {9600, B9600}, {19200, B19200}, {38400, B38400}, {57600, B57600},
        {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
        {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000},
        {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000},
        {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
    };
    for (const Entry &e : table)
        if (e.rate == rate)
            return e.code;
    return B0;
}

// A pseudo-terminal has no line: its driver keeps 8 data bits without parity whatever is
// asked, so a difference there is no refusal.
bool isPseudoTerminal(int fd)
{
    struct stat st{};
    if (fstat(fd, &st) != 0)
        return false;
    const unsigned int m = major(st.st_rdev);
    return (m >= 136 && m <= 143) || m == 3;   // Unix98 and BSD pty slaves
}

void throwConfigure(const std::string &device, int err)
{
    const std::string text = failure("Could not configure", device, err);
    if (err == EINVAL)
        throw SerialValueError(text);
    throw SerialError(text);
}

// What a port without modem lines answers to their ioctls: a pseudo-terminal says ENOTTY,
// some USB and virtual drivers EINVAL or EOPNOTSUPP.
bool linesUnavailable(int err) { return err == ENOTTY || err == EINVAL || err == EOPNOTSUPP; }

[[noreturn]] void throwLines(const char *verb, const std::string &device, int err)
{
    const std::string text = failure(verb, device, err);
    if (linesUnavailable(err))
        throw SerialLinesUnavailable(text);
    throw SerialError(text);
}

// Raises or drops the lines in `bits`; returns 0 or the errno value.
int setModemBits(int fd, int bits, bool on)
{
    return ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits) == 0 ? 0 : errno;
}

// Gives DTR and RTS their levels in one TIOCMSET, the other bits as they are; returns 0
// or the errno value. Set one after the other, they would pass through a state that is
// neither the old nor the new one, and DTR low with RTS high on the way from both raised
// to both cleared is the reset state of the usual auto-reset circuit (ESP32, ESP8266).
int setDtrAndRts(int fd, bool dtr, bool rts)
{
    int bits = 0;
    if (ioctl(fd, TIOCMGET, &bits) != 0)
        return errno;
    bits &= ~(TIOCM_DTR | TIOCM_RTS);
    bits |= (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
    return ioctl(fd, TIOCMSET, &bits) == 0 ? 0 : errno;
}

using Clock = std::chrono::steady_clock;

Clock::time_point deadlineAfter(double seconds)
{
    return Clock::now()
        + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Milliseconds left until `deadline`, rounded up, for poll().
int msUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return int(std::clamp<long long>(left.count(), 0, INT_MAX));
}

void consumeWake(int wake)
{
    std::uint64_t count = 0;
    if (::read(wake, &count, sizeof count) < 0) {
        // EAGAIN: nothing pending
    }
}

} // namespace

SerialPort::SerialPort()
    : _device(std::make_unique<Device>()), _net(std::make_unique<NetLink>())
{
    Device &d = *_device;
    for (int *wake : {&d.wake, &d.writeWake, &d.lineWake, &d.breakWake}) {
        *wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (*wake < 0) {
            const int err = errno;
            for (int fd : {d.wake, d.writeWake, d.lineWake, d.breakWake})
                if (fd >= 0)
                    ::close(fd);
            throw SerialError("Could not create the serial port handle: " + systemText(err));
        }
    }
}

SerialPort::~SerialPort()
{
    close();
    for (int fd : {_device->wake, _device->writeWake, _device->lineWake, _device->breakWake})
        ::close(fd);
}

bool SerialPort::isDeviceOpen() const { return _device->fd.load() >= 0; }

void SerialPort::openDevice(PendingInput pending)
{
    if (isOpen())
        throw SerialError("Port " + _device->name + " is already open");
    const std::string name = _port;
    const int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw SerialError(failure("Could not open", name, errno));
    if (!isatty(fd)) {
        const int err = errno;
        ::close(fd);
        throw SerialError(failure("Could not open", name, err) + " (not a serial port)");
    }
    // The port is ours alone: two programs reading one device would split its bytes.
    // Serial programs take the advisory lock; TIOCEXCL turns away every other open,
    // except by root, which only the lock stops.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        throw SerialError(failure("Could not open", name, err == EWOULDBLOCK ? EBUSY : err));
    }
    if (ioctl(fd, TIOCEXCL) != 0) {
        const int err = errno;
        ::close(fd);
        throw SerialError(failure("Could not open", name, err));
    }
    if (const int err = linuxtty::getLineState(fd, _device->saved)) {
        releaseDevice(fd);
        throw SerialError(failure("Could not open", name, err));
    }
    _device->name = name;
    _device->fd.store(fd);
    try {
        applySettings();
    } catch (const SerialError &) {
        _device->fd.store(-1);
        linuxtty::restoreLineState(fd, _device->saved);
        releaseDevice(fd);
        throw;
    }
    // What the driver collected before the port was ours belongs to no one.
    if (pending == PendingInput::Drop)
        tcflush(fd, TCIFLUSH);
    consumeWake(_device->wake);
    consumeWake(_device->lineWake);
    consumeWake(_device->breakWake);
}

void SerialPort::closeDevice()
{
    const int fd = _device->fd.exchange(-1);
    if (fd < 0)
        return;
    // Restoring the line state changes the rate at once, so give bytes still queued a
    // bounded chance to leave at the rate they were written with.
    for (int i = 0; i < 200; ++i) {
        int queued = 0;
        if (ioctl(fd, TIOCOUTQ, &queued) != 0 || queued <= 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    linuxtty::restoreLineState(fd, _device->saved);
    releaseDevice(fd);
}

void SerialPort::applyDeviceSettings()
{
    const int fd = _device->fd.load();
    const std::string &name = _device->name;
    linuxtty::LineState line;
    if (const int err = linuxtty::getLineState(fd, line))
        throwConfigure(name, err);

    // Raw: bytes pass unchanged both ways, no echo, no line editing, no signals.
    line.iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON
                            | IXOFF | IXANY | INPCK | IUCLC | IMAXBEL);
    line.oflag &= ~tcflag_t(OPOST | ONLCR | OCRNL | ONLRET | OLCUC);
    line.lflag &= ~tcflag_t(ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOKE | ECHOPRT | ICANON
                            | ISIG | IEXTEN);
    line.cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    line.cflag |= CLOCAL | CREAD;
    // One byte satisfies a read, so a non-blocking read with nothing there gives EAGAIN
    // and a read of 0 bytes can only mean a hang-up.
    line.cc[VMIN] = 1;
    line.cc[VTIME] = 0;

    switch (_bytesize.load()) {
    case 5: line.cflag |= CS5; break;
    case 6: line.cflag |= CS6; break;
    case 7: line.cflag |= CS7; break;
    default: line.cflag |= CS8; break;
    }
    switch (_parity.load()) {
    case 'E': line.cflag |= PARENB; break;
    case 'O': line.cflag |= PARENB | PARODD; break;
    case 'M': line.cflag |= PARENB | CMSPAR | PARODD; break;
    case 'S': line.cflag |= PARENB | CMSPAR; break;
    default: break;
    }
    // POSIX has no 1.5 stop bits; like other serial libraries we ask for CSTOPB, which
    // a UART set to 5 data bits sends as 1.5 stop bits.
    if (_stopbits.load() != StopBits::One)
        line.cflag |= CSTOPB;
    if (_rtscts.load())
        line.cflag |= CRTSCTS;
    if (_xonxoff.load()) {
        line.iflag |= IXON | IXOFF;
        line.cc[VSTART] = 0x11;
        line.cc[VSTOP] = 0x13;
    }

    const long rate = _baudrate.load();
    if (const int err = linuxtty::setLineState(fd, line, standardSpeed(rate), unsigned(rate)))
        throwConfigure(name, err);

    // A driver takes what it can and says nothing of the rest: read back what it kept.
    linuxtty::LineState back;
    if (const int err = linuxtty::getLineState(fd, back))
        throwConfigure(name, err);
    auto refuse = [&name](const std::string &what) {
        throw SerialValueError("Could not configure " + name + ": " + what
                               + " not supported by the device");
    };
    // Drivers round a rate to what their clock can divide; more than that is a refusal.
    if (std::labs(long(back.ospeed) - rate) > rate / 33)
        refuse("baud rate " + std::to_string(rate));
    const bool pty = isPseudoTerminal(fd);
    if (!pty && (back.cflag & CSIZE) != (line.cflag & CSIZE))
        refuse(std::to_string(_bytesize.load()) + " data bits");
    const tcflag_t parityBits = (pty ? 0 : PARENB) | PARODD | CMSPAR;
    if ((back.cflag & parityBits) != (line.cflag & parityBits))
        refuse(std::string("parity ") + _parity.load());
    if ((back.cflag & CSTOPB) != (line.cflag & CSTOPB))
        refuse("this number of stop bits");
    if ((back.cflag & CRTSCTS) != (line.cflag & CRTSCTS))
        refuse("RTS/CTS flow control");
    if ((back.iflag & (IXON | IXOFF)) != (line.iflag & (IXON | IXOFF)))
        refuse("XON/XOFF flow control");

    // The kernel raises DTR and RTS at open, and flow control that is turned off leaves
    // RTS as the driver last set it: a line the handle holds gets its level again, one it
    // does not hold is not touched. A single line goes alone (TIOCMBIS or TIOCMBIC), so
    // that RTS stays the driver's under flow control. A port without modem lines is still
    // a port, so only other failures count here.
    const bool setsDtr = _dtrHeld.load();
    const bool setsRts = _rtsHeld.load() && !_rtscts.load();
    const bool dtrOn = _dtr.load();
    const bool rtsOn = _rts.load();
    int err = 0;
    std::string verb;
    if (setsDtr && setsRts) {
        err = setDtrAndRts(fd, dtrOn, rtsOn);
        verb = std::string(dtrOn ? "Could not set DTR and " : "Could not clear DTR and ")
               + (rtsOn == dtrOn ? "RTS on" : rtsOn ? "set RTS on" : "clear RTS on");
    } else if (setsDtr) {
        err = setModemBits(fd, TIOCM_DTR, dtrOn);
        verb = dtrOn ? "Could not set DTR on" : "Could not clear DTR on";
    } else if (setsRts) {
        err = setModemBits(fd, TIOCM_RTS, rtsOn);
        verb = rtsOn ? "Could not set RTS on" : "Could not clear RTS on";
    }
    if (err && !linesUnavailable(err))
        throwLines(verb.c_str(), name, err);
}

void SerialPort::applyDeviceDtr()
{
    const bool on = _dtr.load();
    if (const int err = setModemBits(_device->fd.load(), TIOCM_DTR, on))
        throwLines(on ? "Could not set DTR on" : "Could not clear DTR on", _device->name, err);
}

void SerialPort::applyDeviceRts()
{
    if (_rtscts.load())
        return;
    const bool on = _rts.load();
    if (const int err = setModemBits(_device->fd.load(), TIOCM_RTS, on))
        throwLines(on ? "Could not set RTS on" : "Could not clear RTS on", _device->name, err);
}

void SerialPort::applyTimeout()
{
    // Every read takes the timeout afresh; nothing to tell the device.
}

size_t SerialPort::deviceInWaiting()
{
    const int fd = _device->fd.load();
    if (fd < 0)
        throw SerialError("Port is not open");
    // The tty layer moves bytes from the driver's buffer to the line discipline's in the
    // background, and the count below sees only the latter. A poll waits for a pending
    // move, so bytes that arrived while the worker was busy are counted.
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, 0);
    int count = 0;
    if (ioctl(fd, TIOCINQ, &count) != 0)
        throw SerialError(failure("Could not read from", _device->name, errno));
    return size_t(std::max(count, 0));
}

std::string SerialPort::deviceRead(size_t n)
{
    const int fd = _device->fd.load();
    if (fd < 0)
        throw SerialError("Port is not open");
    std::string out;
    if (n == 0)
        return out;

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now()
        + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(_timeout.load()));
    pollfd fds[2] = {{fd, POLLIN, 0}, {_device->wake, POLLIN, 0}};
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        const int waitMs = int(std::clamp<long long>(left.count(), 0, INT_MAX));
        const int ready = ::poll(fds, 2, waitMs);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            throw SerialError(failure("Could not read from", _device->name, errno));
        }
        if (fds[0].revents & POLLIN) {
            const size_t had = out.size();
            const size_t want = std::min(n - had, kReadChunk);
            out.resize(had + want);
            const ssize_t got = ::read(fd, &out[had], want);
            const int err = errno;
            out.resize(had + (got > 0 ? size_t(got) : 0));
            if (got == 0)
                throw hangUp("Could not read from", _device->name);
            if (got < 0 && err != EAGAIN && err != EINTR)
                throw SerialError(failure("Could not read from", _device->name, err));
            if (out.size() == n)
                return out;
        } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            throw hangUp("Could not read from", _device->name);
        }
        if (fds[1].revents & POLLIN) {
            consumeWake(_device->wake);
            return out;
        }
        if (ready == 0 || Clock::now() >= deadline)
            return out;
    }
}

size_t SerialPort::deviceReadAvailable(char *buffer, size_t max, double seconds)
{
    const int fd = _device->fd.load();
    if (fd < 0)
        throw SerialError("Port is not open");
    if (max == 0)
        return 0;

    using Clock = std::chrono::steady_clock;
    const double wait = std::clamp(seconds, 0.0, _timeout.load());
    const auto deadline = Clock::now()
        + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(wait));
    pollfd fds[2] = {{fd, POLLIN, 0}, {_device->wake, POLLIN, 0}};
    size_t got = 0;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        const int ready = ::poll(fds, 2, int(std::clamp<long long>(left.count(), 0, INT_MAX)));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            throw SerialError(failure("Could not read from", _device->name, errno));
        }
        if (fds[0].revents & POLLIN) {
            // The line discipline hands over at most its own 4 KiB a read and refills from
            // the driver as it is emptied, so read until it has nothing more. Bytes taken
            // before a failure are handed over; the device stays gone, so the next call
            // reports it.
            while (got < max) {
                const ssize_t n = ::read(fd, buffer + got, max - got);
                const int err = n < 0 ? errno : 0;
                if (n > 0) {
                    got += size_t(n);
                    continue;
                }
                if (n < 0 && err == EINTR)
                    continue;
                if ((n < 0 && err == EAGAIN) || got > 0)
                    break;
                if (n == 0)
                    throw hangUp("Could not read from", _device->name);
                throw SerialError(failure("Could not read from", _device->name, err));
            }
        } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            throw hangUp("Could not read from", _device->name);
        }
        if (fds[1].revents & POLLIN) {
            consumeWake(_device->wake);
            return got;
        }
        if (got > 0 || ready == 0 || Clock::now() >= deadline)
            return got;
    }
}

void SerialPort::cancelDeviceRead()
{
    const std::uint64_t one = 1;
    if (::write(_device->wake, &one, sizeof one) < 0) {
        // EAGAIN: the counter is saturated, so a cancel is pending anyway
    }
}

size_t SerialPort::deviceWrite(const char *data, size_t size, double stallSeconds,
                         const std::function<void(size_t)> &taken)
{
    Device &d = *_device;
    const int fd = d.fd.load();
    if (fd < 0)
        throw SerialError("Port is not open");
    using Clock = std::chrono::steady_clock;
    const auto stall = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(stallSeconds));
    auto lastTaken = Clock::now();
    pollfd fds[2] = {{fd, POLLOUT, 0}, {d.writeWake, POLLIN, 0}};
    size_t done = 0;
    while (done < size) {
        if (d.writeCancel.exchange(false)) {
            consumeWake(d.writeWake);
            return done;
        }
        const ssize_t put = ::write(fd, data + done, size - done);
        if (put > 0) {
            done += size_t(put);
            lastTaken = Clock::now();
            if (taken)
                taken(done);
            continue;
        }
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0 && errno != EAGAIN)
            throw SerialError(failure("Could not write to", d.name, errno));
        int waitMs = -1;
        if (stallSeconds > 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(lastTaken + stall
                                                                           - Clock::now());
            if (left.count() <= 0)
                throw SerialError(writeTimedOutText(stallSeconds));
            waitMs = int(std::min<long long>(left.count(), INT_MAX));
        }
        fds[0].revents = fds[1].revents = 0;
        if (::poll(fds, 2, waitMs) < 0 && errno != EINTR)
            throw SerialError(failure("Could not write to", d.name, errno));
        if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) && !(fds[0].revents & POLLOUT))
            throw hangUp("Could not write to", d.name);
        // A wake-up left from a cancel that came after its write had ended is dropped
        // here; the flag, checked above, tells a cancel that is meant for this write.
        if (fds[1].revents & POLLIN)
            consumeWake(d.writeWake);
    }
    return size;
}

void SerialPort::cancelDeviceWrite()
{
    _device->writeCancel.store(true);
    const std::uint64_t one = 1;
    if (::write(_device->writeWake, &one, sizeof one) < 0) {
        // EAGAIN: the counter is saturated, so a wake-up is pending anyway
    }
}

void SerialPort::clearDeviceWriteCancel()
{
    _device->writeCancel.store(false);
    consumeWake(_device->writeWake);
}

ModemLines SerialPort::deviceModemLines()
{
    const int fd = _device->fd.load();
    if (fd < 0)
        throw SerialError("Port is not open");
    int bits = 0;
    if (ioctl(fd, TIOCMGET, &bits) != 0)
        throwLines("Could not read the modem lines of", _device->name, errno);
    ModemLines lines;
    lines.dtr = bits & TIOCM_DTR;
    lines.rts = bits & TIOCM_RTS;
    lines.cts = bits & TIOCM_CTS;
    lines.dsr = bits & TIOCM_DSR;
    lines.dcd = bits & TIOCM_CD;
    lines.ri = bits & TIOCM_RI;
    return lines;
}

// A look every kLinePollMs rather than TIOCMIWAIT: that ioctl can be left only by a signal,
// which a library has no business sending to its caller's threads, several USB adapters
// lack it, and a change between reading the lines and entering it would be missed. The
// look sees a change within 50 ms on every driver that reports lines at all, a cancel ends
// it at once, and a USB adapter answers 25 questions a second easily. A pulse shorter
// than the interval may go unseen, as it does in a window that shows the lines.
ModemLines SerialPort::deviceWaitForLineChange(const ModemLines &seen, double seconds)
{
    // A year is "wait for ever" enough, and keeps the deadline far from clock overflow.
    const auto deadline = deadlineAfter(seconds > 0 ? std::min(seconds, 365.0 * 24 * 3600) : 0.0);
    pollfd wake{_device->lineWake, POLLIN, 0};
    for (;;) {
        const ModemLines now = modemLines();
        const int left = msUntil(deadline);
        if (!now.sameInputs(seen) || left == 0)
            return now;
        wake.revents = 0;
        const int ready = ::poll(&wake, 1, std::min(left, kLinePollMs));
        if (ready < 0 && errno != EINTR)
            throw SerialError(failure("Could not watch the modem lines of", _device->name, errno));
        if (ready > 0) {
            consumeWake(_device->lineWake);
            return now;
        }
    }
}

void SerialPort::cancelDeviceLineWait()
{
    const std::uint64_t one = 1;
    if (::write(_device->lineWake, &one, sizeof one) < 0) {
        // EAGAIN: the counter is saturated, so a cancel is pending anyway
    }
}

// TIOCSBRK and TIOCCBRK around a wait, not tcsendbreak(), whose length the driver fixes
// (a quarter of a second on Linux, whatever is asked).
void SerialPort::deviceSendBreak(std::chrono::milliseconds length)
{
    checkBreakLength(length);
    Device &d = *_device;
    const int fd = d.fd.load();
    if (fd < 0)
        throw SerialError("Port is not open");
    if (ioctl(fd, TIOCSBRK) != 0)
        throwLines("Could not send a break on", d.name, errno);
    const auto end = Clock::now() + length;
    pollfd wake{d.breakWake, POLLIN, 0};
    for (int left = msUntil(end); left > 0; left = msUntil(end)) {
        wake.revents = 0;
        if (::poll(&wake, 1, left) > 0) {
            consumeWake(d.breakWake);
            break;
        }
    }
    if (ioctl(fd, TIOCCBRK) != 0)
        throwLines("Could not end the break on", d.name, errno);
}

void SerialPort::cancelDeviceBreak()
{
    const std::uint64_t one = 1;
    if (::write(_device->breakWake, &one, sizeof one) < 0) {
        // EAGAIN: the counter is saturated, so a cancel is pending anyway
    }
}
