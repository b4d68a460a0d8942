/*
 * Ticks from a worker thread: each round emits a trigger if the hand-over limit allows one, then
 * sleeps until the period is up or a stop wakes it.
 */
#include "serial/loopsendthread.h"

#include <chrono>
#include <exception>

LoopSendThread::LoopSendThread(QObject *parent) : WorkerThread(parent) { setMaxAhead(1); }

LoopSendThread::~LoopSendThread() { join(); }

void LoopSendThread::start(double period_spacing, Priority priority)
{
    if (alive())
        return;
    // Set only when no worker runs: work() reads it once, at its start.
    _spacing = period_spacing;
    WorkerThread::start(priority);
}

void LoopSendThread::work()
{
    using clock = std::chrono::steady_clock;
    const auto period = std::chrono::duration_cast<clock::duration>(
        std::chrono::duration<double>(_spacing));
    std::unique_lock<std::mutex> lock(_mutex);
    while (alive()) {
        const auto emitted = clock::now();
        lock.unlock();
        try {
            if (tryHandOver())
                emit trigger();
        } catch (const std::exception &e) {
            emit exception(QString::fromLocal8Bit(e.what()));
        }
        lock.lock();
        // Counted from this round's start, so lateness is not caught up: at 1 s, a round begun at
        // 1.2 s ends at 2.2 s.
        _wake.wait_until(lock, emitted + period, [this] { return !alive(); });
    }
}
