// The platform-neutral half of SerialPort: checking and storing the settings.
#include "serial/serialport.h"

#include <algorithm>
#include <cstdio>

#include "formats/netaddress.h"
#include "serial/netlink.h"

namespace {

// Fits the rate types of both platforms (speed_t, DWORD) and a 32-bit long.
constexpr long kMaxBaudrate = 0x7fffffffL;

std::string quoted(const std::string &text) { return "\"" + text + "\""; }

} // namespace

// Swaps the new value in before applying it, because the apply methods take no argument and read
// the fields themselves. With the port closed the value is only stored, and open() uses it later.
// If applying fails on an open port, the field goes back to its old value and the caller gets the
// error: with 9600 set and 12345 refused, baudrate() tells 9600 again.
template <typename T>
void SerialPort::change(std::atomic<T> &field, T value, void (SerialPort::*apply)())
{
    const T previous = field.exchange(value);
    if (!isOpen())
        return;
    try {
        (this->*apply)();
    } catch (const SerialError &) {
        // Keep the handle telling what the port really has.
        field.store(previous);
        // The failed attempt may have changed part of the port, so the old settings are pushed
        // once more. A failure here is swallowed, as the first error is the one the caller needs.
        try {
            (this->*apply)();
        } catch (const SerialError &) {
        }
        // The inner handler has ended by now, so this rethrows the first error with its own type,
        // such as SerialValueError.
        throw;
    }
}

void SerialPort::setPort(const std::string &name) { _port = name; }
std::string SerialPort::port() const { return _port; }

void SerialPort::setBaudrate(const std::string &text)
{
    const char *blanks = " \t\r\n\f\v";
    const size_t first = text.find_first_not_of(blanks);
    // Empty text and text of blanks alone both end here, so the search for the last character
    // below is sure to find one.
    if (first == std::string::npos)
        throw SerialValueError("Not a valid baudrate: " + quoted(text));
    const size_t last = text.find_last_not_of(blanks);
    long rate = 0;
    for (size_t i = first; i <= last; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // A sign, a point, an exponent or a blank between digits is refused: "+9600", "9600.0" and
        // "96 00" all fail.
        if (c < '0' || c > '9')
            throw SerialValueError("Not a valid baudrate: " + quoted(text));
        const long digit = c - '0';
        // Tests before multiplying, so that rate never overflows a 32-bit long. For 2147483647 the
        // last step has rate 214748364 and digit 7, and (2147483647 - 7) / 10 is 214748364, so it
        // passes; with a last digit 8 the quotient is 214748363 and the text is refused.
        if (rate > (kMaxBaudrate - digit) / 10)
            throw SerialValueError("Baudrate out of range: " + quoted(text));
        rate = rate * 10 + digit;
    }
    // Zero gets through the loop ("0", "000") and is refused by the overload for numbers.
    setBaudrate(rate);
}

void SerialPort::setBaudrate(long rate)
{
    // 0 would mean "hang up" to a POSIX driver, which no one means by typing it.
    if (rate <= 0 || rate > kMaxBaudrate)
        throw SerialValueError("Not a valid baudrate: " + std::to_string(rate));
    change(_baudrate, rate, &SerialPort::applySettings);
}

long SerialPort::baudrate() const { return _baudrate.load(); }

void SerialPort::setBytesize(int bits)
{
    if (bits < 5 || bits > 8)
        throw SerialValueError("Not a valid byte size: " + std::to_string(bits));
    change(_bytesize, bits, &SerialPort::applySettings);
}

int SerialPort::bytesize() const { return _bytesize.load(); }

void SerialPort::setParity(char p)
{
    // Only the capital letters match; 'n' is refused like any other character.
    switch (p) {
    case 'N': case 'E': case 'O': case 'M': case 'S':
        change(_parity, p, &SerialPort::applySettings);
        return;
    }
    const unsigned char code = static_cast<unsigned char>(p);
    // A character that would not show in the message is given by its number: a blank reads "code
    // 32", a lower-case n reads "n".
    throw SerialValueError("Not a valid parity: "
                           + (code > 0x20 && code < 0x7f ? std::string(1, p) : "code " + std::to_string(code)));
}

