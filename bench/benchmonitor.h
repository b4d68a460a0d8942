#pragma once
// How the streaming benchmarks of the plot watch the program while a device streams: a
// 10 ms timer on the GUI thread, whose late firings are the event loop's stalls, and a
// thread of its own that prints a line every period (a stalled window cannot delay it):
// the CPU share of one core on the program's side (the whole process less the device's
// thread), the longest stall and resident memory, and what the benchmark adds. The run is
// a list of phases, each a whole number of periods, whose start the monitor asks the GUI
// thread to carry out; each phase ends with its own totals.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>

#include "benchclock.h"
#include "benchdevice.h"

inline qint64 monotonicNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class StreamMonitor {
public:
    struct Phase {
        std::string name;
        int periods;
        std::function<void()> begin;   // run on the GUI thread when the phase begins
    };
    struct PhaseResult {
        std::string name;
        double cpuShare = 0;     // % of one core, program side
        double worstStallMs = 0;
        double seconds = 0;
    };

    static constexpr int kTickMs = 10;

    // `extra` is called on the monitor's thread for the end of each line.
    StreamMonitor(Writer &writer, double periodSeconds, std::vector<Phase> phases,
                  std::function<std::string()> extra)
        : _writer(writer), _period(periodSeconds), _phases(std::move(phases)), _extra(std::move(extra))
    {
        _tick.setTimerType(Qt::PreciseTimer);
        _tick.setInterval(kTickMs);
        QObject::connect(&_tick, &QTimer::timeout, [this] {
            const qint64 now = monotonicNs();
            const qint64 gap = now - _lastTickNs.load();
            _lastTickNs.store(now);
            if (gap > _maxGapNs.load())
                _maxGapNs.store(gap);
            if (_onTick)
                _onTick();
        });
    }

    ~StreamMonitor() { stop(); }

    // Called on the GUI thread at every tick: where the benchmark updates what `extra` reads.
    void onTick(std::function<void()> f) { _onTick = std::move(f); }

    int totalPeriods() const
    {
        int n = 0;
        for (const Phase &p : _phases)
            n += p.periods;
        return n;
    }
    double totalSeconds() const { return _period * totalPeriods(); }

    // Runs the first phase's start at once, on this (the GUI) thread.
    void start()
    {
        _lastTickNs.store(monotonicNs());
        _tick.start();
        if (!_phases.empty() && _phases[0].begin)
            _phases[0].begin();
        _thread = std::thread(&StreamMonitor::run, this);
    }

    // Starts the monitor and the device beside the window, and runs the window until the
    // last phase has ended and the device is done; then a moment more for what the
    // pseudo-terminal still holds.
    void runWithDevice()
    {
        start();
        std::thread device(&Writer::run, &_writer);
        QEventLoop loop;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (finished.load() && _writer.done.load())
                loop.quit();
        });
        watch.start(50);
        loop.exec();
        device.join();
        QElapsedTimer drain;
        drain.start();
        while (drain.elapsed() < 500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        stop();
    }

    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _stopping = true;
        }
        _wake.notify_all();
        if (_thread.joinable())
            _thread.join();
        _tick.stop();
    }

    std::atomic<bool> finished{false};   // the last phase has ended
    std::vector<PhaseResult> results;    // valid once finished

private:
    void run()
    {
        const qint64 startNs = monotonicNs();
        double lastCpu = processCpuSeconds(), lastWriter = _writer.cpuSoFar();
        double phaseCpu = 0, phaseSeconds = 0, phaseStall = 0;
        std::size_t phase = 0;
        int inPhase = 0;
        double from = 0;
        for (int n = 1; n <= totalPeriods(); ++n) {
            const auto due = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(startNs)) +
                             std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double>(_period * n));
            std::unique_lock<std::mutex> lock(_mutex);
            if (_wake.wait_until(lock, due, [this] { return _stopping; }))
                return;
            lock.unlock();
            const double to = double(monotonicNs() - startNs) / 1e9;
            const double cpu = processCpuSeconds(), writer = _writer.cpuSoFar();
            const double program = (cpu - lastCpu) - (writer - lastWriter);
            lastCpu = cpu;
            lastWriter = writer;
            const qint64 open = monotonicNs() - _lastTickNs.load();
            const double stall = std::max(0.0, double(std::max(open, _maxGapNs.exchange(0))) / 1e6 - kTickMs);
            const double share = 100.0 * program / (to - from);
            std::printf("%-12s %4.0f-%4.0f s: CPU %5.1f %%, longest stall %6.1f ms, resident %7.1f MB%s,"
                        " load %.2f\n",
                        _phases[phase].name.c_str(), from, to, share, stall,
                        double(residentBytes()) / 1e6, _extra ? _extra().c_str() : "", loadAverage());
            std::fflush(stdout);
            phaseCpu += program;
            phaseSeconds += to - from;
            phaseStall = std::max(phaseStall, stall);
            from = to;
            if (++inPhase == _phases[phase].periods) {
                results.push_back({_phases[phase].name, 100.0 * phaseCpu / phaseSeconds, phaseStall, phaseSeconds});
                phaseCpu = phaseSeconds = phaseStall = 0;
                inPhase = 0;
                if (++phase < _phases.size() && _phases[phase].begin)
                    QMetaObject::invokeMethod(QCoreApplication::instance(), _phases[phase].begin,
                                              Qt::QueuedConnection);
            }
        }
        finished.store(true);
    }

    Writer &_writer;
    double _period;
    std::vector<Phase> _phases;
    std::function<std::string()> _extra;
    std::function<void()> _onTick;
    QTimer _tick;
    std::atomic<qint64> _lastTickNs{0};
    std::atomic<qint64> _maxGapNs{0};
    std::thread _thread;
    std::mutex _mutex;
    std::condition_variable _wake;
    bool _stopping = false;
};
