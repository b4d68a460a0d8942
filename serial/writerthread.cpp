#include "serial/writerthread.h"

#include <chrono>
#include <exception>

#include "serial/serialport.h"

namespace {

std::int64_t nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

WriterThread::WriterThread(QObject *parent) : QThread(parent)
{
    connect(this, &WriterThread::ended, this, &WriterThread::deliver, Qt::QueuedConnection);
}

WriterThread::~WriterThread()
{
    join();
    // The owner is going away: no `done` may run on it any more.
    _done.clear();
}

void WriterThread::setPort(SerialPort *port) { _serialport = port; }

void WriterThread::setStallTimeout(double seconds) { _stallSeconds.store(seconds); }

void WriterThread::start(Priority priority)
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_alive.load())
            return;
        _alive.store(true);
    }
    QThread::start(priority);
}

void WriterThread::join()
{
    {
        // Cleared under the mutex so that a worker about to wait cannot miss the wake-up.
        std::lock_guard<std::mutex> lock(_mutex);
        _alive.store(false);
        for (Job &job : _queue)
            _ended.push_back({job.id, 0, job.bytes.size(), true, {}});
        _queue.clear();
        if (_running)
            _serialport->cancelWrite();
    }
    _wake.notify_all();
    wait();
    // The worker's last step is to set _stopped. Reading it here orders everything the
    // worker did before whatever the caller does next (closing the port, deleting this
    // object) by the language's own rules, not by what QThread::wait does inside, which
    // ThreadSanitizer cannot see.
    _stopped.load(std::memory_order_acquire);
}

void WriterThread::enqueue(std::string bytes, int tag, Done done, std::function<void()> begin)
{
    const quint64 id = _nextId++;
    const bool first = _done.empty();
    _done.emplace(id, FollowUp{tag, std::move(begin), std::move(done)});
    bool running = false;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        running = _alive.load();
        if (running) {
            _queue.push_back({id, tag, std::move(bytes)});
            _wake.notify_one();
        } else {
            _ended.push_back({id, 0, bytes.size(), true, {}});
        }
    }
    if (!running)
        emit ended();
    if (first) {
        // Nothing before it: it begins now. Its `done` waits for the event loop even when
        // it has ended already, so that it never runs before the caller has returned.
        FollowUp &followUp = _done.at(id);
        if (followUp.begin) {
            const std::function<void()> beginNow = std::move(followUp.begin);
            followUp.begin = nullptr;
            beginNow();
        }
    }
}

void WriterThread::cancel(int tag)
{
    bool dropped = false;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        for (auto it = _queue.begin(); it != _queue.end();) {
            if (it->tag != tag) {
                ++it;
                continue;
            }
            _ended.push_back({it->id, 0, it->bytes.size(), true, {}});
            it = _queue.erase(it);
            dropped = true;
        }
        // Under the mutex: the worker clears a pending cancel under it before each write,
        // so this one can only end the write of this tag.
        if (_running && _runningTag == tag)
            _serialport->cancelWrite();
    }
    if (dropped)
        emit ended();
}

bool WriterThread::pending(int tag) const
{
    for (const auto &entry : _done)
        if (entry.second.tag == tag)
            return true;
    return false;
}

WriterThread::Progress WriterThread::progress() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    Progress p;
    p.running = _running;
    if (_running) {
        p.size = qint64(_runningSize);
        p.written = qint64(_written.load());
        p.elapsedMs = nowMs() - _runningSinceMs;
    }
    return p;
}

void WriterThread::deliver()
{
    std::vector<Ended> ended;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        ended.swap(_ended);
    }
    for (Ended &e : ended)
        _waiting.emplace(e.id, std::move(e));
    // In the order the writes were queued: a dropped write waits for the earlier one
    // that was still running when it was dropped. The map is looked up afresh after each
    // call, since a follow-up may queue another write.
    while (!_done.empty()) {
        const auto first = _done.begin();
        if (first->second.begin) {
            const std::function<void()> begin = std::move(first->second.begin);
            first->second.begin = nullptr;
            begin();
            continue;
        }
        const auto it = _waiting.find(first->first);
        if (it == _waiting.end())
            break;
        Result result;
        result.written = qint64(it->second.written);
        result.size = qint64(it->second.size);
        result.cancelled = it->second.cancelled;
        result.error = QString::fromLocal8Bit(it->second.error.c_str());
        const Done done = std::move(first->second.done);
        _done.erase(first);
        _waiting.erase(it);
        if (done)
            done(result);
    }
}

void WriterThread::run()
{
    _stopped.store(false);
    std::unique_lock<std::mutex> lock(_mutex);
    for (;;) {
        _wake.wait(lock, [this] { return !_alive.load() || !_queue.empty(); });
        if (!_alive.load())
            break;
        Job job = std::move(_queue.front());
        _queue.pop_front();
        // A cancel meant for an earlier write must not end this one.
        _serialport->clearWriteCancel();
        _running = true;
        _runningTag = job.tag;
        _runningSize = job.bytes.size();
        _runningSinceMs = nowMs();
        _written.store(0);
        lock.unlock();

        Ended e{job.id, 0, job.bytes.size(), false, {}};
        try {
            e.written = _serialport->write(job.bytes.data(), job.bytes.size(),
                                           _stallSeconds.load(),
                                           [this](size_t n) { _written.store(n); });
            e.cancelled = e.written < e.size;
        } catch (const std::exception &failure) {
            e.written = _written.load();
            e.error = failure.what();
        }

        lock.lock();
        _running = false;
        _ended.push_back(std::move(e));
        lock.unlock();
        emit ended();
        lock.lock();
    }
    lock.unlock();
    _stopped.store(true, std::memory_order_release);
}
