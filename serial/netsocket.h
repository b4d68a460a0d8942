#pragma once
// The platform's TCP sockets, as little as a network port needs: a client socket that
// connects without blocking, waits that another thread can end at once, and the
// system's own words for a failure. POSIX sockets with an eventfd per wake-up; Winsock
// with WSAPoll, looking at the wake-ups every few milliseconds, as Windows has no
// descriptor to poll for them. Nothing here listens or accepts.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace netsock {

using Socket = std::intptr_t;
constexpr Socket NO_SOCKET = -1;

// Something another thread sets to end a wait at once, or the next one if none is
// pending, until consumed.
class Wake {
public:
    Wake();
    ~Wake();
    Wake(const Wake &) = delete;
    Wake &operator=(const Wake &) = delete;
    void signal();
    // True when it was set; it is clear afterwards.
    bool consume();
    bool isSet() const { return _set.load(); }
    std::intptr_t handle() const { return _handle; }

private:
    std::atomic<bool> _set{false};
    std::intptr_t _handle = -1;   // POSIX: an eventfd readable while set
};

// What a wait saw.
enum : int { READABLE = 1, WRITABLE = 2, FAILED = 4, WOKEN = 8 };

// Waits up to `ms` (negative: no limit) for the socket to be readable or writable, as
// asked in `events`, or for one of `wakes`; returns what it saw (0: the time passed).
// A wake that ended the wait is left set for the caller to consume.
int wait(Socket s, int events, std::initializer_list<Wake *> wakes, int ms);

// One address that a name resolved to, ready for socket() and connect().
struct Endpoint {
    int family = 0, type = 0, protocol = 0;
    std::vector<unsigned char> address;   // a sockaddr of `address.size()` bytes
};
// Numeric addresses at once; a name through the system's resolver on a thread of its
// own, so that a resolver that hangs keeps no caller past `deadline` or a set `cancel`:
// the answer that comes later is dropped. Fills `error` with the system's words when
// the name gives no address (or "Connection timed out", "cancelled").
std::vector<Endpoint> resolve(const std::string &host, unsigned port,
                              std::chrono::steady_clock::time_point deadline,
                              Wake &cancel, std::string &error);

// A non-blocking TCP socket connected to `endpoint` by `deadline`, or NO_SOCKET with the
// system's error code in `err` (the code of a time-out when the time ran out, 0 when
// cancelled). Keepalive is on, so that a peer that went away without a word (a network
// that went down) is found within about half a minute, as are sent bytes that stay
// unacknowledged as long.
Socket connectTo(const Endpoint &endpoint, std::chrono::steady_clock::time_point deadline,
                 Wake &cancel, int &err);
void closeSocket(Socket s);

// One send or receive that does not block: the count, 0 for a receive at the peer's end
// of stream, or -1 with `wouldBlock` telling a full or empty buffer from a failure
// (lastError() has its code).
long sendSome(Socket s, const char *data, size_t size, bool &wouldBlock);
long receiveSome(Socket s, char *data, size_t size, bool &wouldBlock);
// The number of received bytes the system holds for the socket.
size_t pendingBytes(Socket s);
int lastError();
// The error a failed socket has (after a wait saw FAILED).
int socketError(Socket s);
int timedOutCode();
std::string errorText(int err);

} // namespace netsock
