#pragma once
// The device of the streaming benchmarks: a thread that writes prepared bytes into a
// pseudo-terminal's master at a fixed rate, in pieces as hardware delivers them, and
// tells how far it got and what it cost.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include <poll.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include "benchclock.h"

constexpr int WRITE_STEP_US = 1000;   // the writer's pacing step

// Writes all of `data` into `fd` as fast as it is taken, telling the count in `sent`;
// gives up after 5 s in which nothing was taken. Returns the count.
inline size_t writeAll(int fd, const std::vector<char> &data, std::atomic<size_t> &sent)
{
    size_t out = 0;
    while (out < data.size()) {
        const ssize_t n = ::write(fd, data.data() + out, std::min<size_t>(data.size() - out, 1 << 20));
        if (n > 0) {
            out += size_t(n);
            sent.store(out);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            break;
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 5000) == 0)
            break;
    }
    return out;
}

// The device: writes `data` into the master at `rate` bytes a second for `seconds`,
// a little every step, and stops at the deadline whether or not it kept up. At rate 0 it
// writes everything as fast as the pty takes it, giving up after 5 s without progress.
struct Writer {
    int master = -1;
    const std::vector<char> *data = nullptr;
    double rate = 0;
    double seconds = 0;
    size_t piece = 0;   // bytes a write, each when it is due; 0: what is due every step

    std::atomic<size_t> sent{0};
    std::atomic<bool> done{false};
    std::atomic<bool> clockKnown{false};
    clockid_t clock{};   // the writer thread's CPU clock, for the sampler
    std::function<void()> onDone;   // called on the writer thread when it has ended
    double elapsed = 0;
    double cpu = 0;
    size_t maxBacklog = 0;   // bytes due but not yet taken by the pty, at worst

    // The writer thread's CPU time so far, read from any thread.
    double cpuSoFar() const
    {
        if (done.load())
            return cpu;
        return clockKnown.load() ? clockSeconds(clock) : 0;
    }

    void run()
    {
        if (pthread_getcpuclockid(pthread_self(), &clock) == 0)
            clockKnown.store(true);
        const double cpuStart = threadCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        const size_t total = data->size();
        size_t out = 0;
        if (rate == 0)
            out = writeAll(master, *data, sent);
        // A piece every piece/rate seconds, or a step every millisecond.
        const double stepUs = piece > 0 ? 1e6 * double(piece) / rate : double(WRITE_STEP_US);
        for (long step = 1; rate > 0; ++step) {
            const auto now = std::chrono::steady_clock::now();
            const double t = std::chrono::duration<double>(now - start).count();
            const bool last = t >= seconds;
            const size_t due = last ? total : std::min(total, size_t(rate * t));
            while (out < due) {
                const size_t want = piece > 0 ? std::min(piece, due - out) : due - out;
                const ssize_t n = ::write(master, data->data() + out, want);
                if (n > 0) {
                    out += size_t(n);
                    continue;
                }
                if (n < 0 && errno != EAGAIN && errno != EINTR)
                    break;
                // The pty is full: wait for room, but not past the next step; the last
                // step waits a little longer so that a momentary full pty at the deadline
                // does not cut the stream short.
                pollfd p{master, POLLOUT, 0};
                ::poll(&p, 1, 1);
                const auto patience = last ? std::chrono::microseconds(1000000)
                                           : std::chrono::microseconds(WRITE_STEP_US);
                if (std::chrono::steady_clock::now() - now > patience)
                    break;
            }
            maxBacklog = std::max(maxBacklog, due - out);
            sent.store(out);
            if (last || out == total)
                break;
            std::this_thread::sleep_until(
                start + std::chrono::microseconds(static_cast<long long>(double(step) * stepUs)));
        }
        elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu = threadCpuSeconds() - cpuStart;
        done.store(true);
        if (onDone)
            onDone();
    }
};

// What a device printing eight sensors as name=value pairs sends: `lines` lines of about 80
// bytes ("ax=-0.123 ay=0.981 az=9.790 gx=-12.345 gy=3.210 gz=0.750 t=23.51 p=1013.20"), CR LF
// after each, the values wandering as measurements do. The same every run.
inline std::vector<char> sensorLines(long lines)
{
    std::vector<char> data;
    data.reserve(size_t(lines) * 80);
    unsigned seed = 20240601;
    const auto wander = [&seed](double &v, double step, double low, double high) {
        seed = seed * 1103515245u + 12345u;
        v += step * (double((seed >> 8) & 0xffff) / 32768.0 - 1.0);
        v = std::min(high, std::max(low, v));
    };
    double ax = 0, ay = 0.98, az = 9.79, gx = 0, gy = 0, gz = 0, t = 23.5, p = 1013.2;
    char line[160];
    for (long i = 0; i < lines; ++i) {
        wander(ax, 0.05, -2, 2);
        wander(ay, 0.05, -2, 2);
        wander(az, 0.05, 8, 11);
        wander(gx, 0.5, -99, 99);
        wander(gy, 0.5, -99, 99);
        wander(gz, 0.5, -99, 99);
        wander(t, 0.01, 15, 35);
        wander(p, 0.05, 950, 1050);
        const int n = std::snprintf(line, sizeof line,
                                    "ax=%.3f ay=%.3f az=%.3f gx=%.3f gy=%.3f gz=%.3f t=%.2f p=%.2f\r\n",
                                    ax, ay, az, gx, gy, gz, t, p);
        data.insert(data.end(), line, line + n);
    }
    return data;
}
