// SerialPort over a Win32 comm device: overlapped I/O, so that another thread can cancel
// a pending read (CancelIoEx) while writes go on; events that end a line wait or a break.
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0601
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include "serial/serialport.h"
#include "serial/netlink.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

struct SerialPort::Device {
    std::atomic<HANDLE> handle{INVALID_HANDLE_VALUE};
    HANDLE readEvent = nullptr;
    HANDLE writeEvent = nullptr;
    OVERLAPPED readOv{};   // the pending read; cancelRead() names it by its address
    // cancelRead() counts itself in `cancelsAsked` before its CancelIoEx and in
    // `cancelsDone` after it. An aborted read is a cancelled one only if a cancel was
    // asked since, or still under way when, the read began: a driver whose device has
    // gone may abort reads too, and that must not pass for a quiet line.
    std::atomic<unsigned> cancelsAsked{0};
    std::atomic<unsigned> cancelsDone{0};
    unsigned cancelsSeen = 0;   // the reader's: cancels that a read has answered
    HANDLE writeCancel = nullptr;   // manual-reset: set while a write cancel is pending
    HANDLE lineCancel = nullptr;    // auto-reset: set while a line-wait cancel is pending
    HANDLE breakCancel = nullptr;   // auto-reset: the same for a break
    std::string name;
    DCB savedDcb{};
    COMMTIMEOUTS savedTimeouts{};

    // True once for a cancel made while no read was pending: the next read ends at once.
    bool takePendingCancel();
    // One overlapped read of up to `size` bytes, ended by the read timeout, by
    // cancelRead(), or after `waitMs` (INFINITE: no limit of its own). Returns the count.
    DWORD readOnce(char *into, DWORD size, DWORD waitMs);
};

namespace {

std::string systemText(DWORD err)
{
    char buffer[512] = {};
    const DWORD len = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, err, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                     buffer, sizeof buffer, nullptr);
    std::string text(buffer, len);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text.empty() ? "error " + std::to_string(err) : text;
}

std::string failure(const char *verb, const std::string &device, DWORD err)
{
    return std::string(verb) + " " + device + ": " + systemText(err);
}

// COM10 and above are only reachable through the device namespace.
std::wstring devicePath(const std::string &name)
{
    const int len = MultiByteToWideChar(CP_UTF8, 0, name.data(), int(name.size()), nullptr, 0);
    std::wstring wide(size_t(std::max(len, 0)), L'\0');
    if (len > 0)
        MultiByteToWideChar(CP_UTF8, 0, name.data(), int(name.size()), &wide[0], len);
    if (wide.compare(0, 2, L"\\\\") != 0)
        wide = L"\\\\.\\" + wide;
    return wide;
}

// Waits for an overlapped operation that ReadFile or WriteFile began, `startErr` being
// the error it set (taken at once: any later call may change it). Returns the error code
// the operation ended with, ERROR_SUCCESS when it succeeded.
// How often a wait for a line change looks at the lines, as on POSIX (see there).
constexpr DWORD kLinePollMs = 40;

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

// What a port without modem lines answers (a virtual or network port, Wine on a
// pseudo-terminal), as opposed to a device that has failed.
bool linesUnavailable(DWORD err)
{
    return err == ERROR_INVALID_FUNCTION || err == ERROR_NOT_SUPPORTED
           || err == ERROR_INVALID_PARAMETER;
}

[[noreturn]] void throwLines(const char *verb, const std::string &device, DWORD err)
{
    const std::string text = failure(verb, device, err);
    if (linesUnavailable(err))
        throw SerialLinesUnavailable(text);
    throw SerialError(text);
}

DWORD finish(HANDLE h, OVERLAPPED &ov, BOOL started, DWORD startErr, DWORD &transferred)
{
    transferred = 0;
    if (!started && startErr != ERROR_IO_PENDING)
        return startErr;
    return GetOverlappedResult(h, &ov, &transferred, TRUE) ? DWORD(ERROR_SUCCESS) : GetLastError();
}

} // namespace

SerialPort::SerialPort()
    : _device(std::make_unique<Device>()), _net(std::make_unique<NetLink>())
{
    Device &d = *_device;
    d.writeCancel = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    d.lineCancel = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    d.breakCancel = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!d.writeCancel || !d.lineCancel || !d.breakCancel) {
        const DWORD err = GetLastError();
        for (HANDLE e : {d.writeCancel, d.lineCancel, d.breakCancel})
            if (e)
                CloseHandle(e);
        throw SerialError("Could not create the serial port handle: " + systemText(err));
    }
}

