// The platform-neutral half of SerialPort: checking and storing the settings.
#include "serial/serialport.h"

#include <cstdio>

namespace {

// Fits the rate types of both platforms (speed_t, DWORD) and a 32-bit long.
constexpr long kMaxBaudrate = 0x7fffffffL;

std::string quoted(const std::string &text) { return "\"" + text + "\""; }

} // namespace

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
        try {
            (this->*apply)();
        } catch (const SerialError &) {
        }
        throw;
    }
}

void SerialPort::setPort(const std::string &name) { _port = name; }
std::string SerialPort::port() const { return _port; }

void SerialPort::setBaudrate(const std::string &text)
{
    const char *blanks = " \t\r\n\f\v";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        throw SerialValueError("Not a valid baudrate: " + quoted(text));
    const size_t last = text.find_last_not_of(blanks);
    long rate = 0;
    for (size_t i = first; i <= last; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < '0' || c > '9')
            throw SerialValueError("Not a valid baudrate: " + quoted(text));
        const long digit = c - '0';
        if (rate > (kMaxBaudrate - digit) / 10)
            throw SerialValueError("Baudrate out of range: " + quoted(text));
        rate = rate * 10 + digit;
    }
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
    switch (p) {
    case 'N': case 'E': case 'O': case 'M': case 'S':
        change(_parity, p, &SerialPort::applySettings);
        return;
    }
    const unsigned char code = static_cast<unsigned char>(p);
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
    throw SerialValueError("Not a valid stop bit size");
}

StopBits SerialPort::stopbits() const { return _stopbits.load(); }

void SerialPort::setRtscts(bool on) { change(_rtscts, on, &SerialPort::applySettings); }
bool SerialPort::rtscts() const { return _rtscts.load(); }

void SerialPort::setXonxoff(bool on) { change(_xonxoff, on, &SerialPort::applySettings); }
bool SerialPort::xonxoff() const { return _xonxoff.load(); }

void SerialPort::setTimeout(double seconds)
{
    // A year is "wait for data" enough, and keeps deadlines far from clock overflow.
    if (!(seconds >= 0.0 && seconds <= 365.0 * 24 * 3600))
        throw SerialValueError("Not a valid timeout: " + std::to_string(seconds));
    change(_timeout, seconds, &SerialPort::applyTimeout);
}

double SerialPort::timeout() const { return _timeout.load(); }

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
        setDtr(true);
        setRts(rts);
    } else {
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

size_t SerialPort::write(const char *data, size_t size) { return write(data, size, 0.0, {}); }

std::string writeTimedOutText(double seconds)
{
    char number[32];
    std::snprintf(number, sizeof number, "%g", seconds);
    return std::string("Write timed out: the device took no data for ") + number
           + " s (flow control?)";
}
