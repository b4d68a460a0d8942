#pragma once
// A network port under the serial handle: a TCP connection to a serial server (ser2net,
// a console server, a USB-to-Ethernet box), which SerialPort uses in place of a device
// when its port name is an rfc2217:// or tcp:// address (formats/netaddress.h).
//
// rfc2217:// speaks Telnet with COM-PORT-OPTION: the line settings, DTR, RTS and break
// go to the server's port, its modem lines come back; a server that refuses the option
// is a plain Telnet stream, and tcp:// passes the bytes as they are. Either way the
// data are bytes both ways, unchanged.
//
// Threads, as for a device: one thread reads (readAvailable, which also takes the
// server's answers and notices out of the stream) while others write, change settings,
// set lines, wait for a line change or send a break. A change of settings or lines never
// blocks: what the socket cannot take at once is queued and goes out ahead of further
// data, from the writer or the reader, whichever comes first. open() blocks until the
// server has answered or CONNECT_TIMEOUT has passed, so it belongs on a worker;
// cancelOpen() ends it at once from any thread, a name look-up that hangs included.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "formats/netaddress.h"
#include "serial/netsocket.h"
#include "serial/serialport.h"

namespace telnet {
class TelnetClient;
}

// The handle's line settings as the server is to have them.
struct NetLineSettings {
    long baudrate = 9600;
    int bytesize = 8;
    char parity = 'N';
    StopBits stopbits = StopBits::One;
    bool rtscts = false, xonxoff = false;
    bool dtrHeld = false, dtr = true, rtsHeld = false, rts = true;
};

class NetLink {
public:
    static constexpr std::chrono::seconds CONNECT_TIMEOUT{5};

    NetLink();
    ~NetLink();
    NetLink(const NetLink &) = delete;
    NetLink &operator=(const NetLink &) = delete;

    // Connects to `name` and, for rfc2217://, negotiates and gives the server's port
    // `line`, waiting for its answers; throws SerialValueError for a malformed address
    // (nothing is tried) and SerialError("Could not connect to lab-pi:3001: Connection
    // refused") for the rest. With PendingInput::Drop the server is asked to purge what
    // its port received before.
    void open(const std::string &name, const NetLineSettings &line, PendingInput pending);
    void cancelOpen();
    void clearOpenCancel() { _openCancel.consume(); }
    // Once open() has returned: not while it connects and negotiates.
    bool isOpen() const { return _open.load(); }
    void close();
    PortKind kind() const { return _kind.load(); }

    // Sends the settings that differ from what the server was last given; never blocks.
    void applySettings(const NetLineSettings &line);
    void applyDtr(bool on);
    void applyRts(bool on);

    size_t inWaiting();
    size_t readAvailable(char *buffer, size_t max, double seconds);
    void cancelRead();
    size_t write(const char *data, size_t size, double stallSeconds,
                 const std::function<void(size_t)> &taken);
    void cancelWrite();
    void clearWriteCancel();
    ModemLines modemLines(bool dtr, bool rts);
    ModemLines waitForLineChange(const ModemLines &seen, double seconds, bool dtr, bool rts);
    void cancelLineWait();
    void sendBreak(std::chrono::milliseconds length);
    void cancelBreak();

    std::vector<LineRefusal> takeRefusals();
    // Called from the reading thread when a refusal is there to take.
    void setNotice(std::function<void()> notice);
    // Called from the reading thread with each refusal as it comes, before it can be
    // taken: the handle takes the server's value at once.
    void setServerValue(std::function<void(const LineRefusal &)> take);

private:
    // The line settings, then the purge at open, whose answer open() waits for too.
    enum Setting { BAUD, DATASIZE, PARITY, STOPSIZE, FLOW, SETTINGS, PURGE = SETTINGS, ASKED };
    struct Asked {
        std::uint32_t value = 0;
        int pending = 0;   // requests not yet answered
    };

    [[noreturn]] void linesUnavailable(const char *verb) const;
    void request(Setting setting, std::uint32_t value);
    void sendControl(const std::string &bytes);
    void flushControlLocked();
    void onAnswers();
    // Receives and decodes once; appends data to `into`. Returns the data count, throws
    // when the connection has ended.
    size_t receiveOnce(char *into, size_t max);
    void waitForAnswers(std::chrono::steady_clock::time_point deadline, bool comPortOnly);
    [[noreturn]] void connectFailure(const std::string &why) const;

    std::atomic<netsock::Socket> _sock{netsock::NO_SOCKET};
    std::atomic<bool> _open{false};
    std::atomic<PortKind> _kind{PortKind::Device};
    std::string _name;       // the address as given, for failure texts
    std::string _hostPort;   // lab-pi:3001
    std::unique_ptr<telnet::TelnetClient> _telnet;
    std::string _received;   // data that came while open() waited, for the first read
    bool _ended = false;     // the server closed; reported at the next read
    netsock::Wake _openCancel, _readWake, _writeWake, _flushWake;
    std::atomic<bool> _writeCancel{false};

    // What goes out besides data: answers and requests, ahead of the next data.
    std::mutex _sendMutex;
    std::string _control;
    bool _midPair = false;   // the socket took the first IAC of a doubled one only

    std::mutex _stateMutex;
    std::condition_variable _stateChanged;
    Asked _asked[ASKED];
    std::optional<bool> _sentDtr, _sentRts;
    unsigned char _modem = 0;
    bool _lineCancel = false, _breakCancel = false;
    std::vector<LineRefusal> _refusals;
    std::function<void()> _notice;
    std::function<void(const LineRefusal &)> _serverValue;
};