SerialPort::~SerialPort()
{
    close();
    for (HANDLE e : {_device->writeCancel, _device->lineCancel, _device->breakCancel})
        CloseHandle(e);
}

bool SerialPort::isDeviceOpen() const { return _device->handle.load() != INVALID_HANDLE_VALUE; }

void SerialPort::openDevice(PendingInput pending)
{
    if (isOpen())
        throw SerialError("Port " + _device->name + " is already open");
    const std::string name = _port;
    const HANDLE h = CreateFileW(devicePath(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                 nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        throw SerialError(failure("Could not open", name, GetLastError()));
    Device &d = *_device;
    d.savedDcb.DCBlength = sizeof d.savedDcb;
    d.readEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    d.writeEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!d.readEvent || !d.writeEvent || !GetCommState(h, &d.savedDcb)
        || !GetCommTimeouts(h, &d.savedTimeouts)) {
        const DWORD err = GetLastError();
        CloseHandle(h);
        if (d.readEvent)
            CloseHandle(d.readEvent);
        if (d.writeEvent)
            CloseHandle(d.writeEvent);
        d.readEvent = d.writeEvent = nullptr;
        throw SerialError(failure("Could not open", name, err));
    }
    d.name = name;
    d.handle.store(h);
    try {
        // An input queue as large as a Linux tty's: 4 KiB is 3 ms at 12 Mbaud, less than
        // a thread may wait for a core. Drivers take the size as a hint.
        SetupComm(h, 65536, 4096);
        applySettings();
        applyTimeout();
    } catch (const SerialError &) {
        close();
        throw;
    }
    if (pending == PendingInput::Drop)
        PurgeComm(h, PURGE_RXCLEAR);
    d.cancelsSeen = d.cancelsAsked.load();
    ResetEvent(d.lineCancel);
    ResetEvent(d.breakCancel);
}

void SerialPort::closeDevice()
{
    Device &d = *_device;
    const HANDLE h = d.handle.exchange(INVALID_HANDLE_VALUE);
    if (h == INVALID_HANDLE_VALUE)
        return;
    SetCommState(h, &d.savedDcb);
    SetCommTimeouts(h, &d.savedTimeouts);
    CloseHandle(h);
    CloseHandle(d.readEvent);
    CloseHandle(d.writeEvent);
    d.readEvent = d.writeEvent = nullptr;
}

void SerialPort::applyDeviceSettings()
{
    const HANDLE h = _device->handle.load();
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(h, &dcb))
        throw SerialError(failure("Could not configure", _device->name, GetLastError()));
    // SetCommState moves the lines in an order of its own. When it is to set both, the
    // held levels are given first, one at a time in an order that passes no reset state
    // of an auto-reset circuit, and SetCommState finds them so. A port without modem lines
    // is still a port.
    if (_dtrHeld.load() && _rtsHeld.load() && !_rtscts.load()
        && dcb.fDtrControl != DTR_CONTROL_HANDSHAKE && dcb.fRtsControl != RTS_CONTROL_HANDSHAKE) {
        auto escape = [this, h](DWORD function, const char *verb) {
            if (!EscapeCommFunction(h, function)) {
                const DWORD err = GetLastError();
                if (!linesUnavailable(err))
                    throwLines(verb, _device->name, err);
            }
        };
        setDtrAndRtsInOrder(
            _dtr.load(), _rts.load(),
            [&escape](bool on) {
                escape(on ? SETDTR : CLRDTR, on ? "Could not set DTR on" : "Could not clear DTR on");
            },
            [&escape](bool on) {
                escape(on ? SETRTS : CLRRTS, on ? "Could not set RTS on" : "Could not clear RTS on");
            });
    }
    dcb.BaudRate = DWORD(_baudrate.load());
    dcb.ByteSize = BYTE(_bytesize.load());
    switch (_parity.load()) {
    case 'E': dcb.Parity = EVENPARITY; break;
    case 'O': dcb.Parity = ODDPARITY; break;
    case 'M': dcb.Parity = MARKPARITY; break;
    case 'S': dcb.Parity = SPACEPARITY; break;
    default: dcb.Parity = NOPARITY; break;
    }
    switch (_stopbits.load()) {
    case StopBits::OnePointFive: dcb.StopBits = ONE5STOPBITS; break;
    case StopBits::Two: dcb.StopBits = TWOSTOPBITS; break;
    default: dcb.StopBits = ONESTOPBIT; break;
    }
    const bool rtscts = _rtscts.load();
    const bool xonxoff = _xonxoff.load();
    dcb.fBinary = TRUE;
    dcb.fParity = dcb.Parity != NOPARITY;
    dcb.fOutxCtsFlow = rtscts;
    // The DCB carries the lines, so every SetCommState sets them: a line the handle holds
    // gets its level, one it does not keeps the level the driver has (and the handle
    // learns it), or every settings change would move them.
    if (!_rtsHeld.load() && !rtscts && dcb.fRtsControl != RTS_CONTROL_HANDSHAKE)
        _rts.store(dcb.fRtsControl != RTS_CONTROL_DISABLE);
    dcb.fRtsControl = rtscts ? RTS_CONTROL_HANDSHAKE
                             : _rts.load() ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    if (!_dtrHeld.load())
        _dtr.store(dcb.fDtrControl != DTR_CONTROL_DISABLE);
    dcb.fDtrControl = _dtr.load() ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    dcb.fOutX = xonxoff;
    dcb.fInX = xonxoff;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    if (!SetCommState(h, &dcb)) {
        const DWORD err = GetLastError();
        // The driver's refusal of a value, such as 1.5 stop bits with 8 data bits.
        if (err == ERROR_INVALID_PARAMETER)
            throw SerialValueError(failure("Could not configure", _device->name, err));
        throw SerialError(failure("Could not configure", _device->name, err));
    }
    // A driver may take a rate it cannot make and keep another one (Wine on a device
    // without a custom divisor runs at 38400): read back what it kept. Drivers round a
    // rate to what their clock can divide; more than that is a refusal.
    DCB back{};
    back.DCBlength = sizeof back;
    const long rate = _baudrate.load();
    if (GetCommState(h, &back) && std::labs(long(back.BaudRate) - rate) > rate / 33)
        throw SerialValueError("Could not configure " + _device->name + ": baud rate "
                               + std::to_string(rate) + " not supported by the device");
}

