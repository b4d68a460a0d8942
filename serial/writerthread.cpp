#include "serial/writerthread.h"

#include <chrono>
#include <exception>

#include "formats/timestamp.h"
#include "serial/serialport.h"

namespace {

std::int64_t nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

WriterThread::WriterThread(QObject *parent) : WorkerThread(parent)
{
    connect(this, &WriterThread::ended, this, &WriterThread::deliver, Qt::QueuedConnection);
}

WriterThread::~WriterThread()
{
    join();
    // The owner is going away: no `done` may run on it any more.
    _followUps.clear();
}

void WriterThread::setPort(SerialPort *port) { _serialport = port; }

void WriterThread::setStallTimeout(double seconds) { _stallSeconds.store(seconds); }

void WriterThread::interrupt()
{
    for (Job &job : _queue)
        _ended.push_back({job.id, 0, job.bytes.size(), true, {}});
    _queue.clear();
    if (_running)
        _serialport->cancelWrite();
}

void WriterThread::enqueue(std::string bytes, int tag, Done done, std::function<void()> begin)
{
    const bool first = !_followUps.pending();
    const quint64 id = _followUps.add(tag, std::move(begin), std::move(done));
    bool running = false;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        running = alive();
        if (running) {
            _queue.push_back({id, tag, std::move(bytes)});
            _wake.notify_one();
        } else {
            _ended.push_back({id, 0, bytes.size(), true, {}});
        }
    }
    if (!running)
        emit ended();
    // Nothing before it: it begins now. Its result reaches the follow-ups only through the
    // event loop, so its `done` never runs before the caller has returned, even when the
    // write has ended already.
    if (first)
        _followUps.deliver();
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
    for (Ended &e : ended) {
        WriteResult result;
        result.written = qint64(e.written);
        result.size = qint64(e.size);
        result.cancelled = e.cancelled;
        result.error = QString::fromLocal8Bit(e.error.c_str());
        result.endedAt = e.endedAt;
        _followUps.ended(e.id, std::move(result));
    }
    // In the order the writes were queued: a dropped write waits for the earlier one
    // that was still running when it was dropped.
    _followUps.deliver();
}

void WriterThread::work()
{
    std::unique_lock<std::mutex> lock(_mutex);
    for (;;) {
        _wake.wait(lock, [this] { return !alive() || !_queue.empty(); });
        if (!alive())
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
            // The moment the driver took the last of the bytes: what a reply is timed from.
            e.written = _serialport->write(job.bytes.data(), job.bytes.size(),
                                           _stallSeconds.load(), [this, &e](size_t n) {
                                               _written.store(n);
                                               e.endedAt = steadyNowNs();
                                           });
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
}
