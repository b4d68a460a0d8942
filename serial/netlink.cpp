/*
 * Carries a serial port over a TCP connection: raw, as a Telnet stream, or with RFC 2217, where
 * settings, control lines, modem lines and breaks travel as Telnet commands among the data. open()
 * must come first; it resolves, connects and negotiates, and the kind of port it settles on
 * decides what the other calls may do. Received bytes pass through the Telnet decoder, which
 * leaves the data in the caller's buffer, hands replies to sendControl() and answers to
 * onAnswers(). Outgoing commands collect in _control, which the reader and the writer both flush
 * under _sendMutex, while _stateMutex guards the settings asked for, the modem state and the
 * cancel flags of line waits and breaks. The two mutexes are never held together here, and each
 * blocking call has a cancel of its own.
 */
#include "serial/netlink.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "formats/telnetcodec.h"

namespace {

using Clock = std::chrono::steady_clock;

// Data are escaped and sent a piece at a time, so that a write reports its progress and
// a cancel ends it within one piece.
constexpr size_t kSendPiece = 16384;
// Once the server has said anything of Telnet, how much longer open() waits for its word
// on COM-PORT-OPTION, and for the answers to the settings sent.
constexpr std::chrono::milliseconds kAnswerWait{1500};

// Rounds up, so that 0.3 ms left gives a wait of 1 ms rather than a string of zero waits that spin
// until the deadline. A deadline already past gives 0.
int msUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return int(std::clamp<long long>(left.count(), 0, INT_MAX));
}

// A letter other than O, E, M or S is sent as no parity.
unsigned char parityCode(char parity)
{
    switch (parity) {
    case 'O': return telnet::PARITY_ODD;
    case 'E': return telnet::PARITY_EVEN;
    case 'M': return telnet::PARITY_MARK;
    case 'S': return telnet::PARITY_SPACE;
    default: return telnet::PARITY_NONE;
    }
}

// The reverse of parityCode(), for what the server reports; a code it does not know reads as 'N'.
char parityLetter(std::uint32_t code)
{
    switch (code) {
    case telnet::PARITY_ODD: return 'O';
    case telnet::PARITY_EVEN: return 'E';
    case telnet::PARITY_MARK: return 'M';
    case telnet::PARITY_SPACE: return 'S';
    default: return 'N';
    }
}

unsigned char stopCode(StopBits bits)
{
    switch (bits) {
    case StopBits::Two: return telnet::STOPSIZE_2;
    case StopBits::OnePointFive: return telnet::STOPSIZE_1_5;
    default: return telnet::STOPSIZE_1;
    }
}

const char *stopText(std::uint32_t code)
{
    return code == telnet::STOPSIZE_2 ? "2" : code == telnet::STOPSIZE_1_5 ? "1.5" : "1";
}

unsigned char flowCode(bool rtscts, bool xonxoff)
{
    // RFC 2217 has one outbound flow control at a time; RTS/CTS is the one that holds.
    return rtscts ? telnet::CONTROL_FLOW_RTSCTS
                  : xonxoff ? telnet::CONTROL_FLOW_XONXOFF : telnet::CONTROL_FLOW_NONE;
}

const char *flowText(std::uint32_t code)
{
    return code == telnet::CONTROL_FLOW_RTSCTS ? "RTS/CTS flow control"
           : code == telnet::CONTROL_FLOW_XONXOFF ? "XON/XOFF flow control" : "no flow control";
}

// Words a value for the text of a refusal. The case numbers must follow the order of Setting,
// which is also the order of `wanted` in applySettings() and of LineRefusal::What.
std::string settingText(int setting, std::uint32_t value)
{
    switch (setting) {
    case 0: return std::to_string(value) + " baud";
    case 1: return std::to_string(value) + " data bits";
    case 2: return std::string("parity ") + parityLetter(value);
    case 3: return std::string(stopText(value)) + " stop bits";
    default: return flowText(value);
    }
}

} // namespace

NetLink::NetLink() = default;

NetLink::~NetLink() { close(); }

