// The serial handle against pseudo-terminals whose device side is played by devicedriver,
// the program that started this one: requests go out on standard output, answers come
// back on standard input. Built natively against the POSIX handle, and with mingw-w64
// against the Win32 handle to run under Wine with the ptys mapped as COM ports, so the
// same cases hold for both.
//
//   serialport_check PORT0 PORT1 MISSING
//
// Prints one line per case, "PASS name", "FAIL name: why" or "SKIP name: why", and ends
// with status 1 when a case failed. No Qt: the Windows build has none.
#include "serial/serialport.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#else
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};
struct Skip : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One row of a case that the system cannot do here; the case goes on with the others.
void skipRow(const char *caseName, const std::string &row, const std::string &why)
{
    std::cout << "SKIP " << caseName << " " << row << ": " << why << std::endl;
}

void expect(bool ok, const std::string &what)
{
    if (!ok)
        throw Failure(what);
}

std::string hex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string unhex(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out += char(std::stoi(text.substr(i, 2), nullptr, 16));
    return out;
}

// The device side of one port, played by the driver.
class Device {
public:
    explicit Device(int index) : _index(std::to_string(index)) {}

    void feed(const std::string &bytes) { expect(ask("@write " + _index + " " + hex(bytes)) == "ok", "the device could not send"); }
    // Up to `count` bytes that the port sent, waiting at most `ms` for them.
    std::string take(size_t count, int ms = 5000)
    {
        const std::string reply = ask("@read " + _index + " " + std::to_string(count) + " " + std::to_string(ms));
        expect(reply.rfind("data", 0) == 0, "the device could not read: " + reply);
        return unhex(reply.size() > 5 ? reply.substr(5) : "");
    }
    // The line state as the kernel keeps it, "speed=9600 odd=0 ...".
    std::string line()
    {
        const std::string reply = ask("@line " + _index);
        expect(reply.rfind("line ", 0) == 0, "the device has no line state: " + reply);
        return reply.substr(5);
    }
    void disappear() { expect(ask("@close " + _index) == "ok", "the device could not go away"); }

private:
    static std::string ask(const std::string &request)
    {
        std::cout << request << std::endl;
        std::string reply;
        if (!std::getline(std::cin, reply))
            throw Failure("the driver has gone");
        if (!reply.empty() && reply.back() == '\r')
            reply.pop_back();
        return reply;
    }
    std::string _index;
};

struct Ports {
    std::string names[2];
    std::string missing;
};

long long msSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Reads until `count` bytes came or `limit` passed, however the single reads end.
std::string readUntil(SerialPort &port, size_t count, std::chrono::seconds limit)
{
    std::string out;
    const auto deadline = Clock::now() + limit;
    while (out.size() < count && Clock::now() < deadline)
        out += port.read(count - out.size());
    return out;
}

std::string randomBytes(size_t size, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string out(size, '\0');
    for (char &c : out)
        c = char(gen() & 0xff);
    return out;
}

void openOn(SerialPort &port, const std::string &name)
{
    port.setPort(name);
    port.open();
}

// The operating system's own words for a missing file.
std::string systemTextForMissingFile()
{
#ifdef _WIN32
    char buffer[512] = {};
    DWORD len = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                               ERROR_FILE_NOT_FOUND, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                               buffer, sizeof buffer, nullptr);
    std::string text(buffer, len);
    while (!text.empty() && std::strchr("\r\n ", text.back()))
        text.pop_back();
    return text;
#else
    return std::strerror(ENOENT);
#endif
}

// ---------------------------------------------------------------------------------------

void opensAndCloses(const Ports &ports)
{
    SerialPort port;
    expect(!port.isOpen(), "a new handle is open");
    openOn(port, ports.names[0]);
    expect(port.isOpen(), "not open after open()");
    expect(port.port() == ports.names[0], "reports the port name " + port.port());
    bool refused = false;
    try {
        port.open();
    } catch (const SerialError &) {
        refused = true;
    }
    expect(refused && port.isOpen(), "a second open() was taken or closed the port");
    port.close();
    expect(!port.isOpen(), "open after close()");
    port.close();   // closing a closed handle is harmless
    port.open();
    expect(port.isOpen(), "could not be opened again");
    Device device(0);
    port.write(std::string("again"));
    expect(device.take(5) == "again", "the reopened port does not send");
}

