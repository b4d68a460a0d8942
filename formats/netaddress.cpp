/*
 * Tells network addresses from other names and takes them apart into kind, host and port.
 * isNetworkAddress() looks at the scheme alone, so a name it accepts, such as a scheme with
 * nothing after it, can still be refused by parseNetAddress(). The parser strips the scheme,
 * splits host from port, checks the host as IPv6 or as a host name, then reads the port.
 * hostPort() joins the two again.
 */
#include "formats/netaddress.h"

#include <cctype>

namespace {

struct Scheme {
    const char *prefix;
    NetAddress::Kind kind;
};
constexpr Scheme kSchemes[] = {{"rfc2217://", NetAddress::Kind::Rfc2217},
                               {"tcp://", NetAddress::Kind::RawTcp}};

// Only `text` is lowered, so `prefix` must be in lower case already. A text shorter than the
// prefix does not match.
bool startsWithNoCase(const std::string &text, const char *prefix)
{
    size_t i = 0;
    for (; prefix[i]; ++i)
        if (i >= text.size()
            || std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    return true;
}

// A host name as DNS has them (RFC 1123): labels of letters, digits and hyphens, not
// beginning or ending with a hyphen, joined by dots; an IPv4 address is one too.
bool validHostName(const std::string &host)
{
    if (host.empty() || host.size() > 253)
        return false;
    // `previous` starts as a dot, as if a label had just ended. A dot after an empty label refuses
    // ".a" and "a..b"; the last test refuses "a-" and "a.". Underscores are let through as well.
    size_t label = 0;
    char previous = '.';
    for (const char c : host) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '.') {
            if (label == 0 || previous == '-')
                return false;
            label = 0;
        } else if (std::isalnum(u) || c == '-' || c == '_') {
            if (label == 0 && c == '-')
                return false;
            if (++label > 63)
                return false;
        } else {
            return false;
        }
        previous = c;
    }
    return previous != '-' && previous != '.';
}

// What may stand between the brackets: hex digits and colons, a dotted IPv4 tail, and a
// zone after '%' (fe80::1%eth0). The system's parser has the last word.
bool validIpv6(const std::string &host)
{
    if (host.size() < 2 || host.size() > 64 || host.find(':') == std::string::npos)
        return false;
    // Without a '%' the whole host is held to hex digits, colons and dots. With one, the colon
    // required above must stand before it, since a zone may hold none.
    const size_t zone = host.find('%');
    for (size_t i = 0; i < host.size(); ++i) {
        const unsigned char u = static_cast<unsigned char>(host[i]);
        if (zone != std::string::npos && i > zone) {
            if (!std::isalnum(u) && host[i] != '-' && host[i] != '_' && host[i] != '.')
                return false;
        } else if (i != zone && !std::isxdigit(u) && host[i] != ':' && host[i] != '.') {
            return false;
        }
    }
    // A '%' at the very end leaves the zone empty. Without a '%', npos never equals the last
    // index.
    return zone != host.size() - 1;
}

} // namespace

std::string NetAddress::hostPort() const
{
    // The host is kept without brackets, so they are put back: ::1 and port 4000 give [::1]:4000.
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

bool isNetworkAddress(const std::string &name)
{
    for (const Scheme &s : kSchemes)
        if (startsWithNoCase(name, s.prefix))
            return true;
    return false;
}

std::optional<NetAddress> parseNetAddress(const std::string &name, std::string *error)
{
    // `error` may be null, and it is written only on a refusal.
    auto refuse = [&](const char *why) -> std::optional<NetAddress> {
        if (error)
            *error = "Not a valid network address: \"" + name + "\" (" + why + ")";
        return std::nullopt;
    };
    NetAddress address;
    std::string rest;
    bool known = false;
    for (const Scheme &s : kSchemes) {
        if (startsWithNoCase(name, s.prefix)) {
            address.kind = s.kind;
            rest = name.substr(std::char_traits<char>::length(s.prefix));
            known = true;
            break;
        }
    }
    if (!known)
        return refuse("it begins with neither rfc2217:// nor tcp://");
    if (rest.find('@') != std::string::npos)
        return refuse("no user name or password is taken");
    if (rest.find_first_of("/?#") != std::string::npos)
        return refuse("only a host and a port number");
    std::string portText;
    if (!rest.empty() && rest.front() == '[') {
        const size_t close = rest.find(']');
        if (close == std::string::npos)
            return refuse("the IPv6 address has no closing bracket");
        // Empty brackets give an empty host, which validIpv6() refuses.
        address.host = rest.substr(1, close - 1);
        if (!validIpv6(address.host))
            return refuse("not an IPv6 address between the brackets");
        if (close + 1 >= rest.size() || rest[close + 1] != ':')
            return refuse("no port number");
        portText = rest.substr(close + 2);
    } else {
        // The last colon splits, so ::1:23 gives the host ::1, whose own colons then bring the
        // message about brackets.
        const size_t colon = rest.rfind(':');
        if (colon == std::string::npos)
            return refuse("no port number");
        address.host = rest.substr(0, colon);
        portText = rest.substr(colon + 1);
        if (address.host.empty())
            return refuse("no host");
        if (address.host.find(':') != std::string::npos)
            return refuse("an IPv6 address goes in brackets");
        if (!validHostName(address.host))
            return refuse("not a host name");
    }
    if (portText.empty())
        return refuse("no port number");
    unsigned long port = 0;
    for (const char c : portText) {
        if (c < '0' || c > '9')
            return refuse("the port is not a number");
        // Testing after each digit keeps the value at 655359 or less, so a long run of digits
        // cannot overflow. Leading zeros are taken: 0080 reads as 80.
        port = port * 10 + unsigned(c - '0');
        if (port > 65535)
            return refuse("the port number is above 65535");
    }
    if (port == 0)
        return refuse("the port number is 0");
    address.port = unsigned(port);
    return address;
}