// The notice is called from onAnswers(), on whichever thread is receiving, after _stateMutex has
// been released; it may therefore call takeRefusals().
void NetLink::setNotice(std::function<void()> notice)
{
    std::lock_guard<std::mutex> lock(_stateMutex);
    _notice = std::move(notice);
}

// Unlike the notice, this function is called with _stateMutex held, once for each refusal. It must
// not call back into a method that takes that mutex, such as takeRefusals() or applySettings(), or
// the thread would lock itself out.
void NetLink::setServerValue(std::function<void(const LineRefusal &)> take)
{
    std::lock_guard<std::mutex> lock(_stateMutex);
    _serverValue = std::move(take);
}

// Does not return: it always throws. The text names _hostPort, so open() has to set that before
// the first step that can fail this way.
void NetLink::connectFailure(const std::string &why) const
{
    throw SerialError("Could not connect to " + _hostPort + ": " + why);
}

void NetLink::open(const std::string &name, const NetLineSettings &line, PendingInput pending)
{
    if (_sock.load() != netsock::NO_SOCKET)
        throw SerialError("Port " + _name + " is already open");
    std::string error;
    const std::optional<NetAddress> address = parseNetAddress(name, &error);
    if (!address)
        throw SerialValueError(error);
    _name = name;
    _hostPort = address->hostPort();
    // One deadline covers the name lookup, all connection attempts and the Telnet negotiation
    // together, so several slow addresses do not add up their timeouts.
    const auto deadline = Clock::now() + CONNECT_TIMEOUT;
    // A cancel is meant for this open: it is taken when the open ends, however it ends.
    struct TakeCancel {
        netsock::Wake &wake;
        ~TakeCancel() { wake.consume(); }
    } takeCancel{_openCancel};

    const std::vector<netsock::Endpoint> endpoints =
        netsock::resolve(address->host, address->port, deadline, _openCancel, error);
    if (endpoints.empty())
        connectFailure(error);
    netsock::Socket sock = netsock::NO_SOCKET;
    int err = 0;
    for (const netsock::Endpoint &endpoint : endpoints) {
        sock = netsock::connectTo(endpoint, deadline, _openCancel, err);
        // A refused address leads on to the next one. A cancel (err is 0) or a timeout ends the
        // search, since the deadline is shared and later addresses would have no time left. When
        // every address fails, the error of the last one is reported.
        if (sock != netsock::NO_SOCKET || err == 0 || err == netsock::timedOutCode())
            break;
    }
    if (sock == netsock::NO_SOCKET)
        connectFailure(err == 0 ? "cancelled" : netsock::errorText(err));

    const bool rfc2217 = address->kind == NetAddress::Kind::Rfc2217;
    {
        std::lock_guard<std::mutex> lock(_stateMutex);
        // What the previous connection asked for says nothing about this server. Had the old
        // values been kept, applySettings() would take them as already set and send nothing.
        for (Asked &a : _asked)
            a = Asked();
        _sentDtr.reset();
        _sentRts.reset();
        _modem = 0;
        _refusals.clear();
    }
    {
        std::lock_guard<std::mutex> lock(_sendMutex);
        // Command bytes left over from an earlier connection must not reach the new server, and a
        // pair cut in half there must not hold back the commands of this one.
        _control.clear();
        _midPair = false;
    }
    _received.clear();
    _ended = false;
    _readWake.consume();
    _flushWake.consume();
    // A null _telnet is what tells the receiving code to pass bytes through undecoded; a raw port
    // keeps it null.
    _telnet.reset();
    _kind.store(rfc2217 ? PortKind::Rfc2217 : PortKind::RawTcp);
    _sock.store(sock);
    // A raw port has nobody to negotiate with, so it is open as soon as it is connected; `line`
    // and `pending` have no effect on it.
    if (!rfc2217) {
        _open.store(true);
        return;
    }

    // From here on the socket is stored, so any failure has to go through close() or the next
    // open() would be told that the port is already open.
    try {
        _telnet = std::make_unique<telnet::TelnetClient>(true);
        sendControl(_telnet->greeting());
        waitForAnswers(deadline, true);
        if (!_telnet->heardCommand()) {
            // Connected, yet no word of Telnet: not a server that will carry a serial port.
            connectFailure(_openCancel.isSet() ? "cancelled"
                                               : netsock::errorText(netsock::timedOutCode())
                                                     + " (the server did not answer)");
        }
        // An offer still pending after the wait counts like a refused one: the port opens as a
        // plain Telnet stream, `line` is not applied, and calls for modem lines or a break throw
        // until the next open().
        if (_telnet->comPort() != telnet::TelnetClient::Offer::Accepted) {
            _kind.store(PortKind::Telnet);
            _open.store(true);
            return;
        }
        applySettings(line);
        // What the server's port received before is dropped, and nothing after: the
        // wait below takes the purge's answer too, before the port is handed over.
        if (pending == PendingInput::Drop)
            request(PURGE, telnet::PURGE_RECEIVE);
        // Running out of time here is no failure. The port opens with answers outstanding, and
        // readAvailable() passes them to onAnswers() when they arrive.
        waitForAnswers(std::min(deadline, Clock::now() + kAnswerWait), false);
        _open.store(true);
    } catch (...) {
        close();
        throw;
    }
}