void transfersBytesBothWays(const Ports &ports)
{
    std::string every;
    for (int i = 0; i < 256; ++i)
        every += char(i);
    SerialPort port;
    openOn(port, ports.names[0]);
    Device device(0);
    for (const std::string &payload : {every, randomBytes(48 * 1024, 7)}) {
        // More than the pty buffers: the write returns only as the device takes it.
        auto writer = std::async(std::launch::async, [&] { return port.write(payload); });
        const std::string sent = device.take(payload.size(), 10000);
        expect(writer.wait_for(5s) == std::future_status::ready, "the write did not return");
        expect(writer.get() == payload.size(), "the write did not report every byte");
        expect(sent == payload, "the device got " + std::to_string(sent.size()) + " of "
                                    + std::to_string(payload.size()) + " bytes, or other bytes");
        device.feed(payload);
        const std::string received = readUntil(port, payload.size(), 10s);
        expect(received == payload, "read " + std::to_string(received.size()) + " of "
                                        + std::to_string(payload.size()) + " bytes, or other bytes");
    }

    // A write goes through while another thread waits in a read.
    port.setTimeout(10);
    auto reader = std::async(std::launch::async, [&] { return port.read(3); });
    std::this_thread::sleep_for(200ms);
    port.write(std::string("ping"));
    expect(device.take(4) == "ping", "a write waited for the pending read");
    device.feed("pong");
    expect(reader.wait_for(5s) == std::future_status::ready, "the pending read missed the data");
    expect(reader.get() == "pon", "the pending read got other bytes");
    expect(port.read(1) == "g", "the last byte was lost");
}

void readReturnsAtCountOrTimeout(const Ports &ports)
{
    SerialPort port;
    openOn(port, ports.names[0]);
    Device device(0);
    expect(port.timeout() == 0.5, "the default timeout is not 0.5 s");

    // Loose bounds: they show that the timeout ends the read, they do not time it.
    auto start = Clock::now();
    expect(port.read(1).empty(), "read something from a silent device");
    long long ms = msSince(start);
    expect(ms >= 300 && ms <= 3000, "an empty read took " + std::to_string(ms) + " ms");

    device.feed("abc");
    std::this_thread::sleep_for(100ms);
    start = Clock::now();
    expect(port.read(10) == "abc", "a short read lost bytes");
    ms = msSince(start);
    expect(ms >= 300 && ms <= 3000, "a short read took " + std::to_string(ms) + " ms");

    port.setTimeout(10);
    device.feed("xyz");
    start = Clock::now();
    expect(port.read(3) == "xyz", "a full read got other bytes");
    expect(msSince(start) < 5000, "a full read waited for its timeout");

    // No timeout at all: what is there, at once.
    port.setTimeout(0);
    start = Clock::now();
    expect(port.read(5).empty(), "read something from a silent device");
    device.feed("12");
    std::this_thread::sleep_for(200ms);
    expect(port.read(5) == "12", "a read without timeout did not take what was there");
    expect(msSince(start) < 2000, "a read without timeout waited");
}

void cancelEndsBlockedRead(const Ports &ports)
{
    SerialPort port;
    port.setTimeout(10);
    openOn(port, ports.names[0]);
    Device device(0);

    auto start = Clock::now();
    auto reader = std::async(std::launch::async, [&] { return port.read(1); });
    std::this_thread::sleep_for(300ms);
    port.cancelRead();
    expect(reader.wait_for(5s) == std::future_status::ready, "the cancel did not end the read");
    expect(reader.get().empty(), "a cancelled read returned bytes");
    expect(msSince(start) < 5000, "the cancel took its time");

    // A cancel made between reads ends the next read at once, and only that one.
    port.cancelRead();
    start = Clock::now();
    expect(port.read(1).empty(), "the read after a cancel returned bytes");
    expect(msSince(start) < 2000, "a cancel made between reads was lost");
    port.setTimeout(0.5);
    start = Clock::now();
    expect(port.read(1).empty(), "read something from a silent device");
    expect(msSince(start) >= 300, "a cancel ended more than one read");

    // The port is sound after a cancel.
    device.feed("ok");
    expect(readUntil(port, 2, 5s) == "ok", "bytes after a cancel were lost");
}

