#pragma once
// A network port's address as the port box takes it: rfc2217://host:port (Telnet with
// COM-PORT-OPTION, the line settings and modem lines carried to the server's port) or
// tcp://host:port (the bytes as they are). The host is a name, an IPv4 address or an IPv6
// address in brackets; nothing else (no user, no password, no path) is taken, so that an
// address is only ever what it shows.

#include <optional>
#include <string>

struct NetAddress {
    enum class Kind { Rfc2217, RawTcp };
    Kind kind = Kind::Rfc2217;
    std::string host;   // without the brackets of an IPv6 address
    unsigned port = 0;  // 1 to 65535

    // "lab-pi:3001", "[::1]:3001": how failure texts name the server.
    std::string hostPort() const;
    bool operator==(const NetAddress &o) const
    {
        return kind == o.kind && host == o.host && port == o.port;
    }
};

// Whether `name` is meant as a network address: it begins with rfc2217:// or tcp://, in
// any letter case. Such a name is never opened as a device.
bool isNetworkAddress(const std::string &name);
// The address `name` gives, or none, with why in `error`: "Not a valid network address:
// "tcp://lab-pi" (no port number)".
std::optional<NetAddress> parseNetAddress(const std::string &name, std::string *error = nullptr);
