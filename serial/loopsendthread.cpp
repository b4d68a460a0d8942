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
    // The worker's last step is to release the mutex after its last look at the run flag.
    // Taking the mutex once more orders everything the worker did before whatever the
    // caller does next (deleting this object) by the language's own rules, not by what
    // QThread::wait does inside, which ThreadSanitizer cannot see.
    std::lock_guard<std::mutex> lock(_mutex);
}

void LoopSendThread::run()
{
    using clock = std::chrono::steady_clock;
    const auto period = std::chrono::duration_cast<clock::duration>(
        std::chrono::duration<double>(_spacing));
    // The run flag is looked at with the mutex held, so that the worker's last touch of
    // this object comes before its last release of the mutex (see join).
    std::unique_lock<std::mutex> lock(_mutex);
    while (_alive.load()) {
        const auto emitted = clock::now();
        lock.unlock();
        try {
            if (!_tickQueued.exchange(true))
                emit trigger();
        } catch (const std::exception &e) {
            emit exception(QString::fromLocal8Bit(e.what()));
        }
        lock.lock();
        _wake.wait_until(lock, emitted + period, [this] { return !_alive.load(); });
    }
}
