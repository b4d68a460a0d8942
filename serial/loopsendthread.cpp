#include "serial/loopsendthread.h"

#include <chrono>
#include <exception>

LoopSendThread::LoopSendThread(QObject *parent) : WorkerThread(parent) {}

LoopSendThread::~LoopSendThread() { join(); }

void LoopSendThread::start(double period_spacing, Priority priority)
{
    if (alive())
        return;
    _spacing = period_spacing;
    _tickQueued.store(false);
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
            if (!_tickQueued.exchange(true))
                emit trigger();
        } catch (const std::exception &e) {
            emit exception(QString::fromLocal8Bit(e.what()));
        }
        lock.lock();
        _wake.wait_until(lock, emitted + period, [this] { return !alive(); });
    }
}
