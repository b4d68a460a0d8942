#include "serial/writerthread.h"

#include <chrono>
#include <exception>
#include <stdexcept>

#include <QString>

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
    _pacedStop = true;
    if (_running)
        _serialport->cancelWrite();
}

void WriterThread::enqueue(std::string bytes, int tag, Done done, std::function<void()> begin,
                           Pace pace)
{
    const bool first = !_followUps.pending();
    const quint64 id = _followUps.add(tag, std::move(begin), std::move(done));
    bool running = false;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        running = alive();
        if (running) {
            _queue.push_back({id, tag, std::move(bytes), std::move(pace)});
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
        if (_running && _runningTag == tag) {
            _serialport->cancelWrite();
            _pacedStop = true;
        }
    }
    _wake.notify_all();
    if (dropped)
        emit ended();
}

void WriterThread::promptSeen()
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        ++_prompts;
    }
    _wake.notify_all();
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
        _pacedStop = false;
        _running = true;
        _runningTag = job.tag;
        _runningSize = job.bytes.size();
        _runningSinceMs = nowMs();
        _written.store(0);
        lock.unlock();

        Ended e{job.id, 0, job.bytes.size(), false, {}};
        try {
            // The moment the driver took the last of the bytes: what a reply is timed from.
            e.written = job.pace.paced()
                            ? writePaced(job, e.endedAt)
                            : _serialport->write(job.bytes.data(), job.bytes.size(),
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

size_t WriterThread::writePaced(const Job &job, qint64 &endedAt)
{
    const std::string &bytes = job.bytes;
    const Pace &pace = job.pace;
    const bool byLine = pace.kind != Pace::Kind::PerCharacter;
    // Where each piece ends: after every byte, or after each line's end (LF, CR LF, or a
    // CR alone); the last piece ends with the bytes.
    std::vector<size_t> ends;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const bool lineEnd = bytes[i] == '\n' ||
                             (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n'));
        if (!byLine || lineEnd)
            ends.push_back(i + 1);
    }
    if (ends.empty() || ends.back() != bytes.size())
        ends.push_back(bytes.size());

    size_t done = 0;
    for (size_t piece = 0; piece < ends.size(); ++piece) {
        quint64 promptsBefore = 0;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            if (_pacedStop || !alive())
                return done;
            promptsBefore = _prompts;
        }
        const size_t size = ends[piece] - done;
        const size_t put = _serialport->write(bytes.data() + done, size, _stallSeconds.load(),
                                              [this, done, &endedAt](size_t n) {
                                                  _written.store(done + n);
                                                  endedAt = steadyNowNs();
                                              });
        done += put;
        _written.store(done);
        if (put < size || piece + 1 == ends.size())
            return done;

        std::unique_lock<std::mutex> lock(_mutex);
        if (pace.kind != Pace::Kind::Prompt) {
            _wake.wait_until(lock,
                             std::chrono::steady_clock::now() + std::chrono::milliseconds(pace.delayMs),
                             [this] { return _pacedStop || !alive(); });
            continue;
        }
        const bool prompted = _wake.wait_until(
            lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(pace.timeoutMs),
            [this, promptsBefore] { return _pacedStop || !alive() || _prompts > promptsBefore; });
        if (!prompted) {
            throw std::runtime_error(QStringLiteral("Stopped after line %1 of %2: no prompt came "
                                                    "within %3 ms")
                                         .arg(piece + 1)
                                         .arg(ends.size())
                                         .arg(pace.timeoutMs)
                                         .toLocal8Bit()
                                         .toStdString());
        }
    }
    return done;
}