// Runs the receiving side while open() has no reader yet. It returns both when the awaited answer
// is there and when time is up, so the caller has to look at the state itself; a cancel or a
// closed connection throws. Data that arrive meanwhile are kept in _received for the first read.
void NetLink::waitForAnswers(Clock::time_point deadline, bool comPortOnly)
{
    // The first wait ends once the server has said where it stands on COM-PORT-OPTION, or
    // a short while after its first word of Telnet when it keeps silent on it.
    std::optional<Clock::time_point> heardBy;
    char buffer[4096];
    for (;;) {
        if (comPortOnly) {
            if (_telnet->comPort() != telnet::TelnetClient::Offer::Pending)
                return;
            // Set once, at the first Telnet command. If that comes 0.2 s into the wait, a server
            // silent on COM-PORT-OPTION is given until 1.7 s, or until the overall deadline if
            // that is earlier.
            if (_telnet->heardCommand() && !heardBy)
                heardBy = std::min(deadline, Clock::now() + kAnswerWait);
        } else {
            std::lock_guard<std::mutex> lock(_stateMutex);
            if (std::all_of(std::begin(_asked), std::end(_asked),
                            [](const Asked &a) { return a.pending <= 0; }))
                return;
        }
        const Clock::time_point until = heardBy ? *heardBy : deadline;
        if (_openCancel.isSet())
            connectFailure("cancelled");
        if (Clock::now() >= until)
            return;
        const netsock::Socket sock = _sock.load();
        bool outstanding;
        {
            std::lock_guard<std::mutex> lock(_sendMutex);
            flushControlLocked();
            outstanding = !_control.empty();
        }
        // Writability is waited for only while commands are queued; a socket with room is writable
        // all the time and would end every wait at once. The cap of 50 ms has the conditions above
        // looked at again at least that often.
        const int seen = netsock::wait(sock, netsock::READABLE | (outstanding ? netsock::WRITABLE : 0),
                                       {&_openCancel}, std::min(msUntil(until), 50));
        // A failed socket is read as well, because the read is what yields the error to report.
        if (seen & (netsock::READABLE | netsock::FAILED)) {
            const size_t got = receiveOnce(buffer, sizeof buffer);
            _received.append(buffer, got);
            if (_ended)
                connectFailure("the server closed the connection");
        }
    }
}

// The signal stays set until open() ends, so the lookup, the connecting and the negotiation all
// see it, whichever is under way.
void NetLink::cancelOpen() { _openCancel.signal(); }

void NetLink::close()
{
    _open.store(false);
    // The exchange lets just one caller get the socket, so a second close(), such as the
    // destructor's, returns without closing it twice.
    const netsock::Socket sock = _sock.exchange(netsock::NO_SOCKET);
    if (sock == netsock::NO_SOCKET)
        return;
    netsock::closeSocket(sock);
    _kind.store(PortKind::Device);
    // _open is already false. Taking the mutex before notifying means that a waiter has either not
    // yet tested its condition or is asleep and gets the wake-up; without it, one in between could
    // sleep on to its deadline.
    std::lock_guard<std::mutex> lock(_stateMutex);
    _stateChanged.notify_all();
}