// The receive worker's wait: for the first byte at most the time given and the read
// timeout, then only what has come, at once.
void readAvailableTakesWhatHasComeWithoutWaitingForMore(const Ports &ports)
{
    SerialPort port;
    openOn(port, ports.names[0]);
    Device device(0);
    char buffer[64];
    auto take = [&](size_t max, double seconds) {
        return std::string(buffer, port.readAvailable(buffer, max, seconds));
    };

    // Loose bounds: they tell which limit ended the wait, they do not time it.
    auto start = Clock::now();
    expect(take(sizeof buffer, 0.1).empty(), "read something from a silent device");
    long long ms = msSince(start);
    expect(ms >= 50 && ms <= 400, "a wait of 0.1 s took " + std::to_string(ms) + " ms");
    start = Clock::now();
    expect(take(sizeof buffer, 30).empty(), "read something from a silent device");
    ms = msSince(start);
    expect(ms >= 300 && ms <= 3000, "a wait past the read timeout took " + std::to_string(ms) + " ms");

    device.feed("0123456789");
    std::this_thread::sleep_for(200ms);
    start = Clock::now();
    expect(take(4, 5) == "0123", "took other bytes than the first 4");
    expect(take(sizeof buffer, 5) == "456789", "took other bytes than the rest");
    expect(msSince(start) < 300, "waited for more than had come");

    // The first byte ends the wait.
    port.setTimeout(10);
    auto reader = std::async(std::launch::async, [&] { return take(sizeof buffer, 10); });
    std::this_thread::sleep_for(200ms);
    device.feed("x");
    expect(reader.wait_for(5s) == std::future_status::ready, "the first byte did not end the wait");
    expect(reader.get() == "x", "took other bytes");

    // A cancel ends the wait at once, and one made between waits ends the next one.
    start = Clock::now();
    reader = std::async(std::launch::async, [&] { return take(sizeof buffer, 10); });
    std::this_thread::sleep_for(200ms);
    port.cancelRead();
    expect(reader.wait_for(5s) == std::future_status::ready, "the cancel did not end the wait");
    expect(reader.get().empty(), "a cancelled wait returned bytes");
    port.cancelRead();
    expect(take(sizeof buffer, 10).empty(), "the wait after a cancel returned bytes");
    expect(msSince(start) < 3000, "a cancel made between waits was lost");
}

