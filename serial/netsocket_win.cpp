// netsocket over Winsock: WSAPoll in short slices, between which the wake-ups are looked
// at, as Windows offers no descriptor that WSAPoll could wait on for them.
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0601
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include "serial/netsocket.h"
#include "serial/netlookup.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>
#include <windows.h>

#include <algorithm>
#include <climits>

namespace netsock {

namespace {

using Clock = std::chrono::steady_clock;

// How long one WSAPoll lasts before the wake-ups are looked at again.
constexpr int SLICE_MS = 20;

// Rounds up, so 0.4 ms left gives 1 rather than 0 and a poll loop does not spin through the last
// fraction. A deadline already past gives 0, never a negative number, which wait() would take as
// no limit; one very far off is held at INT_MAX.
int msUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return int(std::clamp<long long>(left.count(), 0, INT_MAX));
}

struct Startup {
    Startup()
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
};

// The local static makes Winsock start once per process, on first use, even when several threads
// arrive together.
void ensureStartup() { static Startup once; }

// After 10 s of silence the system probes the peer, then every 5 s while no answer comes, so a
// peer that vanished without closing shows up as an error. TCP_NODELAY lets small writes leave
// without waiting for earlier ones to be acknowledged.
void keepAlive(SOCKET s)
{
    tcp_keepalive alive{};
    alive.onoff = 1;
    alive.keepalivetime = 10000;
    alive.keepaliveinterval = 5000;
    DWORD returned = 0;
    WSAIoctl(s, SIO_KEEPALIVE_VALS, &alive, sizeof alive, nullptr, 0, &returned, nullptr, nullptr);
    const BOOL on = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&on), sizeof on);
}

} // namespace

Wake::Wake() { ensureStartup(); }
Wake::~Wake() = default;
void Wake::signal() { _set.store(true); }
// Reads and clears in one atomic step, so a signal that arrives meanwhile is either returned now
// or left for the next call.
bool Wake::consume() { return _set.exchange(false); }

// Returns WOKEN, FAILED, a mix of READABLE, WRITABLE and FAILED, or 0 once ms has run out; a
// negative ms waits without limit. A set wake is only looked at, not cleared: until someone
// consumes it, each further wait with it returns WOKEN at once.
int wait(Socket s, int events, std::initializer_list<Wake *> wakes, int ms)
{
    const auto deadline = ms < 0 ? Clock::time_point::max()
                                 : Clock::now() + std::chrono::milliseconds(ms);
    WSAPOLLFD fd{};
    fd.fd = SOCKET(s);
    fd.events = short((events & READABLE ? POLLRDNORM : 0) | (events & WRITABLE ? POLLWRNORM : 0));
    for (;;) {
        // Wakes come before the socket, so a signal wins even when data is ready.
        for (Wake *w : wakes)
            if (w->isSet())
                return WOKEN;
        // The last slice shrinks to what is left: 50 ms is polled as about 20, 20 and 10. With ms
        // 0 the socket is still polled once.
        const int slice = ms < 0 ? SLICE_MS : std::min(SLICE_MS, msUntil(deadline));
        fd.revents = 0;
        const int ready = WSAPoll(&fd, 1, slice);
        if (ready < 0)
            return FAILED;
        if (ready > 0) {
            int seen = 0;
            if (fd.revents & POLLRDNORM)
                seen |= READABLE;
            if (fd.revents & POLLWRNORM)
                seen |= WRITABLE;
            // These flags are reported without being asked for, and may come together with
            // READABLE when data precedes a hang-up.
            if (fd.revents & (POLLERR | POLLHUP | POLLNVAL))
                seen |= FAILED;
            return seen;
        }
        if (ms >= 0 && Clock::now() >= deadline)
            return 0;
    }
}

std::vector<Endpoint> resolve(const std::string &host, unsigned port,
                              std::chrono::steady_clock::time_point deadline, Wake &cancel,
                              std::string &error)
{
    ensureStartup();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    // A literal address is parsed without asking a name server, so it returns here on the calling
    // thread, untouched by deadline or cancel.
    hints.ai_flags = AI_NUMERICHOST;
    const std::string service = std::to_string(port);
    addrinfo *list = nullptr;
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &list) == 0) {
        std::vector<Endpoint> out = endpointsOf(list);
        freeaddrinfo(list);
        return out;
    }
    hints.ai_flags = AI_ADDRCONFIG;
    // The lambda holds copies, so it needs nothing from this call's frame.
    return lookUpBeside(
        [host, service, hints](std::vector<Endpoint> &endpoints) -> std::string {
            addrinfo *found = nullptr;
            const int code = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
            if (code != 0)
                return errorText(code);
            endpoints = endpointsOf(found);
            freeaddrinfo(found);
            return std::string();
        },
        deadline, cancel, errorText(WSAETIMEDOUT), error);
}

