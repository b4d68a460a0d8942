#pragma once
// The Telnet stream of a network port (RFC 854) with the options a serial link needs:
// BINARY (RFC 856), SUPPRESS-GO-AHEAD (RFC 858) and COM-PORT-OPTION (RFC 2217), from the
// client's side. No sockets: bytes in, data bytes and the answers to send out, so that a
// stream cut anywhere by TCP decodes as the same stream uncut.
//
// Received data has IAC (0xFF) doubled; decode() undoubles it and takes out every
// command, negotiation and subnegotiation, keeping its state across calls. Data sent is
// escaped with escape(). Option negotiation follows RFC 1143 (the Q method), so that two
// sides never answer each other for ever; an option this side does not speak is refused
// once. COM-PORT-OPTION answers of the server come out as values (takeAnswers).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace telnet {

constexpr unsigned char IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250,
                        SE = 240;
constexpr unsigned char OPT_BINARY = 0, OPT_ECHO = 1, OPT_SGA = 3, OPT_COM_PORT = 44;

// The client's COM-PORT-OPTION commands; the server answers each with its code plus 100.
enum ComPortCommand : unsigned char {
    SIGNATURE = 0,
    SET_BAUDRATE = 1,
    SET_DATASIZE = 2,
    SET_PARITY = 3,
    SET_STOPSIZE = 4,
    SET_CONTROL = 5,
    NOTIFY_LINESTATE = 6,
    NOTIFY_MODEMSTATE = 7,
    FLOWCONTROL_SUSPEND = 8,
    FLOWCONTROL_RESUME = 9,
    SET_LINESTATE_MASK = 10,
    SET_MODEMSTATE_MASK = 11,
    PURGE_DATA = 12,
};
constexpr unsigned char SERVER_OFFSET = 100;

// Values of SET-PARITY, SET-STOPSIZE, SET-CONTROL and PURGE-DATA.
enum : unsigned char { PARITY_NONE = 1, PARITY_ODD = 2, PARITY_EVEN = 3, PARITY_MARK = 4,
                       PARITY_SPACE = 5 };
enum : unsigned char { STOPSIZE_1 = 1, STOPSIZE_2 = 2, STOPSIZE_1_5 = 3 };
enum : unsigned char {
    CONTROL_FLOW_NONE = 1, CONTROL_FLOW_XONXOFF = 2, CONTROL_FLOW_RTSCTS = 3,
    CONTROL_BREAK_ON = 5, CONTROL_BREAK_OFF = 6,
    CONTROL_DTR_ON = 8, CONTROL_DTR_OFF = 9,
    CONTROL_RTS_ON = 11, CONTROL_RTS_OFF = 12,
};
enum : unsigned char { PURGE_RECEIVE = 1, PURGE_TRANSMIT = 2, PURGE_BOTH = 3 };
// NOTIFY-MODEMSTATE bits.
enum : unsigned char { MODEM_DCD = 0x80, MODEM_RI = 0x40, MODEM_DSR = 0x20, MODEM_CTS = 0x10 };

// Appends `size` bytes of data to `out` with every IAC doubled.
void escape(const char *data, size_t size, std::string &out);
// IAC SB COM-PORT-OPTION <command> <value, escaped> IAC SE.
std::string comPortRequest(unsigned char command, const std::string &value);
// A request whose value is one byte, or a baud rate in network order.
std::string comPortRequest(unsigned char command, unsigned char value);
std::string baudRateRequest(std::uint32_t rate);

// An answer of the server to a COM-PORT-OPTION command, or a notice of its own.
struct ComPortAnswer {
    unsigned char command = 0;   // the client's code: SET_BAUDRATE for the server's 101
    std::uint32_t value = 0;     // the baud rate, or the one byte that follows
    bool operator==(const ComPortAnswer &o) const
    {
        return command == o.command && value == o.value;
    }
};

class TelnetClient {
public:
    // Where the server stands on an option this side asked for.
    enum class Offer { Pending, Accepted, Refused };

    // With `comPort`, the client offers COM-PORT-OPTION too.
    explicit TelnetClient(bool comPort);

    // What the client says first: it will and asks the server to do BINARY and SGA, and
    // will COM-PORT-OPTION.
    std::string greeting();
    // Takes received bytes in place: their data bytes are moved to the front of `bytes`
    // and counted in the result; what the negotiation answers goes to the end of `reply`.
    size_t decode(char *bytes, size_t size, std::string &reply);

    // The server's word on COM-PORT-OPTION: it does it (DO), refuses it (DONT), or has
    // not said yet.
    Offer comPort() const;
    // Whether the server has sent any Telnet command at all: a peer that sends none is
    // no Telnet server, or not answering.
    bool heardCommand() const { return _heardCommand; }
    // The COM-PORT-OPTION answers and notices received since the last call, in order.
    std::vector<ComPortAnswer> takeAnswers();

    // A subnegotiation longer than this is cut here: no answer is longer, and a server
    // that sends more gets no memory for it.
    static constexpr size_t MAX_SUBNEGOTIATION = 64;

private:
    // RFC 1143: one side of one option.
    enum class Q : unsigned char { No, Yes, WantNo, WantYes };
    bool accepts(unsigned char option) const;
    void onVerb(unsigned char verb, unsigned char option, std::string &reply);
    void onSubnegotiation();

    enum class State : unsigned char { Data, Iac, Verb, Sb, SbIac };
    State _state = State::Data;
    unsigned char _verb = 0;
    bool _comPort;
    bool _heardCommand = false;
    Q _us[256] = {};    // the client's side: WILL / WONT
    Q _him[256] = {};   // the server's side: DO / DONT
    std::string _sub;
    bool _subTooLong = false;
    std::vector<ComPortAnswer> _answers;
};

} // namespace telnet