// Appending under the mutex keeps each command whole and in order when several threads send. An
// empty string is usual: most received data call for no reply.
void NetLink::sendControl(const std::string &bytes)
{
    if (bytes.empty())
        return;
    std::lock_guard<std::mutex> lock(_sendMutex);
    _control += bytes;
    flushControlLocked();
    // The reader sends the rest as soon as the socket takes it.
    if (!_control.empty())
        _flushWake.signal();
}

// The caller holds _sendMutex. A byte 255 of the data goes out as 255 255; a command starting with
// 255 put between the two would be read as the second half, and the rest of the command as data.
// While _midPair is set the commands therefore stay queued. What the socket does not take also
// stays, from the first unsent byte on.
void NetLink::flushControlLocked()
{
    const netsock::Socket sock = _sock.load();
    // Never between the two halves of a doubled IAC of the data.
    if (_midPair || sock == netsock::NO_SOCKET)
        return;
    while (!_control.empty()) {
        bool wouldBlock = false;
        const long n = netsock::sendSome(sock, _control.data(), _control.size(), wouldBlock);
        if (n <= 0)
            return;   // full, or a failure that the reader and the writer find
        _control.erase(0, size_t(n));
    }
}

void NetLink::request(Setting setting, std::uint32_t value)
{
    {
        std::lock_guard<std::mutex> lock(_stateMutex);
        // Noted before the request is sent: the answer may be handled on the reader's thread at
        // once, and with `pending` still 0 it would pass for a notice of the server's own. The
        // mutex is released before sendControl() takes the other one.
        _asked[setting].value = value;
        ++_asked[setting].pending;
    }
    switch (setting) {
    case BAUD: sendControl(telnet::baudRateRequest(value)); break;
    case DATASIZE: sendControl(telnet::comPortRequest(telnet::SET_DATASIZE, (unsigned char)value)); break;
    case PARITY: sendControl(telnet::comPortRequest(telnet::SET_PARITY, (unsigned char)value)); break;
    case STOPSIZE: sendControl(telnet::comPortRequest(telnet::SET_STOPSIZE, (unsigned char)value)); break;
    case PURGE: sendControl(telnet::comPortRequest(telnet::PURGE_DATA, (unsigned char)value)); break;
    default: sendControl(telnet::comPortRequest(telnet::SET_CONTROL, (unsigned char)value)); break;
    }
}

// Sends only what differs from the last value asked for, or from the one the server kept instead.
// On a port without RFC 2217 it does nothing, rather than throw as the line calls do.
void NetLink::applySettings(const NetLineSettings &line)
{
    if (_kind.load() != PortKind::Rfc2217)
        return;
    const std::uint32_t wanted[SETTINGS] = {
        std::uint32_t(line.baudrate), std::uint32_t(line.bytesize), parityCode(line.parity),
        stopCode(line.stopbits), flowCode(line.rtscts, line.xonxoff)};
    for (int s = 0; s < SETTINGS; ++s) {
        bool send;
        {
            // Locked for the comparison alone, since request() takes the same mutex.
            std::lock_guard<std::mutex> lock(_stateMutex);
            send = _asked[s].value != wanted[s];
        }
        if (send)
            request(Setting(s), wanted[s]);
    }
    // A held line is given its level again, as the device's driver does after a change
    // of settings; RTS is the server's under RTS/CTS.
    bool dtrDue, rtsDue;
    {
        std::lock_guard<std::mutex> lock(_stateMutex);
        // _sentDtr and _sentRts are empty after open(), and an empty optional differs from both
        // true and false, so a held line is sent the first time whatever its level.
        dtrDue = line.dtrHeld && _sentDtr != line.dtr;
        rtsDue = line.rtsHeld && !line.rtscts && _sentRts != line.rts;
    }
    if (dtrDue)
        applyDtr(line.dtr);
    if (rtsDue)
        applyRts(line.rts);
}

