// netsocket over POSIX sockets: poll() on the socket and on an eventfd per wake-up.
#include "serial/netsocket.h"
#include "serial/netlookup.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace netsock {

namespace {

using Clock = std::chrono::steady_clock;

// Rounds up, so that a deadline 0.4 ms away gives 1 and not a 0 that makes poll() return at once.
// A deadline that has passed gives 0, never a negative number, which wait() would take as no
// limit.
int msUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return int(std::clamp<long long>(left.count(), 0, INT_MAX));
}

// Keepalive after 10 s of silence, then every 5 s, given up after 3 unanswered probes;
// sent bytes that stay unacknowledged for 20 s end the connection too.
void keepAlive(int fd)
{
    const int on = 1, idle = 10, interval = 5, count = 3;
    const unsigned userTimeoutMs = 20000;
    // The results are not looked at: a socket that refuses an option still connects, with the
    // system's default for it.
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs, sizeof userTimeoutMs);
    // A key press goes out at once, not after the last one is acknowledged.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

} // namespace

// Non-blocking, so that consume() with nothing pending and signal() at a full counter return
// instead of hanging.
Wake::Wake() { _handle = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

Wake::~Wake()
{
    if (_handle >= 0)
        ::close(int(_handle));
}

void Wake::signal()
{
    // The flag goes first, so that a thread woken through the descriptor finds it set already.
    _set.store(true);
    const std::uint64_t one = 1;
    if (::write(int(_handle), &one, sizeof one) < 0) {
        // EAGAIN: saturated, so readable anyway
    }
}

bool Wake::consume()
{
    // One read takes the whole count, so three signals before it make one wake. It comes before
    // the flag is cleared: the other way round, a signal between the two steps would have its
    // count drained while its flag stayed set, and the next poll() would sleep through it.
    std::uint64_t count = 0;
    if (::read(int(_handle), &count, sizeof count) < 0) {
        // EAGAIN: nothing pending
    }
    return _set.exchange(false);
}

int wait(Socket s, int events, std::initializer_list<Wake *> wakes, int ms)
{
    pollfd fds[8];
    nfds_t n = 0;
    // poll() skips a negative descriptor, so with NO_SOCKET only the wakes and the time can end
    // the wait.
    fds[n++] = {int(s), short((events & READABLE ? POLLIN : 0) | (events & WRITABLE ? POLLOUT : 0)), 0};
    for (Wake *w : wakes)
        if (n < 8)
            fds[n++] = {int(w->handle()), POLLIN, 0};
    for (;;) {
        const int ready = ::poll(fds, n, ms < 0 ? -1 : ms);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return ready < 0 ? FAILED : 0;
        int seen = 0;
        if (fds[0].revents & POLLIN)
            seen |= READABLE;
        if (fds[0].revents & POLLOUT)
            seen |= WRITABLE;
        // poll() reports these unasked. The bits are gathered, so FAILED can come with READABLE
        // while received data are still there to read.
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))
            seen |= FAILED;
        for (nfds_t i = 1; i < n; ++i)
            if (fds[i].revents & POLLIN)
                seen |= WOKEN;
        return seen;
    }
}

std::vector<Endpoint> resolve(const std::string &host, unsigned port,
                              std::chrono::steady_clock::time_point deadline, Wake &cancel,
                              std::string &error)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    // With AI_NUMERICHOST a name fails here without a query, so this call can run on the caller's
    // own thread.
    hints.ai_flags = AI_NUMERICSERV | AI_NUMERICHOST;
    const std::string service = std::to_string(port);
    addrinfo *list = nullptr;
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &list) == 0) {
        std::vector<Endpoint> out = endpointsOf(list);
        freeaddrinfo(list);
        return out;
    }
    hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
    // The look-up holds copies of its arguments, as it may still be running after this function
    // has returned.
    return lookUpBeside(
        [host, service, hints](std::vector<Endpoint> &endpoints) -> std::string {
            addrinfo *found = nullptr;
            const int code = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
            // For EAI_SYSTEM the actual reason is in errno, which belongs to this thread and has
            // to be read here.
            if (code != 0)
                return code == EAI_SYSTEM ? errorText(errno) : gai_strerror(code);
            endpoints = endpointsOf(found);
            freeaddrinfo(found);
            return std::string();
        },
        deadline, cancel, errorText(ETIMEDOUT), error);
}

Socket connectTo(const Endpoint &endpoint, std::chrono::steady_clock::time_point deadline,
                 Wake &cancel, int &err)
{
    const int fd = ::socket(endpoint.family, endpoint.type | SOCK_NONBLOCK | SOCK_CLOEXEC,
                            endpoint.protocol);
    if (fd < 0) {
        err = errno;
        return NO_SOCKET;
    }
    keepAlive(fd);
    // A connection made at once leaves `err` as it was: it has a meaning only with NO_SOCKET.
    if (::connect(fd, reinterpret_cast<const sockaddr *>(endpoint.address.data()),
                  socklen_t(endpoint.address.size())) == 0)
        return fd;
    if (errno != EINPROGRESS) {
        err = errno;
        ::close(fd);
        return NO_SOCKET;
    }
    for (;;) {
        const int seen = wait(fd, WRITABLE, {&cancel}, msUntil(deadline));
        // Looked at first, so a cancel wins over a connection completed at the same moment. The
        // wake stays set and ends further attempts too, until consumed.
        if (seen & WOKEN) {
            err = 0;
            ::close(fd);
            return NO_SOCKET;
        }
        if (seen == 0) {
            err = ETIMEDOUT;
            ::close(fd);
            return NO_SOCKET;
        }
        if (seen & (WRITABLE | FAILED))
            break;
    }
    // Writable says only that the attempt is over; the socket's error tells a connection (0) from
    // a refusal.
    err = socketError(fd);
    if (err != 0) {
        ::close(fd);
        return NO_SOCKET;
    }
    return fd;
}

void closeSocket(Socket s)
{
    if (s != NO_SOCKET)
        ::close(int(s));
}

long sendSome(Socket s, const char *data, size_t size, bool &wouldBlock)
{
    for (;;) {
        // MSG_NOSIGNAL: a peer that has gone is a failure to report, not a SIGPIPE.
        const ssize_t n = ::send(int(s), data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        // False after a success too, so a receive of 0 is plainly the end of the stream.
        wouldBlock = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        return long(n);
    }
}

long receiveSome(Socket s, char *data, size_t size, bool &wouldBlock)
{
    for (;;) {
        const ssize_t n = ::recv(int(s), data, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        wouldBlock = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        return long(n);
    }
}

size_t pendingBytes(Socket s)
{
    int count = 0;
    if (ioctl(int(s), FIONREAD, &count) != 0)
        return 0;
    return size_t(std::max(count, 0));
}

// Valid only on the thread whose call failed, and before another system call changes errno.
int lastError() { return errno; }

// Reading SO_ERROR also clears it, so a second call can give 0.
int socketError(Socket s)
{
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(int(s), SOL_SOCKET, SO_ERROR, &err, &len) != 0)
        return errno;
    return err;
}

int timedOutCode() { return ETIMEDOUT; }

std::string errorText(int err)
{
    char buffer[256];
    // The text may lie outside `buffer`, so the returned pointer counts; it is copied into the
    // string before `buffer` goes.
    return strerror_r(err, buffer, sizeof buffer);   // the GNU variant returns the text
}

} // namespace netsock