void SerialPort::applyDeviceDtr()
{
    const bool on = _dtr.load();
    if (!EscapeCommFunction(_device->handle.load(), on ? SETDTR : CLRDTR))
        throwLines(on ? "Could not set DTR on" : "Could not clear DTR on", _device->name,
                   GetLastError());
}

void SerialPort::applyDeviceRts()
{
    if (_rtscts.load())
        return;
    const bool on = _rts.load();
    if (!EscapeCommFunction(_device->handle.load(), on ? SETRTS : CLRRTS))
        throwLines(on ? "Could not set RTS on" : "Could not clear RTS on", _device->name,
                   GetLastError());
}

void SerialPort::applyTimeout()
{
    COMMTIMEOUTS t{};
    const double seconds = _timeout.load();
    if (seconds == 0.0) {
        t.ReadIntervalTimeout = MAXDWORD;   // return at once with what is there
    } else {
        // A read waits for all it asked for, or this long in total.
        t.ReadTotalTimeoutConstant = DWORD(std::min(std::ceil(seconds * 1000.0), double(MAXDWORD - 1)));
    }
    if (!SetCommTimeouts(_device->handle.load(), &t))
        throw SerialError(failure("Could not configure", _device->name, GetLastError()));
}

size_t SerialPort::deviceInWaiting()
{
    const HANDLE h = _device->handle.load();
    if (h == INVALID_HANDLE_VALUE)
        throw SerialError("Port is not open");
    DWORD errors = 0;
    COMSTAT stat{};
    if (!ClearCommError(h, &errors, &stat))
        throw SerialError(failure("Could not read from", _device->name, GetLastError()));
    return stat.cbInQue;
}

bool SerialPort::Device::takePendingCancel()
{
    const unsigned asked = cancelsAsked.load();
    if (asked == cancelsSeen)
        return false;
    cancelsSeen = asked;
    return true;
}

DWORD SerialPort::Device::readOnce(char *into, DWORD size, DWORD waitMs)
{
    const HANDLE h = handle.load();
    const unsigned asked = cancelsAsked.load();
    if (takePendingCancel())
        return 0;
    const unsigned doneAtStart = cancelsDone.load();
    ResetEvent(readEvent);
    readOv = OVERLAPPED{};
    readOv.hEvent = readEvent;
    const BOOL started = ReadFile(h, into, size, nullptr, &readOv);
    const DWORD startErr = started ? DWORD(ERROR_SUCCESS) : GetLastError();
    bool ownCancel = false;
    if (!started && startErr == ERROR_IO_PENDING) {
        // A cancel that came after the check above may have missed the read: cancel it here.
        if (cancelsAsked.load() != asked) {
            CancelIoEx(h, &readOv);
        } else if (waitMs != INFINITE && WaitForSingleObject(readEvent, waitMs) == WAIT_TIMEOUT) {
            ownCancel = true;
            CancelIoEx(h, &readOv);
        }
    }
    DWORD got = 0;
    const DWORD err = finish(h, readOv, started, startErr, got);
    switch (err) {
    case ERROR_SUCCESS:
        break;
    case ERROR_TIMEOUT:
        // The read timeout passed. Windows reports that as success; Wine ends the read
        // with STATUS_TIMEOUT, which GetOverlappedResult turns into this error while
        // `got` still holds what came.
        break;
    case ERROR_OPERATION_ABORTED:
        if (ownCancel)
            break;
        if (cancelsAsked.load() != doneAtStart) {
            cancelsSeen = cancelsAsked.load();
            break;
        }
        [[fallthrough]];
    default:
        throw SerialError(failure("Could not read from", name, err));
    }
    return got;
}

