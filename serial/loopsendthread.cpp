#include "serial/loopsendthread.h"

#include <chrono>
#include <exception>

LoopSendThread::LoopSendThread(QObject *parent) : QThread(parent) {}

LoopSendThread::~LoopSendThread() { join(); }

void LoopSendThread::start(double period_spacing, Priority priority)
{
    if (_alive.load())
        return;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _alive.store(true);
    }
    _spacing = period_spacing;
    _tickQueued.store(false);
    QThread::start(priority);
}

void LoopSendThread::join()
{
    {
        // Cleared under the mutex so that a worker about to wait cannot miss the wake-up.
        std::lock_guard<std::mutex> lock(_mutex);
        _alive.store(false);
    }
    _wake.notify_all();
    wait();
}

void LoopSendThread::run()
{
    using clock = std::chrono::steady_clock;
    const auto period = std::chrono::duration_cast<clock::duration>(
        std::chrono::duration<double>(_spacing));
    while (_alive.load()) {
        const auto emitted = clock::now();
        try {
            if (!_tickQueued.exchange(true))
                emit trigger();
        } catch (const std::exception &e) {
            emit exception(QString::fromLocal8Bit(e.what()));
        }
        std::unique_lock<std::mutex> lock(_mutex);
        _wake.wait_until(lock, emitted + period, [this] { return !_alive.load(); });
    }
}