char SerialPort::parity() const { return _parity.load(); }

void SerialPort::setStopbits(StopBits s)
{
    switch (s) {
    case StopBits::One: case StopBits::OnePointFive: case StopBits::Two:
        change(_stopbits, s, &SerialPort::applySettings);
        return;
    }
    // Reached only by a number cast to StopBits that is none of its three values.
    throw SerialValueError("Not a valid stop bit size");
}

StopBits SerialPort::stopbits() const { return _stopbits.load(); }

void SerialPort::setRtscts(bool on) { change(_rtscts, on, &SerialPort::applySettings); }
bool SerialPort::rtscts() const { return _rtscts.load(); }

void SerialPort::setXonxoff(bool on) { change(_xonxoff, on, &SerialPort::applySettings); }
bool SerialPort::xonxoff() const { return _xonxoff.load(); }

// The range test is written as a negation so that NaN, which fails every comparison, is refused
// too. Zero is accepted.
void SerialPort::setTimeout(double seconds)
{
    // A year is "wait for data" enough, and keeps deadlines far from clock overflow.
    if (!(seconds >= 0.0 && seconds <= 365.0 * 24 * 3600))
        throw SerialValueError("Not a valid timeout: " + std::to_string(seconds));
    // Goes through applyTimeout, so a new timeout does not send the line settings again.
    change(_timeout, seconds, &SerialPort::applyTimeout);
}

double SerialPort::timeout() const { return _timeout.load(); }

// Works like change(), but over two fields: the level, and whether the handle sets the line at
// all. Both are in place before the apply, and both are put back if it fails.
void SerialPort::holdLine(std::atomic<bool> &level, std::atomic<bool> &held, bool on,
                          void (SerialPort::*apply)())
{
    const bool wasHeld = held.exchange(true);
    const bool previous = level.exchange(on);
    if (!isOpen())
        return;
    try {
        (this->*apply)();
    } catch (const SerialError &) {
        // A line that could not be set is not taken as set; one that was the system's
        // stays the system's, untouched.
        level.store(previous);
        held.store(wasHeld);
        // Only a line held before is driven back to its old level. One that was not held gets no
        // second request.
        if (wasHeld) {
            try {
                (this->*apply)();
            } catch (const SerialError &) {
            }
        }
        throw;
    }
}

void SerialPort::setDtr(bool on) { holdLine(_dtr, _dtrHeld, on, &SerialPort::applyDtr); }
// Clears the flag alone: the level last asked for stays in _dtr, and dtr() goes on telling it.
void SerialPort::releaseDtr() { _dtrHeld.store(false); }
bool SerialPort::dtr() const { return _dtr.load(); }

void SerialPort::setRts(bool on)
{
    // Setting RTS by hand while the driver throttles with it would fight the driver and
    // stall or overrun the device.
    if (_rtscts.load())
        throw SerialValueError(std::string(on ? "Could not set RTS on " : "Could not clear RTS on ")
                               + _port + ": the driver owns RTS under RTS/CTS flow control");
    holdLine(_rts, _rtsHeld, on, &SerialPort::applyRts);
}

void SerialPort::releaseRts() { _rtsHeld.store(false); }

bool SerialPort::rts() const { return _rts.load(); }

void setDtrAndRtsInOrder(bool dtr, bool rts, const std::function<void(bool)> &setDtr,
                         const std::function<void(bool)> &setRts)
{
    // Raising DTR first, the state between has DTR high. Clearing it, RTS goes first: the
    // state between has the old DTR with RTS low, or with RTS high when the lines end with
    // RTS high and DTR low anyway.
    if (dtr) {
        // From both low to both high, the lines pass DTR high with RTS low. The other order would
        // pass DTR low with RTS high.
        setDtr(true);
        setRts(rts);
    } else {
        // From both high to both low, the lines again pass DTR high with RTS low; clearing DTR
        // first would pass the state to avoid.
        setRts(rts);
        setDtr(false);
    }
}

