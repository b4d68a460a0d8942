#pragma once
// The serial-port handle over the operating system's own device: termios on POSIX,
// Win32 on Windows. No Qt types, so that the receive worker can use it from its thread.
//
// Threads: one thread may block in read(), readAvailable() or inWaiting() while another
// one writes, changes settings or calls cancelRead(); cancelWrite() may come from a third
// one. So may a wait for a change of the modem lines and a break, each on a thread of its
// own, with their cancels from anywhere. open(), close() and setPort() are called while
// nothing is pending (the workers are stopped first).

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/modemlines.h"

// A failure of the port; the text carries the operating system's own words.
class SerialError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The failure text of a write that the device took no byte of for `seconds`.
std::string writeTimedOutText(double seconds);

// A value the handle refuses: malformed, out of range, or not taken by the device.
class SerialValueError : public SerialError {
public:
    using SerialError::SerialError;
};

// The port cannot report or set its modem lines at all: a pseudo-terminal, some virtual
// and USB ports. A lasting property of the port, not a passing failure: worth telling once.
class SerialLinesUnavailable : public SerialError {
public:
    using SerialError::SerialError;
};

enum class StopBits { One, OnePointFive, Two };

// What the port is: a device, or a network port (see netlink.h) with how much of a
// serial line its server carries: all of it (RFC 2217), the bytes over Telnet only (a
// server that refused COM-PORT-OPTION), or the bytes as they are (raw TCP).
enum class PortKind { Device, Rfc2217, Telnet, RawTcp };

// A line setting that a network port's server answered with another value than asked;
// the handle has taken the server's value (for parity, its letter).
struct LineRefusal {
    enum What { Baudrate, Bytesize, Parity, Stopbits, Flow } what = Baudrate;
    long value = 0;
    std::string text;   // "The server of rfc2217://lab-pi:3001 refused 12345 baud and ..."
};

// What open() does with bytes the driver holds from before: dropped as a rule, kept when a
// device that has just returned is reopened, as it is talking already (its boot output).
enum class PendingInput { Drop, Keep };

class NetLink;
struct NetLineSettings;

class SerialPort {
public:
    // Closed, 9600 8N1, no flow control, 0.5 s read timeout.
    SerialPort();
    ~SerialPort();
    SerialPort(const SerialPort &) = delete;
    SerialPort &operator=(const SerialPort &) = delete;

    // Every setting may change while the port is open; the port takes it at once. The
    // port name is the exception: it is used at the next open.
    void setPort(const std::string &name);
    std::string port() const;
    // A decimal whole number, blanks around it allowed; anything else is refused.
    void setBaudrate(const std::string &text);
    void setBaudrate(long rate);
    long baudrate() const;
    void setBytesize(int bits);    // 5 to 8
    int bytesize() const;
    void setParity(char p);        // 'N', 'E', 'O', 'M' or 'S'
    char parity() const;
    void setStopbits(StopBits s);
    StopBits stopbits() const;
    void setRtscts(bool on);
    bool rtscts() const;
    void setXonxoff(bool on);
    bool xonxoff() const;
    void setTimeout(double seconds);
    double timeout() const;
    // DTR and RTS are left as the system sets them (raised, as a rule) until asked for:
    // a board that resets on an edge of either must not see one just because the port
    // opened. A request made while the port is closed is kept and given to the port at
    // open; one made while it is open is sent at once; from then on the handle holds the
    // line at that level through every later change of settings and reopen, until
    // released. Where the handle gives both held lines their levels at once (open, a
    // change of settings), they pass no state between that has DTR low and RTS high (see
    // setDtrAndRtsInOrder). Under RTS/CTS flow control the driver owns RTS, so setRts()
    // is refused (SerialValueError) rather than fight it; when flow control is turned off
    // the port takes a held RTS again. A port without modem lines opens all the same; only
    // an explicit set on the open port fails, with SerialLinesUnavailable.
    void setDtr(bool on);
    void setRts(bool on);
    // Hands the line back to the system: the handle sets it no more, at open or later,
    // until asked again. Changes nothing on an open port.
    void releaseDtr();
    void releaseRts();
    // Whether the handle sets the line, and the level it sets; otherwise the level the
    // system gives it as far as the handle knows (raised, unless told otherwise).
    bool holdsDtr() const { return _dtrHeld.load(); }
    bool holdsRts() const { return _rtsHeld.load(); }
    bool dtr() const;
    bool rts() const;

    // A port name that is an rfc2217:// or tcp:// address opens a network port (see
    // netlink.h): open() then connects, waits up to 5 s for the server and may be ended
    // from another thread by cancelOpen(); everything below works on it as on a device.
    void open(PendingInput pending = PendingInput::Drop);
    bool isOpen() const;
    void close();
    // Safe from any thread at any time: ends an open() of a network port that is under
    // way, with a failure, or the next one if none is, unless clearOpenCancel() comes
    // first. An open that ends takes the cancel with it.
    void cancelOpen();
    void clearOpenCancel();
    // The open port's kind; while closed, what the port name will open as far as the
    // name tells (Rfc2217 for every rfc2217:// address).
    PortKind kind() const;
    // Whether the line settings reach a line: a device, or a server that takes them.
    bool hasLineSettings() const;
    // A network port's server takes requests in its own time: the refusals that came
    // since the last call. The handle's settings have the server's values from the moment
    // a refusal came. `notice` is called, on the thread that reads, whenever there are
    // some to take.
    std::vector<LineRefusal> takeRefusals();
    void setRefusalNotice(std::function<void()> notice);

