// Reopening a port whose device returns, through a pseudo-terminal behind a symbolic link
// that plays a device which resets: the delay from the device's return to the open port,
// what the cycles leave behind, and the CPU that waiting costs.
//   bench_reopen [cycles]    default 100; the device is away 0.3 s in each cycle
#include "benchclock.h"
#include "serialsupport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>

#include "session/portsession.h"

namespace {

// Broken links (sockets, eventfds) count too.
int entries(const char *folder)
{
    return int(QDir(folder)
                   .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)
                   .size());
}

constexpr int AWAY_MS = 300;
constexpr int IDLE_MS = 3000;

} // namespace

int main(int argc, char **argv)
{
    testsupport::temporaryHome();
    QCoreApplication app(argc, argv);
    const int cycles = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;

    testsupport::ReturningDevice device;
    PortSession session;
    session.setReopen(true);
    QSignalSpy waiting(&session, &PortSession::waiting);
    QSignalSpy reopened(&session, &PortSession::reopened);
    const PortSettings settings = testsupport::portSettings(device.path);
    // Taken with the port closed and the device there, as at the end.
    const int fdsBefore = entries("/proc/self/fd");
    const int threadsBefore = entries("/proc/self/task");
    session.open(settings);

    auto lose = [&] {
        waiting.clear();
        device.unplug();
        if (!waiting.wait(5000)) {
            std::fprintf(stderr, "the loss was not noticed\n");
            std::exit(1);
        }
    };

    lose();

    // Waiting for a device that stays away for a while.
    const double idleCpu0 = processCpuSeconds();
    QElapsedTimer idle;
    idle.start();
    QSignalSpy(&session, &PortSession::reopened).wait(IDLE_MS);
    const double idleCpu = (processCpuSeconds() - idleCpu0) / (double(idle.elapsed()) / 1000.0);

    std::vector<double> delays;
    double awayCpu = 0, awaySeconds = 0;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        if (cycle > 0)
            lose();
        const double cpu0 = processCpuSeconds();
        QElapsedTimer away;
        away.start();
        QElapsedTimer sinceReturn;
        QTimer::singleShot(AWAY_MS, [&] {
            awayCpu += processCpuSeconds() - cpu0;
            awaySeconds += double(away.nsecsElapsed()) * 1e-9;
            device.plug();
            sinceReturn.start();
        });
        reopened.clear();
        if (!reopened.wait(10000)) {
            std::fprintf(stderr, "cycle %d: the port was not reopened\n", cycle + 1);
            return 1;
        }
        delays.push_back(double(sinceReturn.nsecsElapsed()) * 1e-6);
    }
    lose();
    session.close();
    device.plug();
    // A worker's thread leaves the system a moment after its join has returned.
    QElapsedTimer settle;
    settle.start();
    while (entries("/proc/self/task") != threadsBefore && settle.elapsed() < 1000)
        QSignalSpy(&session, &PortSession::waiting).wait(20);
    const int fdsAfter = entries("/proc/self/fd");
    const int threadsAfter = entries("/proc/self/task");

    std::sort(delays.begin(), delays.end());
    std::printf("cycles: %d (device away %d ms each), load %.2f\n", cycles, AWAY_MS, loadAverage());
    std::printf("return to reopen: median %.1f ms, worst %.1f ms\n", delays[delays.size() / 2],
                delays.back());
    std::printf("descriptors: %d before, %d after; threads: %d before, %d after\n", fdsBefore,
                fdsAfter, threadsBefore, threadsAfter);
    std::printf("CPU while waiting: %.2f %% of a core over %d ms of absence, %.2f %% over the "
                "first %d ms after each loss\n",
                idleCpu * 100, IDLE_MS, awaySeconds > 0 ? awayCpu / awaySeconds * 100 : 0.0, AWAY_MS);
    return fdsBefore == fdsAfter && threadsBefore == threadsAfter ? 0 : 1;
}