void countsWaitingBytes(const Ports &ports)
{
    SerialPort port;
    openOn(port, ports.names[0]);
    Device device(0);
    expect(port.inWaiting() == 0, "counts bytes on a silent line");
    device.feed("0123456789");
    const auto deadline = Clock::now() + 5s;
    size_t waiting = 0;
    while ((waiting = port.inWaiting()) < 10 && Clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    expect(waiting == 10, "counts " + std::to_string(waiting) + " of 10 bytes");
    expect(port.read(4) == "0123", "read other bytes");
    expect(port.inWaiting() == 6, "counts the read bytes as waiting");
    expect(port.read(6) == "456789", "read other bytes");
    expect(port.inWaiting() == 0, "counts bytes after all was read");
}

// The receive worker's life: it reads on while the window's thread writes, changes
// settings and cancels reads. Nothing may be lost or fail.
void readsWhileAnotherThreadWritesReconfiguresAndCancels(const Ports &ports)
{
    SerialPort port;
    openOn(port, ports.names[0]);
    Device device(0);
    const std::string toPort = randomBytes(32 * 1024, 1);
    const std::string fromPort = randomBytes(32 * 1024, 2);
    auto reader = std::async(std::launch::async, [&] { return readUntil(port, toPort.size(), 30s); });
    const size_t pieces = 32;
    const size_t piece = toPort.size() / pieces;
    std::string sent;
    for (size_t i = 0; i < pieces; ++i) {
        device.feed(toPort.substr(i * piece, piece));
        port.write(fromPort.substr(i * piece, piece));
        sent += device.take(piece);
        port.setBaudrate(i % 2 ? 9600L : 115200L);
        port.setStopbits(i % 2 ? StopBits::Two : StopBits::One);
        port.setTimeout(i % 2 ? 0.2 : 0.5);
        port.cancelRead();
    }
    expect(reader.wait_for(30s) == std::future_status::ready, "the reader did not finish");
    const std::string received = reader.get();
    expect(received == toPort, "read " + std::to_string(received.size()) + " of "
                                   + std::to_string(toPort.size()) + " bytes, or other bytes");
    expect(sent == fromPort, "the device got " + std::to_string(sent.size()) + " of "
                                 + std::to_string(fromPort.size()) + " bytes, or other bytes");
}

struct LineCase {
    const char *name;
    int bytesize;
    char parity;
    StopBits stopbits;
    bool rtscts, xonxoff;
    const char *line;   // what the pty keeps: no data bits, no parity-enable bit
};

void lineSettingsReachTheTty(const Ports &ports)
{
    static const LineCase cases[] = {
        {"8N1", 8, 'N', StopBits::One, false, false, "odd=0 markspace=0 twostop=0 rtscts=0 xon=0 xoff=0"},
        {"7E1", 7, 'E', StopBits::One, false, false, "odd=0 markspace=0 twostop=0 rtscts=0 xon=0 xoff=0"},
        {"8O1", 8, 'O', StopBits::One, false, false, "odd=1 markspace=0 twostop=0 rtscts=0 xon=0 xoff=0"},
        {"8M1", 8, 'M', StopBits::One, false, false, "odd=1 markspace=1 twostop=0 rtscts=0 xon=0 xoff=0"},
        {"8S1", 8, 'S', StopBits::One, false, false, "odd=0 markspace=1 twostop=0 rtscts=0 xon=0 xoff=0"},
        {"5N1.5", 5, 'N', StopBits::OnePointFive, false, false, "odd=0 markspace=0 twostop=1 rtscts=0 xon=0 xoff=0"},
        {"6N2", 6, 'N', StopBits::Two, false, false, "odd=0 markspace=0 twostop=1 rtscts=0 xon=0 xoff=0"},
        {"8N2", 8, 'N', StopBits::Two, false, false, "odd=0 markspace=0 twostop=1 rtscts=0 xon=0 xoff=0"},
        {"RTS/CTS", 8, 'N', StopBits::One, true, false, "odd=0 markspace=0 twostop=0 rtscts=1 xon=0 xoff=0"},
        {"XON/XOFF", 8, 'N', StopBits::One, false, true, "odd=0 markspace=0 twostop=0 rtscts=0 xon=1 xoff=1"},
    };
    Device device(0);
    auto configure = [](SerialPort &port, const LineCase &c) {
        port.setBytesize(c.bytesize);
        port.setParity(c.parity);
        port.setStopbits(c.stopbits);
        port.setRtscts(c.rtscts);
        port.setXonxoff(c.xonxoff);
    };
    auto verify = [&](const LineCase &c, const char *when) {
        const std::string line = device.line();
        const std::string expected = std::string(c.line) + " raw=1";
        expect(line.find(expected) != std::string::npos,
               std::string(c.name) + " " + when + ": the tty has " + line + ", not " + expected);
    };
    for (const LineCase &c : cases) try {
        {
            SerialPort port;
            configure(port, c);
            openOn(port, ports.names[0]);
            verify(c, "set before open");
            expect(port.bytesize() == c.bytesize && port.parity() == c.parity
                       && port.stopbits() == c.stopbits && port.rtscts() == c.rtscts
                       && port.xonxoff() == c.xonxoff,
                   std::string(c.name) + ": the handle reports other settings");
        }
        SerialPort port;
        openOn(port, ports.names[0]);
        configure(port, c);
        verify(c, "changed while open");
    } catch (const SerialValueError &e) {
        // A pty keeps 8 data bits without parity, and a system may say so (Wine does);
        // a refusal of anything else is a fault.
        expect(c.bytesize != 8 || c.parity != 'N', std::string(c.name) + " was refused: " + e.what());
        skipRow("lineSettingsReachTheTty", c.name,
                std::string("a pseudo-terminal has no data bits or parity and the system refuses them: ") + e.what());
        // The refused value is not kept: the handle still tells what the port has.
        SerialPort port;
        openOn(port, ports.names[0]);
        try {
            configure(port, c);
        } catch (const SerialValueError &) {
        }
        expect(port.isOpen(), std::string(c.name) + ": a refused value closed the port");
        expect(device.line().find("speed=9600 ") != std::string::npos, std::string(c.name) + ": a refused value changed the line");
        if (port.bytesize() != c.bytesize)
            expect(port.bytesize() == 8, std::string(c.name) + ": the handle reports a refused byte size");
        if (port.parity() != c.parity)
            expect(port.parity() == 'N', std::string(c.name) + ": the handle reports a refused parity");
    } catch (const SerialError &e) {
        throw Failure(std::string(c.name) + ": " + e.what());
    }
}

void baudRatesReachTheTty(const Ports &ports)
{
    Device device(0);
    auto speed = [&] {
        const std::string line = device.line();
        return std::stol(line.substr(line.find("speed=") + 6));
    };
    for (long rate : {9600L, 115200L, 250000L, 74880L, 31250L}) {
        SerialPort port;
        try {
            port.setBaudrate(std::to_string(rate));
            openOn(port, ports.names[0]);
        } catch (const SerialValueError &e) {
            expect(rate != 9600 && rate != 115200, "a standard rate was refused: " + std::string(e.what()));
            expect(!port.isOpen(), "a refused rate left the port open");
            skipRow("baudRatesReachTheTty", std::to_string(rate),
                    std::string("the system cannot set this rate on a pseudo-terminal: ") + e.what());
            continue;
        }
        expect(port.baudrate() == rate, "the handle reports " + std::to_string(port.baudrate()));
        expect(speed() == rate, "the tty runs at " + std::to_string(speed()) + ", not " + std::to_string(rate));
        port.setBaudrate(9600L);
        expect(speed() == 9600, "changing to 9600 while open left " + std::to_string(speed()));
        port.setBaudrate(rate);
        expect(speed() == rate, "changing back while open left " + std::to_string(speed()));
    }
}

// What one request of the modem lines or the break came to: "ok", "unavailable" (the port
// has no such lines, SerialLinesUnavailable) or "failed"; the text is printed for the record.
std::string outcome(const char *what, const std::function<void()> &call)
{
    std::string result = "ok", text;
    try {
        call();
    } catch (const SerialLinesUnavailable &e) {
        result = "unavailable";
        text = e.what();
    } catch (const SerialError &e) {
        result = "failed";
        text = e.what();
    }
    std::cout << "  " << what << ": " << result << (text.empty() ? "" : " (" + text + ")") << std::endl;
    return result;
}

// A port either has modem lines or says it has none; what it may not do is fail in some
// other way, or hang. A pseudo-terminal has none on POSIX; under Wine the outcome of each
// request is printed for the record. Either way the port carries data on afterwards.
void modemLinesAndBreak(const Ports &ports)
{
    SerialPort port;
    openOn(port, ports.names[0]);
    Device device(0);
    std::string lines = outcome("read the lines", [&] { port.modemLines(); });
    expect(lines != "failed", "reading the modem lines failed");
    for (bool on : {false, true}) {
        expect(outcome(on ? "set DTR" : "clear DTR", [&] { port.setDtr(on); }) != "failed",
               "DTR could not be changed");
        expect(outcome(on ? "set RTS" : "clear RTS", [&] { port.setRts(on); }) != "failed",
               "RTS could not be changed");
    }
    const auto waitStart = Clock::now();
    auto waiter = std::async(std::launch::async, [&] {
        return outcome("wait for a change", [&] { port.waitForLineChange(ModemLines(), 10); });
    });
    std::this_thread::sleep_for(200ms);
    port.cancelLineWait();
    expect(waiter.wait_for(5s) == std::future_status::ready, "a cancel did not end the line wait");
    expect(waiter.get() == lines, "the line wait and the read of the lines disagree");
    expect(msSince(waitStart) < 3000, "the line wait took " + std::to_string(msSince(waitStart)) + " ms");

    auto breakStart = Clock::now();
    const std::string broke = outcome("break of 100 ms", [&] { port.sendBreak(100ms); });
    const long long held = msSince(breakStart);
    std::cout << "  the break call took " << held << " ms" << std::endl;
    expect(broke != "failed", "the break failed");
    if (broke == "ok")
        expect(held >= 90 && held < 2000, "a break of 100 ms took " + std::to_string(held) + " ms");
    breakStart = Clock::now();
    auto breaker = std::async(std::launch::async, [&] {
        return outcome("cancelled break of 10 s", [&] { port.sendBreak(10s); });
    });
    std::this_thread::sleep_for(200ms);
    port.cancelBreak();
    expect(breaker.wait_for(5s) == std::future_status::ready, "a cancel did not end the break");
    expect(breaker.get() == broke, "a second break came to another outcome");
    expect(msSince(breakStart) < 3000, "the cancelled break took " + std::to_string(msSince(breakStart)) + " ms");
#ifndef _WIN32
    expect(lines == "unavailable", "a pseudo-terminal reported modem lines");
    expect(broke == "ok", "the kernel refused a break on a pseudo-terminal");
#endif

    port.setRtscts(true);
    try {
        port.setRts(false);
        throw Failure("RTS was set by hand under RTS/CTS flow control");
    } catch (const SerialValueError &e) {
        const std::string reason = ": the driver owns RTS under RTS/CTS flow control";
        const std::string text = e.what();
        expect(text.size() > reason.size() && text.compare(text.size() - reason.size(), reason.size(), reason) == 0,
               "the refusal says \"" + text + "\"");
    }
    port.setRtscts(false);

    // Lines kept low while closed (a board that resets on DTR or RTS) still let it open.
    port.close();
    port.setDtr(false);
    port.setRts(false);
    port.open();
    expect(port.isOpen() && !port.dtr() && !port.rts(), "the port did not open with DTR and RTS low");
    port.setBaudrate(57600);
    port.setBaudrate(9600);

    port.write(std::string("lines"));
    expect(device.take(5) == "lines", "the port does not send after the line requests");
    device.feed("back");
    expect(readUntil(port, 4, 5s) == "back", "the port does not read after the line requests");
}

void missingPortGivesSystemText(const Ports &ports)
{
    SerialPort port;
    port.setPort(ports.missing);
    try {
        port.open();
    } catch (const SerialError &e) {
        const std::string expected = "Could not open " + ports.missing + ": " + systemTextForMissingFile();
        expect(e.what() == expected, std::string("says \"") + e.what() + "\", not \"" + expected + "\"");
        expect(!port.isOpen(), "open after a failed open()");
        return;
    }
    throw Failure("opened a port that does not exist");
}

// What a driver may do when its device goes: abort the pending read, and no more. The
// read must fail, not pass for a quiet line. Windows only: the abort is made with
// CancelIoEx on every comm handle of this process, as the handle's own is private.
void driverAbortFailsBlockedRead(const Ports &ports)
{
#ifdef _WIN32
    SerialPort port;
    port.setTimeout(10);
    openOn(port, ports.names[0]);
    const auto start = Clock::now();
    auto reader = std::async(std::launch::async, [&] { return port.read(1); });
    std::this_thread::sleep_for(300ms);
    int aborted = 0;
    for (uintptr_t value = 4; value < 0x4000; value += 4) {
        const HANDLE h = reinterpret_cast<HANDLE>(value);
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        if (GetCommState(h, &dcb) && CancelIoEx(h, nullptr))
            ++aborted;
    }
    expect(aborted == 1, std::to_string(aborted) + " comm handles had a pending read, not 1");
    expect(reader.wait_for(5s) == std::future_status::ready, "the abort did not end the read");
    try {
        const std::string got = reader.get();
        throw Failure("the aborted read ended without a failure, with " + std::to_string(got.size()) + " bytes");
    } catch (const SerialError &e) {
        expect(std::string(e.what()).rfind("Could not read from " + ports.names[0] + ": ", 0) == 0,
               std::string("the failure does not name the port: ") + e.what());
    }
    expect(msSince(start) < 5000, "the failure came late");

    // A cancel of ours still ends a read quietly.
    auto cancelled = std::async(std::launch::async, [&] { return port.read(1); });
    std::this_thread::sleep_for(300ms);
    port.cancelRead();
    expect(cancelled.wait_for(5s) == std::future_status::ready, "the cancel did not end the read");
    expect(cancelled.get().empty(), "a cancelled read returned bytes");
#else
    (void)ports;
    throw Skip("a POSIX device has no aborted read; a hang-up is checked below");
#endif
}

// Runs last: the device does not come back.
void deviceGoneFailsBlockedRead(const Ports &ports)
{
    SerialPort port;
    port.setTimeout(10);
    openOn(port, ports.names[1]);
    Device device(1);
    device.feed("hi");
    expect(readUntil(port, 2, 5s) == "hi", "the port does not read before the device goes");

    const auto start = Clock::now();
    auto reader = std::async(std::launch::async, [&] { return port.read(1); });
    std::this_thread::sleep_for(300ms);
    device.disappear();
    expect(reader.wait_for(5s) == std::future_status::ready, "the read outlived the device by 5 s");
    try {
        const std::string got = reader.get();
        throw Failure("the read ended without a failure, with " + std::to_string(got.size()) + " bytes");
    } catch (const SerialError &e) {
        expect(std::string(e.what()).find(ports.names[1]) != std::string::npos,
               std::string("the failure does not name the port: ") + e.what());
        std::cout << "  the read failed with \"" << e.what() << "\"" << std::endl;
    }
    expect(msSince(start) < 5000, "the failure came late");

    // Every later call fails too, and at once, rather than passing for a quiet line.
    const auto later = Clock::now();
    const std::pair<const char *, std::function<void()>> calls[] = {
        {"waiting count", [&] { port.inWaiting(); }},
        {"read", [&] { port.read(1); }},
        {"write", [&] { port.write(std::string("x")); }},
    };
    for (const auto &[what, call] : calls) {
        bool failed = false;
        try {
            call();
        } catch (const SerialError &) {
            failed = true;
        }
        expect(failed, std::string("a later ") + what + " did not fail");
    }
    expect(msSince(later) < 5000, "the later calls took " + std::to_string(msSince(later)) + " ms");
    port.close();
    expect(!port.isOpen(), "open after close()");
}

} // namespace

