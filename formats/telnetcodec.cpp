/*
 * Encodes what goes out and decodes what comes in on a Telnet connection, touching no socket.
 * decode() runs each received byte through a state machine whose state lives in the object, so a
 * call may stop in the middle of a command. Option verbs go to onVerb(), which updates the two
 * option tables and writes replies; finished subnegotiations go to onSubnegotiation(), which
 * queues answers until takeAnswers() collects them. greeting() marks its options as asked for, so
 * it should run before the server's replies are decoded: onVerb() then takes agreement without
 * answering again.
 */
#include "formats/telnetcodec.h"

#include <cstring>

namespace telnet {

// Copies whole runs, each up to and including an IAC, then adds the second IAC. Bytes 41 FF 42 go
// out as 41 FF, FF, 42.
void escape(const char *data, size_t size, std::string &out)
{
    const char *end = data + size;
    while (data < end) {
        const void *iac = std::memchr(data, IAC, size_t(end - data));
        const char *stop = iac ? static_cast<const char *>(iac) + 1 : end;
        out.append(data, size_t(stop - data));
        if (iac)
            out.push_back(char(IAC));
        data = stop;
    }
}

std::string comPortRequest(unsigned char command, const std::string &value)
{
    // Only the value is escaped: the framing IACs must stay single to be read as commands, while a
    // 255 in the value would otherwise end the subnegotiation early.
    std::string out{char(IAC), char(SB), char(OPT_COM_PORT), char(command)};
    escape(value.data(), value.size(), out);
    out.push_back(char(IAC));
    out.push_back(char(SE));
    return out;
}

std::string comPortRequest(unsigned char command, unsigned char value)
{
    return comPortRequest(command, std::string(1, char(value)));
}

std::string baudRateRequest(std::uint32_t rate)
{
    // Highest byte first whatever the machine's own order: 115200 is 0x0001C200, sent as 00 01 C2
    // 00.
    const std::string value{char(rate >> 24), char(rate >> 16), char(rate >> 8), char(rate)};
    return comPortRequest(SET_BAUDRATE, value);
}

TelnetClient::TelnetClient(bool comPort) : _comPort(comPort) {}

bool TelnetClient::accepts(unsigned char option) const
{
    return option == OPT_BINARY || option == OPT_SGA;
}

std::string TelnetClient::greeting()
{
    std::string out;
    auto ask = [&out](Q &side, unsigned char verb, unsigned char option) {
        // WantYes records that the request is out, so that the server's DO or WILL counts as its
        // answer and gets no reply.
        side = Q::WantYes;
        out += {char(IAC), char(verb), char(option)};
    };
    ask(_us[OPT_BINARY], WILL, OPT_BINARY);
    ask(_him[OPT_BINARY], DO, OPT_BINARY);
    ask(_us[OPT_SGA], WILL, OPT_SGA);
    ask(_him[OPT_SGA], DO, OPT_SGA);
    if (_comPort)
        ask(_us[OPT_COM_PORT], WILL, OPT_COM_PORT);
    return out;
}

TelnetClient::Offer TelnetClient::comPort() const
{
    // An option never offered stands at No and so reads as Refused, as does one the server turned
    // down.
    switch (_us[OPT_COM_PORT]) {
    case Q::Yes: return Offer::Accepted;
    case Q::WantYes: return Offer::Pending;
    default: return Offer::Refused;
    }
}

std::vector<ComPortAnswer> TelnetClient::takeAnswers()
{
    std::vector<ComPortAnswer> out;
    out.swap(_answers);
    return out;
}

// Replies only when a side's state changes at the server's wish; a verb that repeats the current
// state, or answers a request of ours, adds nothing to the reply. This is what keeps two sides
// from answering each other without end.
void TelnetClient::onVerb(unsigned char verb, unsigned char option, std::string &reply)
{
    auto say = [&reply, option](unsigned char v) { reply += {char(IAC), char(v), char(option)}; };
    // What the client will do itself: BINARY and SGA, and COM-PORT-OPTION when it offered it.
    const bool weWill = accepts(option) || (option == OPT_COM_PORT && _comPort);
    Q &us = _us[option];
    Q &him = _him[option];
    switch (verb) {
    case DO:
        if (us == Q::No) {
            if (weWill) {
                us = Q::Yes;
                say(WILL);
            } else {
                say(WONT);
            }
        } else if (us == Q::WantYes) {
            us = Q::Yes;
        }
        break;
    case DONT:
        if (us == Q::Yes)
            say(WONT);
        // From WantYes this is the server's refusal of our offer, taken without a reply; only
        // leaving Yes is confirmed with WONT.
        us = Q::No;
        break;
    case WILL:
        // The server's echo would be a second copy of what the device sends back: only
        // BINARY and SGA are welcome from its side.
        if (him == Q::No) {
            if (accepts(option)) {
                him = Q::Yes;
                say(DO);
            } else {
                say(DONT);
            }
        } else if (him == Q::WantYes) {
            him = Q::Yes;
        }
        break;
    case WONT:
        if (him == Q::Yes)
            say(DONT);
        him = Q::No;
        break;
    default:
        break;
    }
}

void TelnetClient::onSubnegotiation()
{
    // Takes the buffer and clears the flag before any early return, so the next subnegotiation
    // starts empty. A moved-from string has no specified content, hence the clear().
    const std::string sub = std::move(_sub);
    const bool cut = _subTooLong;
    _sub.clear();
    _subTooLong = false;
    // sub[0] is the option and sub[1] the command code, so fewer than two bytes hold no command.
    // One that was cut is dropped whole rather than read in part.
    if (cut || sub.size() < 2 || static_cast<unsigned char>(sub[0]) != OPT_COM_PORT)
        return;
    const unsigned char code = static_cast<unsigned char>(sub[1]);
    // Only answers (the client's code plus 100) concern the client; a signature is text.
    if (code <= SERVER_OFFSET + SIGNATURE || code > SERVER_OFFSET + PURGE_DATA)
        return;
    ComPortAnswer answer;
    answer.command = static_cast<unsigned char>(code - SERVER_OFFSET);
    const auto byte = [&sub](size_t i) { return std::uint32_t(static_cast<unsigned char>(sub[i])); };
    if (answer.command == SET_BAUDRATE) {
        // Option, code and four bytes of rate: 2C 65 00 00 25 80 is code 101, SET_BAUDRATE, with
        // 0x2580 = 9600.
        if (sub.size() != 6)
            return;
        answer.value = byte(2) << 24 | byte(3) << 16 | byte(4) << 8 | byte(5);
    } else if (answer.command == FLOWCONTROL_SUSPEND || answer.command == FLOWCONTROL_RESUME) {
        answer.value = 0;
    } else {
        if (sub.size() != 3)
            return;
        answer.value = byte(2);
    }
    _answers.push_back(answer);
}

// Compacts in place: w, the write position, never passes r, the read position, since every byte
// kept has been read first. 41 FF FF 42 becomes 41 FF 42 and returns 3; bytes past the result are
// leftovers.
size_t TelnetClient::decode(char *bytes, size_t size, std::string &reply)
{
    auto *in = reinterpret_cast<unsigned char *>(bytes);
    size_t w = 0;
    size_t r = 0;
    while (r < size) {
        switch (_state) {
        case State::Data: {
            // The common case: a run of data up to the next IAC, moved as one.
            const void *iac = std::memchr(in + r, IAC, size - r);
            const size_t end = iac ? size_t(static_cast<const unsigned char *>(iac) - in) : size;
            const size_t run = end - r;
            // Source and target may overlap once something has been taken out, so this needs
            // memmove, not memcpy.
            if (w != r)
                std::memmove(in + w, in + r, run);
            w += run;
            r += run;
            if (iac) {
                ++r;
                _state = State::Iac;
            }
            break;
        }
        case State::Iac: {
            const unsigned char c = in[r++];
            if (c == IAC) {
                in[w++] = IAC;
                _state = State::Data;
                break;
            }
            // Set after the doubled IAC has been dealt with, because that is plain data and no
            // sign of a Telnet server.
            _heardCommand = true;
            if (c == WILL || c == WONT || c == DO || c == DONT) {
                _verb = c;
                _state = State::Verb;
            } else if (c == SB) {
                _sub.clear();
                _subTooLong = false;
                _state = State::Sb;
            } else {
                // NOP, GA, DM, BRK and the like carry nothing for a serial link.
                _state = State::Data;
            }
            break;
        }
        case State::Verb:
            onVerb(_verb, in[r++], reply);
            _state = State::Data;
            break;
        case State::Sb: {
            const unsigned char c = in[r++];
            // At MAX_SUBNEGOTIATION bytes the rest is read but not stored, which keeps the stream
            // in step until IAC SE.
            if (c == IAC)
                _state = State::SbIac;
            else if (_sub.size() < MAX_SUBNEGOTIATION)
                _sub.push_back(char(c));
            else
                _subTooLong = true;
            break;
        }
        case State::SbIac: {
            // Looked at without advancing r, as the last branch leaves the byte for State::Iac to
            // read.
            const unsigned char c = in[r];
            if (c == IAC) {
                ++r;
                if (_sub.size() < MAX_SUBNEGOTIATION)
                    _sub.push_back(char(IAC));
                else
                    _subTooLong = true;
                _state = State::Sb;
            } else if (c == SE) {
                ++r;
                onSubnegotiation();
                _state = State::Data;
            } else {
                // A subnegotiation left without IAC SE: it ends here, and the byte is the
                // command that follows the IAC.
                onSubnegotiation();
                _state = State::Iac;
            }
            break;
        }
        }
    }
    return w;
}

} // namespace telnet