void SerialPort::checkBreakLength(std::chrono::milliseconds length)
{
    if (length.count() <= 0 || length > std::chrono::hours(1))
        throw SerialValueError("Not a valid break length: " + std::to_string(length.count()) + " ms");
}

size_t SerialPort::write(const std::string &bytes) { return write(bytes.data(), bytes.size()); }

// A stall time of 0 sets no limit, and the empty function means no progress is told.
size_t SerialPort::write(const char *data, size_t size) { return write(data, size, 0.0, {}); }

std::string writeTimedOutText(double seconds)
{
    char number[32];
    // %g drops trailing zeros, so 5.0 reads "5" and 0.5 reads "0.5".
    std::snprintf(number, sizeof number, "%g", seconds);
    return std::string("Write timed out: the device took no data for ") + number
           + " s (flow control?)";
}

// ---- the device or the network port

bool SerialPort::netOpen() const { return _net->isOpen(); }

// Each field is loaded by itself, so a change from another thread may fall between two loads. The
// setters store first and apply afterwards, so on an open port such a change is followed by a push
// of its own.
NetLineSettings SerialPort::netLine() const
{
    NetLineSettings line;
    line.baudrate = _baudrate.load();
    line.bytesize = _bytesize.load();
    line.parity = _parity.load();
    line.stopbits = _stopbits.load();
    line.rtscts = _rtscts.load();
    line.xonxoff = _xonxoff.load();
    line.dtrHeld = _dtrHeld.load();
    line.dtr = _dtr.load();
    line.rtsHeld = _rtsHeld.load();
    line.rts = _rts.load();
    return line;
}

bool SerialPort::isOpen() const { return netOpen() || isDeviceOpen(); }

void SerialPort::open(PendingInput pending)
{
    // The name alone decides which half opens.
    if (!isNetworkAddress(_port)) {
        openDevice(pending);
        return;
    }
    // Asks about both halves: a device may still be open under an earlier name when the name has
    // since become a network address.
    if (isOpen())
        throw SerialError("Port " + _port + " is already open");
    const NetLineSettings line = netLine();
    // Set before connecting, so that answers given during the connection are taken too. The values
    // go straight into the fields, since the setters would send them to the server again.
    _net->setServerValue([this](const LineRefusal &r) {
        switch (r.what) {
        case LineRefusal::Baudrate: _baudrate.store(r.value); break;
        case LineRefusal::Bytesize: _bytesize.store(int(r.value)); break;
        case LineRefusal::Parity: _parity.store(char(r.value)); break;
        case LineRefusal::Stopbits:
            // 2 gives two stop bits, 3 gives one and a half, and any other value one.
            _stopbits.store(r.value == 2 ? StopBits::Two
                            : r.value == 3 ? StopBits::OnePointFive : StopBits::One);
            break;
        case LineRefusal::Flow:
            // 3 turns RTS/CTS on and 2 XON/XOFF; each clears the other, and any other value clears
            // both.
            _rtscts.store(r.value == 3);
            _xonxoff.store(r.value == 2);
            break;
        }
    });
    _net->open(_port, line, pending);
    // A change made while it connected went nowhere: the server gets it now.
    applySettings();
}

void SerialPort::close()
{
    // Both halves are closed without looking at the name, which may have changed since the open.
    _net->close();
    closeDevice();
}

void SerialPort::cancelOpen() { _net->cancelOpen(); }

void SerialPort::clearOpenCancel() { _net->clearOpenCancel(); }

PortKind SerialPort::kind() const
{
    if (netOpen())
        return _net->kind();
    if (!isNetworkAddress(_port))
        return PortKind::Device;
    const std::optional<NetAddress> address = parseNetAddress(_port);
    // An address that does not parse counts as Rfc2217, like every one that is not raw TCP.
    return address && address->kind == NetAddress::Kind::RawTcp ? PortKind::RawTcp
                                                                 : PortKind::Rfc2217;
}

bool SerialPort::hasLineSettings() const
{
    const PortKind k = kind();
    return k == PortKind::Device || k == PortKind::Rfc2217;
}