// Always throws. `verb` ends in a preposition because the port's name follows it, as in "Could not
// set DTR on <name>: not available on a raw TCP port".
void NetLink::linesUnavailable(const char *verb) const
{
    throw SerialLinesUnavailable(std::string(verb) + " " + _name + ": not available on "
                                 + (_kind.load() == PortKind::RawTcp
                                        ? "a raw TCP port"
                                        : "this server (it refused COM-PORT-OPTION)"));
}

void NetLink::applyDtr(bool on)
{
    if (_kind.load() != PortKind::Rfc2217)
        linesUnavailable(on ? "Could not set DTR on" : "Could not clear DTR on");
    {
        // Remembered so that applySettings() does not send the same level again. No pending count
        // is kept, so the server's answer to this command changes nothing in onAnswers().
        std::lock_guard<std::mutex> lock(_stateMutex);
        _sentDtr = on;
    }
    sendControl(telnet::comPortRequest(telnet::SET_CONTROL,
                                       on ? telnet::CONTROL_DTR_ON : telnet::CONTROL_DTR_OFF));
}

void NetLink::applyRts(bool on)
{
    if (_kind.load() != PortKind::Rfc2217)
        linesUnavailable(on ? "Could not set RTS on" : "Could not clear RTS on");
    {
        std::lock_guard<std::mutex> lock(_stateMutex);
        _sentRts = on;
    }
    sendControl(telnet::comPortRequest(telnet::SET_CONTROL,
                                       on ? telnet::CONTROL_RTS_ON : telnet::CONTROL_RTS_OFF));
}

// Called after each decode, on the receiving thread. It matches the answers with the requests
// counted by request(), records refusals and wakes those waiting for modem lines.
void NetLink::onAnswers()
{
    bool refused = false;
    std::function<void()> notice;
    {
        std::lock_guard<std::mutex> lock(_stateMutex);
        for (const telnet::ComPortAnswer &a : _telnet->takeAnswers()) {
            int setting = -1;
            switch (a.command) {
            case telnet::SET_BAUDRATE: setting = BAUD; break;
            case telnet::SET_DATASIZE: setting = DATASIZE; break;
            case telnet::SET_PARITY: setting = PARITY; break;
            case telnet::SET_STOPSIZE: setting = STOPSIZE; break;
            case telnet::SET_CONTROL:
                // Only the outbound flow control answers a request of FLOW.
                if (a.value >= telnet::CONTROL_FLOW_NONE && a.value <= telnet::CONTROL_FLOW_RTSCTS)
                    setting = FLOW;
                break;
            case telnet::PURGE_DATA:
                // For a purge only the arrival of the answer matters, since open() waits for it;
                // its value is not compared.
                if (_asked[PURGE].pending > 0)
                    --_asked[PURGE].pending;
                break;
            case telnet::NOTIFY_MODEMSTATE:
                _modem = static_cast<unsigned char>(a.value);
                _stateChanged.notify_all();
                break;
            default:
                break;
            }
            if (setting < 0)
                continue;
            // With 9600 and then 115200 asked for, `pending` is 2. The first answer brings it to 1
            // and is passed over; if the second says 57600, that is a refusal of 115200.
            Asked &asked = _asked[setting];
            if (asked.pending <= 0)
                continue;   // a notice of the server's own, not an answer
            // Only the answer to the latest request tells where the port stands: earlier
            // ones answer values the user has gone past. 0 is a server that does not say.
            if (--asked.pending > 0 || a.value == 0 || a.value == asked.value)
                continue;
            LineRefusal r;
            r.what = LineRefusal::What(setting);
            r.value = long(a.value);
            if (setting == PARITY)
                r.value = parityLetter(a.value);
            r.text = "The server of " + _name + " refused " + settingText(setting, asked.value)
                     + " and keeps " + settingText(setting, a.value);
            // What the server has is what is asked from now on: a later change is compared
            // with it.
            asked.value = a.value;
            // From here asked.value is 57600 in that case: asking for 115200 again sends a new
            // request, asking for 57600 sends none.
            if (_serverValue)
                _serverValue(r);
            _refusals.push_back(std::move(r));
            refused = true;
        }
        // Copied under the mutex and called after it, once for the whole batch however many
        // refusals it brought.
        if (refused)
            notice = _notice;
    }
    if (notice)
        notice();
}