    // The number of received bytes not yet read.
    size_t inWaiting();
    // Returns once n bytes are there, when the timeout has passed, or when cancelled,
    // with what it got, possibly nothing. A cancel made while no read is pending ends
    // the next read at once.
    std::string read(size_t n);
    // Waits for the first byte up to `seconds`, but no longer than the read timeout, then
    // takes at once what has arrived, at most `max` bytes, into `buffer`. Returns the
    // count: 0 when the time passed or the read was cancelled (cancelRead() ends it as it
    // ends read()). It never waits for more once a byte is there, so a caller can gather
    // a burst as it arrives and keep the driver's buffer nearly empty.
    size_t readAvailable(char *buffer, size_t max, double seconds);
    // Safe from any thread at any time.
    void cancelRead();
    // Returns when every byte has been taken by the driver; there is no write timeout.
    size_t write(const char *data, size_t size);
    size_t write(const std::string &bytes);
    // A write that cannot hang: it returns early, with the count taken so far, when
    // cancelWrite() is called, and fails with writeTimedOutText() when the device takes
    // no byte for `stallSeconds` (0: no limit). `taken`, when set, is told the running
    // count each time the driver takes more.
    size_t write(const char *data, size_t size, double stallSeconds,
                 const std::function<void(size_t)> &taken);
    // Safe from any thread at any time. Ends the pending write at once, or the next one
    // if none is pending, unless clearWriteCancel() comes first.
    void cancelWrite();
    void clearWriteCancel();

    // The lines as they are now. Fails with SerialLinesUnavailable on a port that has
    // none to report.
    ModemLines modemLines();
    // Returns the lines once CTS, DSR, DCD or RI differ from `seen`, when `seconds` have
    // passed, or when cancelled, as they are then. A change is seen within 50 ms.
    ModemLines waitForLineChange(const ModemLines &seen, double seconds);
    // Safe from any thread at any time. Ends the pending wait at once, or the next one if
    // none is pending.
    void cancelLineWait();
    // Holds the line in the break state for `length`, then releases it; blocks that long,
    // so it belongs on a worker. The break begins at once, without waiting for bytes
    // still queued for sending. From 1 ms to an hour.
    void sendBreak(std::chrono::milliseconds length);
    // Safe from any thread at any time: ends the pending break (or the next one) early.
    void cancelBreak();

private:
    struct Device;   // the open OS handle and what reading needs, per platform

    // The device's own operations, per platform; the public ones above choose between
    // them and the network port's.
    void openDevice(PendingInput pending);
    bool isDeviceOpen() const;
    void closeDevice();
    void applyDeviceSettings();
    void applyDeviceDtr();
    void applyDeviceRts();
    size_t deviceInWaiting();
    std::string deviceRead(size_t n);
    size_t deviceReadAvailable(char *buffer, size_t max, double seconds);
    void cancelDeviceRead();
    size_t deviceWrite(const char *data, size_t size, double stallSeconds,
                       const std::function<void(size_t)> &taken);
    void cancelDeviceWrite();
    void clearDeviceWriteCancel();
    ModemLines deviceModemLines();
    ModemLines deviceWaitForLineChange(const ModemLines &seen, double seconds);
    void cancelDeviceLineWait();
    void deviceSendBreak(std::chrono::milliseconds length);
    void cancelDeviceBreak();
    bool netOpen() const;
    NetLineSettings netLine() const;   // the settings as a network port's server is to have them

    void applySettings();   // pushes every line setting to the open device
    void applyTimeout();
    void applyDtr();
    void applyRts();
    static void checkBreakLength(std::chrono::milliseconds length);
    template <typename T>
    void change(std::atomic<T> &field, T value, void (SerialPort::*apply)());
    void holdLine(std::atomic<bool> &level, std::atomic<bool> &held, bool on,
                  void (SerialPort::*apply)());

    std::string _port;
    std::atomic<long> _baudrate{9600};
    std::atomic<int> _bytesize{8};
    std::atomic<char> _parity{'N'};
    std::atomic<StopBits> _stopbits{StopBits::One};
    std::atomic<bool> _rtscts{false};
    std::atomic<bool> _xonxoff{false};
    std::atomic<double> _timeout{0.5};
    std::atomic<bool> _dtr{true};
    std::atomic<bool> _rts{true};
    std::atomic<bool> _dtrHeld{false};
    std::atomic<bool> _rtsHeld{false};
    std::unique_ptr<Device> _device;
    std::unique_ptr<NetLink> _net;   // for the life of the handle: cancels may come any time
};

// For a system that sets DTR and RTS one at a time: sets both through the two calls, in
// the order that never passes DTR low with RTS high on the way, whatever the levels were
// before, unless the lines end so. That state holds an ESP32 or ESP8266 board in reset on
// the usual auto-reset circuit, so passing it resets the board.
void setDtrAndRtsInOrder(bool dtr, bool rts, const std::function<void(bool)> &setDtr,
                         const std::function<void(bool)> &setRts);

// One present port as the system lists it (see portlist.h).
struct PortRecord {
    std::string device, description, hwid;
};