std::vector<LineRefusal> SerialPort::takeRefusals() { return _net->takeRefusals(); }

void SerialPort::setRefusalNotice(std::function<void()> notice) { _net->setNotice(std::move(notice)); }

void SerialPort::applySettings()
{
    if (!netOpen()) {
        applyDeviceSettings();
        return;
    }
    _net->applySettings(netLine());
}

void SerialPort::applyDtr()
{
    if (netOpen())
        _net->applyDtr(_dtr.load());
    else
        applyDeviceDtr();
}

void SerialPort::applyRts()
{
    // setRts() refuses this case already, but flow control may be turned on from another thread
    // after its check. The level then stays stored and is not sent.
    if (_rtscts.load())
        return;
    if (netOpen())
        _net->applyRts(_rts.load());
    else
        applyDeviceRts();
}

size_t SerialPort::inWaiting() { return netOpen() ? _net->inWaiting() : deviceInWaiting(); }

std::string SerialPort::read(size_t n)
{
    if (!netOpen())
        return deviceRead(n);
    std::string out;
    using Clock = std::chrono::steady_clock;
    // The timeout is read once, so a change made during the read counts from the next one. All
    // rounds of the loop share this deadline.
    const auto deadline = Clock::now()
        + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(_timeout.load()));
    while (out.size() < n) {
        const double left = std::chrono::duration<double>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        const size_t had = out.size();
        // The string is grown to full length for the link to write into, then cut to what came.
        // With n = 10, 4 bytes there and 3 more received, it goes from 4 to 10 to 7, and the next
        // round asks for 3.
        out.resize(n);
        const size_t got = _net->readAvailable(&out[had], n - had, left);
        out.resize(had + got);
        if (got == 0)
            break;   // the time passed, or a cancel
    }
    return out;
}

size_t SerialPort::readAvailable(char *buffer, size_t max, double seconds)
{
    if (!netOpen())
        return deviceReadAvailable(buffer, max, seconds);
    // With a read timeout of 0.5 s, a request for 2 s waits 0.5 s and a negative one does not
    // wait.
    return _net->readAvailable(buffer, max, std::clamp(seconds, 0.0, _timeout.load()));
}

void SerialPort::cancelRead()
{
    // Both halves are told, so the caller need not know which one a reader is blocked in. The
    // other cancels for writes, line waits and breaks do the same.
    _net->cancelRead();
    cancelDeviceRead();
}

size_t SerialPort::write(const char *data, size_t size, double stallSeconds,
                         const std::function<void(size_t)> &taken)
{
    return netOpen() ? _net->write(data, size, stallSeconds, taken)
                     : deviceWrite(data, size, stallSeconds, taken);
}

void SerialPort::cancelWrite()
{
    _net->cancelWrite();
    cancelDeviceWrite();
}

void SerialPort::clearWriteCancel()
{
    // cancelWrite() reaches both halves, so both are cleared; a cancel left standing would end the
    // next write.
    _net->clearWriteCancel();
    clearDeviceWriteCancel();
}

ModemLines SerialPort::modemLines()
{
    return netOpen() ? _net->modemLines(_dtr.load(), _rts.load()) : deviceModemLines();
}

ModemLines SerialPort::waitForLineChange(const ModemLines &seen, double seconds)
{
    // The two levels are read before the wait begins, so a setDtr() or setRts() made during it is
    // not in what the link was given.
    return netOpen() ? _net->waitForLineChange(seen, seconds, _dtr.load(), _rts.load())
                     : deviceWaitForLineChange(seen, seconds);
}

void SerialPort::cancelLineWait()
{
    _net->cancelLineWait();
    cancelDeviceLineWait();
}

void SerialPort::sendBreak(std::chrono::milliseconds length)
{
    if (!netOpen()) {
        deviceSendBreak(length);
        return;
    }
    // Throws before the link is asked for anything, so a refused length starts no break.
    checkBreakLength(length);
    _net->sendBreak(length);
}

void SerialPort::cancelBreak()
{
    _net->cancelBreak();
    cancelDeviceBreak();
}