// Hands the refusals over and leaves the list empty, so each is reported to one caller only.
std::vector<LineRefusal> NetLink::takeRefusals()
{
    std::lock_guard<std::mutex> lock(_stateMutex);
    std::vector<LineRefusal> out;
    out.swap(_refusals);
    return out;
}

// One receive without waiting. A return of 0 can mean nothing there, only Telnet commands, or the
// end of the connection; _ended tells the last from the others. Decoding happens in place, so the
// data returned may be fewer bytes than were received.
size_t NetLink::receiveOnce(char *into, size_t max)
{
    const netsock::Socket sock = _sock.load();
    bool wouldBlock = false;
    const long n = netsock::receiveSome(sock, into, max, wouldBlock);
    if (n == 0) {
        _ended = true;
        return 0;
    }
    if (n < 0) {
        if (wouldBlock)
            return 0;
        throw SerialError("Could not read from " + _name + ": "
                          + netsock::errorText(netsock::lastError()));
    }
    if (!_telnet)
        return size_t(n);
    std::string reply;
    const size_t data = _telnet->decode(into, size_t(n), reply);
    sendControl(reply);
    onAnswers();
    return data;
}

size_t NetLink::inWaiting()
{
    const netsock::Socket sock = _sock.load();
    if (sock == netsock::NO_SOCKET)
        throw SerialError("Port is not open");
    // The socket's bytes are counted before decoding, so on a Telnet stream a read may yield less
    // than this number.
    return _received.size() + netsock::pendingBytes(sock);
}

// Returns as soon as there are data, with at most `max` bytes, or 0 on a timeout or a cancel. With
// `seconds` at 0 it makes one pass and takes what is there. Once the server has closed the
// connection and its last data have been returned, the next call throws.
size_t NetLink::readAvailable(char *buffer, size_t max, double seconds)
{
    const netsock::Socket sock = _sock.load();
    if (sock == netsock::NO_SOCKET)
        throw SerialError("Port is not open");
    // A receive into no space returns 0, which would be mistaken for the server closing the
    // connection.
    if (max == 0)
        return 0;
    size_t got = 0;
    // Bytes gathered while open() negotiated are older than anything in the socket and must come
    // first.
    if (!_received.empty()) {
        got = std::min(max, _received.size());
        std::memcpy(buffer, _received.data(), got);
        _received.erase(0, got);
        return got;
    }
    const auto deadline = Clock::now()
        + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    for (;;) {
        if (_ended) {
            if (got > 0)
                return got;
            throw SerialError("Could not read from " + _name + ": the server closed the connection");
        }
        bool outstanding;
        {
            std::lock_guard<std::mutex> lock(_sendMutex);
            flushControlLocked();
            outstanding = !_control.empty();
        }
        const int seen = netsock::wait(sock, netsock::READABLE | (outstanding ? netsock::WRITABLE : 0),
                                       {&_readWake, &_flushWake}, msUntil(deadline));
        // _flushWake only sends the loop round again, now waiting for room to send the queued
        // commands. _readWake ends the call even if data are ready too; those stay in the socket
        // for the next read.
        if (seen & netsock::WOKEN) {
            _flushWake.consume();
            if (_readWake.consume())
                return got;
        }
        if (seen & (netsock::READABLE | netsock::FAILED)) {
            // Everything the system holds now, as a device read takes what the driver has.
            while (got < max && !_ended) {
                const size_t before = got;
                bool wouldBlock = false;
                const long n = netsock::receiveSome(sock, buffer + got, max - got, wouldBlock);
                if (n == 0) {
                    _ended = true;
                    break;
                }
                if (n < 0) {
                    if (wouldBlock)
                        break;
                    const int err = netsock::lastError();
                    if (got > 0)
                        break;   // handed over first; the next call fails
                    throw SerialError("Could not read from " + _name + ": " + netsock::errorText(err));
                }
                if (_telnet) {
                    std::string reply;
                    got += _telnet->decode(buffer + got, size_t(n), reply);
                    sendControl(reply);
                    onAnswers();
                } else {
                    got += size_t(n);
                }
                // If 3 bytes of commands came with 4096 free, the socket held no more. Had they
                // filled the space, more might follow, so the loop receives again.
                if (got == before && size_t(n) < max - before)
                    break;   // only commands, and the socket is drained
            }
        }
        if (got > 0)
            return got;
        if (Clock::now() >= deadline)
            return 0;
    }
}