Socket connectTo(const Endpoint &endpoint, std::chrono::steady_clock::time_point deadline,
                 Wake &cancel, int &err)
{
    ensureStartup();
    SOCKET s = WSASocketW(endpoint.family, endpoint.type, endpoint.protocol, nullptr, 0,
                          WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) {
        err = WSAGetLastError();
        return NO_SOCKET;
    }
    // The socket stays non-blocking after the connection is made; sendSome and receiveSome rely on
    // that to report wouldBlock.
    u_long nonBlocking = 1;
    ioctlsocket(s, FIONBIO, &nonBlocking);
    keepAlive(s);
    if (::connect(s, reinterpret_cast<const sockaddr *>(endpoint.address.data()),
                  int(endpoint.address.size())) == 0)
        return Socket(s);
    if (WSAGetLastError() != WSAEWOULDBLOCK) {
        // The code is saved before closesocket, which may replace the last error.
        err = WSAGetLastError();
        closesocket(s);
        return NO_SOCKET;
    }
    const int seen = wait(Socket(s), WRITABLE, {&cancel}, msUntil(deadline));
    if (seen & WOKEN) {
        // An err of 0 with NO_SOCKET tells a cancelled attempt from a failed one.
        err = 0;
        closesocket(s);
        return NO_SOCKET;
    }
    if (seen == 0) {
        err = WSAETIMEDOUT;
        closesocket(s);
        return NO_SOCKET;
    }
    // Writability alone does not prove a connection; the socket's own error tells how the attempt
    // ended.
    err = socketError(Socket(s));
    if (err != 0) {
        closesocket(s);
        return NO_SOCKET;
    }
    return Socket(s);
}

void closeSocket(Socket s)
{
    if (s != NO_SOCKET)
        closesocket(SOCKET(s));
}

// May take fewer bytes than given, so the caller must go on from the returned count. On -1,
// wouldBlock separates a full send buffer from a real failure.
long sendSome(Socket s, const char *data, size_t size, bool &wouldBlock)
{
    const int n = ::send(SOCKET(s), data, int(std::min<size_t>(size, INT_MAX)), 0);
    wouldBlock = n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK;
    return n == SOCKET_ERROR ? -1 : long(n);
}

// 0 for a non-zero size means the peer has closed its side; no data yet is -1 with wouldBlock set.
long receiveSome(Socket s, char *data, size_t size, bool &wouldBlock)
{
    const int n = ::recv(SOCKET(s), data, int(std::min<size_t>(size, INT_MAX)), 0);
    wouldBlock = n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK;
    return n == SOCKET_ERROR ? -1 : long(n);
}

// A failed query also gives 0, so 0 does not prove the connection is alive.
size_t pendingBytes(Socket s)
{
    u_long count = 0;
    if (ioctlsocket(SOCKET(s), FIONREAD, &count) != 0)
        return 0;
    return size_t(count);
}

int lastError() { return WSAGetLastError(); }

int socketError(Socket s)
{
    int err = 0;
    int len = sizeof err;
    // Reading SO_ERROR also clears it, so a second call may return 0.
    if (getsockopt(SOCKET(s), SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&err), &len) != 0)
        return WSAGetLastError();
    return err;
}

int timedOutCode() { return WSAETIMEDOUT; }

std::string errorText(int err)
{
    char buffer[512] = {};
    // Without IGNORE_INSERTS, a message holding %1 would look for arguments that are not passed
    // here.
    const DWORD len = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, DWORD(err), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                     buffer, sizeof buffer, nullptr);
    std::string text(buffer, len);
    // System messages end in a full stop and a line break: "Access is denied.\r\n" becomes "Access
    // is denied". An unknown code leaves nothing and gives "error" with its number.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '
                             || text.back() == '.'))
        text.pop_back();
    return text.empty() ? "error " + std::to_string(err) : text;
}

} // namespace netsock