std::string SerialPort::deviceRead(size_t n)
{
    Device &d = *_device;
    const HANDLE h = d.handle.load();
    if (h == INVALID_HANDLE_VALUE)
        throw SerialError("Port is not open");
    size_t want = std::min<size_t>(n, 1u << 30);
    if (want == 0)
        return {};
    // A cancel made while no read was pending ends this one at once.
    if (d.takePendingCancel())
        return {};
    if (_timeout.load() == 0.0) {
        // Wine waits for data in spite of the "return at once" timeouts, so take only
        // what is already there.
        want = std::min(want, inWaiting());
    }
    std::string out(want, '\0');
    if (out.empty())
        return out;
    out.resize(d.readOnce(&out[0], DWORD(out.size()), INFINITE));
    return out;
}

size_t SerialPort::deviceReadAvailable(char *buffer, size_t max, double seconds)
{
    Device &d = *_device;
    if (d.handle.load() == INVALID_HANDLE_VALUE)
        throw SerialError("Port is not open");
    max = std::min<size_t>(max, 1u << 30);
    if (max == 0 || d.takePendingCancel())
        return 0;
    size_t got = 0;
    size_t waiting = inWaiting();
    if (waiting == 0) {
        // No wait-for-readable without a comm event mask, which belongs to the control
        // lines: a read of one byte waits for the first, ended by us at the time limit.
        const double wait = std::clamp(seconds, 0.0, _timeout.load());
        if (wait == 0.0)
            return 0;
        got = d.readOnce(buffer, 1, DWORD(std::min(std::ceil(wait * 1000.0), double(MAXDWORD - 1))));
        if (got == 0)
            return 0;
        waiting = inWaiting();
    }
    // Asking for no more than has arrived, the read returns at once.
    waiting = std::min(waiting, max - got);
    if (waiting > 0)
        got += d.readOnce(buffer + got, DWORD(waiting), INFINITE);
    return got;
}

void SerialPort::cancelDeviceRead()
{
    Device &d = *_device;
    d.cancelsAsked.fetch_add(1);
    const HANDLE h = d.handle.load();
    if (h != INVALID_HANDLE_VALUE)
        CancelIoEx(h, &d.readOv);
    d.cancelsDone.fetch_add(1);
}

size_t SerialPort::deviceWrite(const char *data, size_t size, double stallSeconds,
                         const std::function<void(size_t)> &taken)
{
    Device &d = *_device;
    const HANDLE h = d.handle.load();
    if (h == INVALID_HANDLE_VALUE)
        throw SerialError("Port is not open");
    // An overlapped write tells nothing until it ends, so the bytes go in pieces of about
    // a quarter of a second on the line: progress is seen, and a device that takes nothing
    // is told from a slow one.
    const size_t piece = std::max<size_t>(64, size_t(_baudrate.load() / 40));
    const DWORD waitMs = stallSeconds > 0 ? DWORD(std::ceil(stallSeconds * 1000)) : INFINITE;
    size_t done = 0;
    while (done < size) {
        if (WaitForSingleObject(d.writeCancel, 0) == WAIT_OBJECT_0) {
            ResetEvent(d.writeCancel);
            return done;
        }
        OVERLAPPED ov{};
        ov.hEvent = d.writeEvent;
        ResetEvent(d.writeEvent);
        const DWORD chunk = DWORD(std::min(size - done, piece));
        const BOOL started = WriteFile(h, data + done, chunk, nullptr, &ov);
        const DWORD startErr = started ? DWORD(ERROR_SUCCESS) : GetLastError();
        if (!started && startErr != ERROR_IO_PENDING)
            throw SerialError(failure("Could not write to", d.name, startErr));
        const HANDLE events[2] = {d.writeEvent, d.writeCancel};
        const DWORD why = started ? WAIT_OBJECT_0 : WaitForMultipleObjects(2, events, FALSE, waitMs);
        if (why != WAIT_OBJECT_0)
            CancelIoEx(h, &ov);
        DWORD put = 0;
        if (!GetOverlappedResult(h, &ov, &put, TRUE)) {
            // Only an abort of our own (a cancel, the stall) is no failure.
            const DWORD err = GetLastError();
            if (err != ERROR_OPERATION_ABORTED || why == WAIT_OBJECT_0)
                throw SerialError(failure("Could not write to", d.name, err));
        }
        done += put;
        if (put > 0 && taken)
            taken(done);
        if (why == WAIT_OBJECT_0 + 1) {
            ResetEvent(d.writeCancel);
            return done;
        }
        if (why == WAIT_TIMEOUT && put == 0)
            throw SerialError(writeTimedOutText(stallSeconds));
    }
    return size;
}