// A peer on 127.0.0.1 for the network port, on a thread of its own: it accepts one
// connection and sends back everything it gets (`silent`: says and reads nothing), or
// with `accept` false only listens. The platform's own sockets, as the handle's.
class LoopbackPeer {
public:
    LoopbackPeer(bool accept, bool silent)
    {
#ifdef _WIN32
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
#endif
        _listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(_listener, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(_listener, 4) != 0
            || ::getsockname(_listener, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            throw Failure("the test's peer could not listen");
        port = ntohs(a.sin_port);
        if (accept)
            _thread = std::thread([this, silent] { serve(silent); });
    }
    ~LoopbackPeer()
    {
        close(_listener);
        if (_thread.joinable())
            _thread.join();
    }
    unsigned port = 0;

private:
#ifdef _WIN32
    using Socket = SOCKET;
    static void close(Socket s) { closesocket(s); }
#else
    using Socket = int;
    static void close(Socket s) { ::close(s); }
#endif
    void serve(bool silent)
    {
        const Socket c = ::accept(_listener, nullptr, nullptr);
        if (c == Socket(-1))
            return;
        char buffer[4096];
        for (;;) {
            const int n = int(::recv(c, buffer, sizeof buffer, 0));
            if (n <= 0 || (!silent && ::send(c, buffer, n, 0) != n))
                break;
        }
        close(c);
    }
    Socket _listener;
    std::thread _thread;
};

// Raw TCP: every byte value there and back, as they are, while the lines are not there.
void networkPortCarriesBytesAsTheyAre(const Ports &)
{
    LoopbackPeer peer(true, false);
    SerialPort port;
    port.setPort("tcp://127.0.0.1:" + std::to_string(peer.port));
    port.open();
    expect(port.kind() == PortKind::RawTcp && !port.hasLineSettings(), "not a raw TCP port");
    const std::string bytes = randomBytes(200000, 17) + std::string("\xff\xff\r\n\0", 5);
    std::thread writer([&] { port.write(bytes); });
    const std::string back = readUntil(port, bytes.size(), 20s);
    writer.join();
    expect(back == bytes, "the bytes came back changed: " + std::to_string(back.size()) + " of "
                              + std::to_string(bytes.size()));
    bool unavailable = false;
    try {
        port.setDtr(false);
    } catch (const SerialLinesUnavailable &) {
        unavailable = true;
    }
    expect(unavailable, "DTR was set on a raw TCP port");
    port.close();
}

// A refused connection says so in the system's words; a server that accepts and never
// answers RFC 2217 times out; a cancel from another thread ends the wait at once.
void networkPortFailuresSayWhy(const Ports &)
{
    unsigned refusedPort;
    {
        LoopbackPeer closed(false, true);
        refusedPort = closed.port;
    }
    SerialPort port;
    port.setPort("rfc2217://127.0.0.1:" + std::to_string(refusedPort));
    std::string text;
    try {
        port.open();
    } catch (const SerialError &e) {
        text = e.what();
    }
    const std::string prefix = "Could not connect to 127.0.0.1:" + std::to_string(refusedPort) + ": ";
    expect(text.rfind(prefix, 0) == 0 && text.size() > prefix.size(), "refused: \"" + text + "\"");

    LoopbackPeer silent(true, true);
    port.setPort("rfc2217://127.0.0.1:" + std::to_string(silent.port));
    std::thread cancel([&] {
        std::this_thread::sleep_for(300ms);
        port.cancelOpen();
    });
    const auto start = Clock::now();
    text.clear();
    try {
        port.open();
    } catch (const SerialError &e) {
        text = e.what();
    }
    cancel.join();
    expect(msSince(start) < 2000, "the cancel took " + std::to_string(msSince(start)) + " ms");
    expect(text.find("cancelled") != std::string::npos, "cancelled: \"" + text + "\"");
    expect(!port.isOpen(), "the port is open");
}

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::cerr << "usage: serialport_check PORT0 PORT1 MISSING (started by devicedriver)\n";
        return 2;
    }
    const Ports ports{{argv[1], argv[2]}, argv[3]};
    const std::vector<std::pair<const char *, std::function<void(const Ports &)>>> cases = {
        {"opensAndCloses", opensAndCloses},
        {"transfersBytesBothWays", transfersBytesBothWays},
        {"readReturnsAtCountOrTimeout", readReturnsAtCountOrTimeout},
        {"cancelEndsBlockedRead", cancelEndsBlockedRead},
        {"readAvailableTakesWhatHasComeWithoutWaitingForMore", readAvailableTakesWhatHasComeWithoutWaitingForMore},
        {"countsWaitingBytes", countsWaitingBytes},
        {"readsWhileAnotherThreadWritesReconfiguresAndCancels", readsWhileAnotherThreadWritesReconfiguresAndCancels},
        {"lineSettingsReachTheTty", lineSettingsReachTheTty},
        {"baudRatesReachTheTty", baudRatesReachTheTty},
        {"modemLinesAndBreak", modemLinesAndBreak},
        {"missingPortGivesSystemText", missingPortGivesSystemText},
        {"driverAbortFailsBlockedRead", driverAbortFailsBlockedRead},
        {"deviceGoneFailsBlockedRead", deviceGoneFailsBlockedRead},
        {"networkPortCarriesBytesAsTheyAre", networkPortCarriesBytesAsTheyAre},
        {"networkPortFailuresSayWhy", networkPortFailuresSayWhy},
    };
    int failed = 0;
    for (const auto &[name, run] : cases) {
        const auto start = Clock::now();
        try {
            run(ports);
            std::cout << "PASS " << name << " (" << msSince(start) << " ms)" << std::endl;
        } catch (const Skip &s) {
            std::cout << "SKIP " << name << ": " << s.what() << std::endl;
        } catch (const std::exception &e) {
            ++failed;
            std::cout << "FAIL " << name << ": " << e.what() << std::endl;
        }
    }
    std::cout << (failed ? "FAILED: " + std::to_string(failed) + " case(s)" : std::string("all cases passed or skipped"))
              << std::endl;
    return failed ? 1 : 0;
}