void NetLink::cancelRead() { _readWake.signal(); }

// Returns how many input bytes went out, which is less than `size` only after a cancel; a failure
// or a stall throws. `taken` gets the running total in input bytes, not counting the bytes added
// by escaping. With `stallSeconds` at 0 or below it waits without limit.
size_t NetLink::write(const char *data, size_t size, double stallSeconds,
                      const std::function<void(size_t)> &taken)
{
    const netsock::Socket sock = _sock.load();
    if (sock == netsock::NO_SOCKET)
        throw SerialError("Port is not open");
    const bool telnetStream = _kind.load() != PortKind::RawTcp;
    const auto stall = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(stallSeconds));
    auto lastTaken = Clock::now();
    size_t done = 0;   // input bytes whose escaped form has gone out whole
    std::string piece;
    while (done < size) {
        const size_t in = std::min(kSendPiece, size - done);
        const char *src = data + done;
        piece.clear();
        if (telnetStream)
            telnet::escape(src, in, piece);
        const char *out = telnetStream ? piece.data() : src;
        const size_t outSize = telnetStream ? piece.size() : in;
        // Escaping lengthens the piece only where it doubles an IAC, so equal sizes mean that
        // bytes sent and input bytes are the same count.
        const bool plain = outSize == in;
        size_t sent = 0;
        size_t inSent = 0;   // input bytes of this piece gone out whole
        bool half = false;   // the last byte out was the first IAC of a pair
        while (sent < outSize) {
            // The exchange takes the cancel, so it ends this write and not the next one too.
            if (_writeCancel.exchange(false)) {
                _writeWake.consume();
                if (half) {
                    // The second IAC of the pair goes out ahead of anything else.
                    std::lock_guard<std::mutex> lock(_sendMutex);
                    _control.insert(0, 1, char(telnet::IAC));
                    _midPair = false;
                    flushControlLocked();
                    // The byte counts as sent, because its second half is now at the head of the
                    // queue and will go out before anything else.
                    ++inSent;
                }
                return done + inSent;
            }
            long n;
            bool wouldBlock = false;
            {
                std::lock_guard<std::mutex> lock(_sendMutex);
                if (!half)
                    flushControlLocked();
                // Control bytes still queued go first: data waits for them.
                n = _control.empty() || half
                        ? netsock::sendSome(sock, out + sent, outSize - sent, wouldBlock)
                        : -1;
                // Here n is -1 because nothing was tried, not because a send failed. Treating it
                // as a full socket makes the writer wait for room instead of reporting an
                // unrelated error.
                if (n < 0 && !_control.empty() && !half)
                    wouldBlock = true;
                if (n > 0) {
                    if (plain) {
                        inSent += size_t(n);
                    } else {
                        // Input 65 255 66 becomes 65 255 255 66. If the socket takes two bytes, 65
                        // is counted and `half` is set, so inSent is 1; the next 255 completes the
                        // pair and makes it 2, and 66 makes it 3.
                        for (long i = 0; i < n; ++i) {
                            const bool iac = static_cast<unsigned char>(out[sent + size_t(i)]) == telnet::IAC;
                            if (half)
                                half = false, ++inSent;
                            else if (iac)
                                half = true;
                            else
                                ++inSent;
                        }
                    }
                    // Set under the same lock as the send, so that no other thread can slip a
                    // command in between.
                    _midPair = half;
                }
            }
            if (n > 0) {
                sent += size_t(n);
                lastTaken = Clock::now();
                if (taken)
                    taken(done + inSent);
                continue;
            }
            if (!wouldBlock)
                throw SerialError("Could not write to " + _name + ": "
                                  + netsock::errorText(netsock::lastError()));
            int waitMs = -1;
            if (stallSeconds > 0) {
                // Measured from the last byte taken, not from the start: a long write may last any
                // time as long as it keeps moving.
                const int left = msUntil(lastTaken + stall);
                if (left <= 0)
                    throw SerialError(writeTimedOutText(stallSeconds));
                waitMs = left;
            }
            const int seen = netsock::wait(sock, netsock::WRITABLE, {&_writeWake}, waitMs);
            if ((seen & netsock::FAILED) && !(seen & netsock::WRITABLE))
                throw SerialError("Could not write to " + _name + ": "
                                  + netsock::errorText(netsock::socketError(sock)));
            // A wake-up left from a cancel that came after its write had ended is dropped
            // here; the flag tells a cancel that is meant for this write.
            if (seen & netsock::WOKEN)
                _writeWake.consume();
        }
        done += in;
    }
    return size;
}

