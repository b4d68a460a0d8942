// Throughput of SerialPort through a pseudo-terminal pair, and the CPU time its side
// spends per megabyte (1 MB = 10^6 bytes).
//   bench_serial [MiB]    moves that many MiB each way (default 64)
#include "benchclock.h"
#include "testsupport.h"

#include "serial/serialport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <poll.h>
#include <time.h>
#include <unistd.h>

namespace {

struct Figures {
    double seconds = 0;
    double cpuSeconds = 0;   // of the thread that used the port
    size_t bytes = 0;
};

// The device sending: pushes `total` bytes into the master as fast as the pty takes them.
void feed(int master, size_t total)
{
    std::vector<char> block(65536);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = char(i * 131 + 7);
    size_t sent = 0;
    while (sent < total) {
        const ssize_t n = ::write(master, block.data(), std::min(block.size(), total - sent));
        if (n > 0) {
            sent += size_t(n);
            continue;
        }
        pollfd p{master, POLLOUT, 0};
        ::poll(&p, 1, 100);
    }
}

// The device receiving: takes `total` bytes from the master.
void drain(int master, size_t total)
{
    std::vector<char> block(65536);
    size_t got = 0;
    while (got < total) {
        const ssize_t n = ::read(master, block.data(), block.size());
        if (n > 0) {
            got += size_t(n);
            continue;
        }
        pollfd p{master, POLLIN, 0};
        ::poll(&p, 1, 100);
    }
}

void openOn(SerialPort &port, const testsupport::Pty &pty)
{
    port.setPort(pty.slavePath.toStdString());
    port.open();
}

// `asWorker`: ask for the waiting count (at least 1) and read that, as the receive worker
// does; otherwise read 64 KiB at a time.
Figures measureRead(size_t total, bool asWorker)
{
    testsupport::Pty pty;
    SerialPort port;
    openOn(port, pty);
    std::thread device(feed, pty.master, total);
    Figures f;
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = threadCpuSeconds();
    while (f.bytes < total) {
        const size_t want = asWorker ? std::max<size_t>(port.inWaiting(), 1) : 65536;
        f.bytes += port.read(std::min(want, total - f.bytes)).size();
    }
    f.cpuSeconds = threadCpuSeconds() - cpuStart;
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    device.join();
    return f;
}

Figures measureWrite(size_t total, size_t block)
{
    testsupport::Pty pty;
    SerialPort port;
    openOn(port, pty);
    std::thread device(drain, pty.master, total);
    const std::vector<char> data(block, 'x');
    Figures f;
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = threadCpuSeconds();
    while (f.bytes < total)
        f.bytes += port.write(data.data(), std::min(block, total - f.bytes));
    device.join();
    f.cpuSeconds = threadCpuSeconds() - cpuStart;
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return f;
}

void report(const char *what, const char *side, const Figures &f)
{
    const double mb = double(f.bytes) / 1e6;
    std::printf("%-40s %8.1f MB/s   %s CPU %6.2f ms/MB\n", what, mb / f.seconds, side,
                f.cpuSeconds * 1000.0 / mb);
}

} // namespace

int main(int argc, char **argv)
{
    const long mib = argc > 1 ? std::atol(argv[1]) : 64;
    if (mib <= 0) {
        std::fprintf(stderr, "usage: %s [MiB]\n", argv[0]);
        return 2;
    }
    const size_t total = size_t(mib) << 20;
    std::printf("SerialPort through a pty pair, %ld MiB per run\n", mib);
    try {
        report("read, 64 KiB reads", "reader", measureRead(total, false));
        report("read, waiting count then read", "reader", measureRead(total, true));
        report("write, 64 KiB writes", "writer", measureWrite(total, 65536));
        report("write, 16-byte writes", "writer", measureWrite(total / 16, 16));
    } catch (const SerialError &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