void SerialPort::cancelDeviceWrite() { SetEvent(_device->writeCancel); }

void SerialPort::clearDeviceWriteCancel() { ResetEvent(_device->writeCancel); }

ModemLines SerialPort::deviceModemLines()
{
    const HANDLE h = _device->handle.load();
    if (h == INVALID_HANDLE_VALUE)
        throw SerialError("Port is not open");
    DWORD status = 0;
    if (!GetCommModemStatus(h, &status))
        throwLines("Could not read the modem lines of", _device->name, GetLastError());
    ModemLines lines;
    // Windows reports only the inputs; the outputs are what was set. Under RTS/CTS flow
    // control the driver holds RTS up while it has room.
    lines.dtr = _dtr.load();
    lines.rts = _rtscts.load() || _rts.load();
    lines.cts = status & MS_CTS_ON;
    lines.dsr = status & MS_DSR_ON;
    lines.dcd = status & MS_RLSD_ON;
    lines.ri = status & MS_RING_ON;
    return lines;
}

// A look every kLinePollMs, as on POSIX, rather than WaitCommEvent: only one event wait
// may be pending on a handle, EV_RING is reported on the trailing edge by some drivers
// and not at all by others, and a change between reading the lines and the wait would be
// missed.
ModemLines SerialPort::deviceWaitForLineChange(const ModemLines &seen, double seconds)
{
    const ULONGLONG start = GetTickCount64();
    const ULONGLONG total = seconds > 0
        ? ULONGLONG(std::ceil(std::min(seconds, 365.0 * 24 * 3600) * 1000.0)) : 0;
    for (;;) {
        const ModemLines now = modemLines();
        const ULONGLONG passed = GetTickCount64() - start;
        if (!now.sameInputs(seen) || passed >= total)
            return now;
        const DWORD wait = DWORD(std::min<ULONGLONG>(total - passed, kLinePollMs));
        if (WaitForSingleObject(_device->lineCancel, wait) == WAIT_OBJECT_0)
            return now;
    }
}

void SerialPort::cancelDeviceLineWait() { SetEvent(_device->lineCancel); }

void SerialPort::deviceSendBreak(std::chrono::milliseconds length)
{
    checkBreakLength(length);
    Device &d = *_device;
    const HANDLE h = d.handle.load();
    if (h == INVALID_HANDLE_VALUE)
        throw SerialError("Port is not open");
    // A plain wait ends on the system's timer tick, 15.6 ms by default; a high-resolution
    // timer (Windows 10 1803 on) keeps the break to its length.
    HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                          TIMER_ALL_ACCESS);
    if (!timer)
        timer = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    if (!timer)
        throw SerialError(failure("Could not send a break on", d.name, GetLastError()));
    if (!SetCommBreak(h)) {
        const DWORD err = GetLastError();
        CloseHandle(timer);
        throwLines("Could not send a break on", d.name, err);
    }
    LARGE_INTEGER due{};
    due.QuadPart = -static_cast<LONGLONG>(length.count()) * 10000;   // relative, in 100 ns
    const bool timed = SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE);
    const DWORD timerErr = timed ? DWORD(ERROR_SUCCESS) : GetLastError();
    if (timed) {
        const HANDLE events[2] = {timer, d.breakCancel};
        WaitForMultipleObjects(2, events, FALSE, INFINITE);
    }
    CloseHandle(timer);
    // The line is let go of whatever happened, so that a failure never leaves it held.
    const bool cleared = ClearCommBreak(h);
    const DWORD clearErr = cleared ? DWORD(ERROR_SUCCESS) : GetLastError();
    if (!timed)
        throw SerialError(failure("Could not send a break on", d.name, timerErr));
    if (!cleared)
        throwLines("Could not end the break on", d.name, clearErr);
}

void SerialPort::cancelDeviceBreak() { SetEvent(_device->breakCancel); }