void NetLink::cancelWrite()
{
    // The flag goes first, so that a writer woken by the signal finds it set.
    _writeCancel.store(true);
    _writeWake.signal();
}

// A cancel that came when no write was running stays set and would end the next one before its
// first byte; this drops it.
void NetLink::clearWriteCancel()
{
    _writeCancel.store(false);
    _writeWake.consume();
}

// Asks the server nothing: the inputs are those of its last notice, all off until the first one
// arrives. The server does not report the outputs, so the caller passes in their levels.
ModemLines NetLink::modemLines(bool dtr, bool rts)
{
    if (!isOpen())
        throw SerialError("Port is not open");
    if (_kind.load() != PortKind::Rfc2217)
        linesUnavailable("Could not read the modem lines of");
    ModemLines lines;
    lines.dtr = dtr;
    lines.rts = rts;
    std::lock_guard<std::mutex> lock(_stateMutex);
    lines.cts = _modem & telnet::MODEM_CTS;
    lines.dsr = _modem & telnet::MODEM_DSR;
    lines.dcd = _modem & telnet::MODEM_DCD;
    lines.ri = _modem & telnet::MODEM_RI;
    return lines;
}

ModemLines NetLink::waitForLineChange(const ModemLines &seen, double seconds, bool dtr, bool rts)
{
    // Negative times become 0, and the upper bound of a year keeps a huge value from overflowing
    // the clock's integer ticks.
    const auto deadline = Clock::now()
        + std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(std::clamp(seconds, 0.0, 365.0 * 24 * 3600)));
    for (;;) {
        // Called before locking, because it takes _stateMutex itself. It also throws when the port
        // is closed, which is how a close() during the wait below ends this call.
        const ModemLines now = modemLines(dtr, rts);
        std::unique_lock<std::mutex> lock(_stateMutex);
        if (_lineCancel) {
            _lineCancel = false;
            return now;
        }
        if (!now.sameInputs(seen) || Clock::now() >= deadline || !isOpen())
            return now;
        const unsigned char was = _modem;
        _stateChanged.wait_until(lock, deadline, [&] {
            return _lineCancel || _modem != was || !isOpen();
        });
    }
}

void NetLink::cancelLineWait()
{
    std::lock_guard<std::mutex> lock(_stateMutex);
    _lineCancel = true;
    _stateChanged.notify_all();
}

void NetLink::sendBreak(std::chrono::milliseconds length)
{
    if (!isOpen())
        throw SerialError("Port is not open");
    if (_kind.load() != PortKind::Rfc2217)
        linesUnavailable("Could not send a break on");
    sendControl(telnet::comPortRequest(telnet::SET_CONTROL, telnet::CONTROL_BREAK_ON));
    {
        std::unique_lock<std::mutex> lock(_stateMutex);
        // The condition variable is shared with modem-state changes and close(); the predicate
        // lets only a cancel cut the break short.
        _stateChanged.wait_until(lock, Clock::now() + length, [this] { return _breakCancel; });
        _breakCancel = false;
    }
    // Sent after a cancelled break as well, or the server would hold the line in break.
    sendControl(telnet::comPortRequest(telnet::SET_CONTROL, telnet::CONTROL_BREAK_OFF));
}

void NetLink::cancelBreak()
{
    std::lock_guard<std::mutex> lock(_stateMutex);
    _breakCancel = true;
    _stateChanged.notify_all();
}
