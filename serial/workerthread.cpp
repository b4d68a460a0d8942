#include "serial/workerthread.h"

WorkerThread::WorkerThread(QObject *parent) : QThread(parent) {}

void WorkerThread::start(Priority priority)
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_alive.load())
            return;
        _alive.store(true);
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
