#include "serial/workerthread.h"

#include <algorithm>

WorkerThread::WorkerThread(QObject *parent) : QThread(parent) {}

void WorkerThread::start(Priority priority)
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_alive.load())
            return;
        _alive.store(true);
        _ahead = 0;
    }
    QThread::start(priority);
}

void WorkerThread::join()
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_alive.exchange(false))
            interrupt();
    }
    _wake.notify_all();
    // wait() also covers a thread started a moment ago that has not reached run() yet.
    wait();
    // The worker's last step is to set _stopped. Reading it here orders everything the
    // worker did before whatever the caller does next (closing the port, deleting this
    // object) by the language's own rules, not by what QThread::wait does inside, which
    // ThreadSanitizer cannot see.
    _stopped.load(std::memory_order_acquire);
}

void WorkerThread::run()
{
    _stopped.store(false);
    work();
    _stopped.store(true, std::memory_order_release);
}

void WorkerThread::setMaxAhead(int results)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _maxAhead = std::max(results, 0);
}

void WorkerThread::taken()
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // A result of an earlier run, still queued when the worker started again, may come
        // in after the count was reset.
        _ahead = std::max(_ahead - 1, 0);
    }
    _wake.notify_all();
}

bool WorkerThread::tryHandOver()
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (_maxAhead > 0 && _ahead >= _maxAhead)
        return false;
    ++_ahead;
    return true;
}

void WorkerThread::waitForRoom()
{
    std::unique_lock<std::mutex> lock(_mutex);
    _wake.wait(lock, [this] { return !alive() || _maxAhead == 0 || _ahead < _maxAhead; });
}
