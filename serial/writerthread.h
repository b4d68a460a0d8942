#pragma once
// The port's write side: a worker that writes queued payloads to the port one after the
// other, so that a device that holds the line off never blocks the GUI thread. Every
// write can be stopped at once, and one that makes no progress for the stall time fails.
//
// Threads: everything public but progress() is for the thread that owns the object (the
// GUI thread); what became of a write is handed back to that thread, in order.

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "serial/followups.h"
#include "serial/pace.h"
#include "serial/workerthread.h"

class SerialPort;

class WriterThread : public WorkerThread {
    Q_OBJECT
public:
    using Result = WriteResult;
    using Done = FollowUps::Done;

    // The write being made now.
    struct Progress {
        bool running = false;
        qint64 written = 0;
        qint64 size = 0;
        qint64 elapsedMs = 0;   // since the write began
    };

    explicit WriterThread(QObject *parent = nullptr);
    ~WriterThread() override;

    void setPort(SerialPort *port);
    // How long the device may take no byte before the write fails; 5 s unless changed.
    void setStallTimeout(double seconds);

    // start() and join() come from WorkerThread. join() stops every write, queued or
    // running, at once; what became of them is kept for deliver().

    // Queues bytes behind every earlier write. `tag` groups writes for cancel() and
    // pending(). On the owning thread, `begin` runs when every earlier write has been
    // delivered (at once when there is none) and `done` once this write has ended,
    // failed or been stopped; without a worker running, it counts as stopped at once.
    // A paced write goes out in pieces with its pauses between them (see Pace); one that
    // waits for a prompt is told of each by promptSeen(), and fails, naming the line, when
    // the prompt is late.
    void enqueue(std::string bytes, int tag, Done done, std::function<void()> begin = {},
                 Pace pace = {});
    // The device has printed the prompt that a paced write may be waiting for.
    void promptSeen();
    // Stops the running write of this tag at once (what the port took stays sent) and
    // drops the queued ones.
    void cancel(int tag);
    // Writes of this tag whose `done` has not run yet.
    bool pending(int tag) const { return _followUps.pending(tag); }
    bool pending() const { return _followUps.pending(); }
    // Safe from any thread.
    Progress progress() const;

    // Runs the follow-ups of every write that has ended, in order, and the `begin` of the
    // write then first in line. Called by itself through the event loop; call it directly
    // after join() to hear of the stopped writes at once.
    void deliver();

signals:
    // Emitted by the worker when a write has ended; delivered queued.
    void ended();

protected:
    void work() override;
    void interrupt() override;

private:
    struct Job {
        quint64 id;
        int tag;
        std::string bytes;
        Pace pace;
    };
    struct Ended {
        quint64 id;
        size_t written;
        size_t size;
        bool cancelled;
        std::string error;
        qint64 endedAt = 0;
    };

    // For a paced job, on the worker: the bytes the port took.
    // `endedAt`: when the port took the last byte written.
    size_t writePaced(const Job &job, qint64 &endedAt);

    FollowUps _followUps;   // owner thread only

    SerialPort *_serialport = nullptr;
    std::atomic<double> _stallSeconds{5.0};

    // Shared with the worker, under the mutex.
    std::deque<Job> _queue;
    std::vector<Ended> _ended;   // ended by the worker, not yet handed to _followUps
    bool _running = false;
    int _runningTag = 0;
    size_t _runningSize = 0;
    std::int64_t _runningSinceMs = 0;
    bool _pacedStop = false;   // the running paced write is to end in its pause
    quint64 _prompts = 0;      // prompts seen, ever
    // Updated by the worker while a write runs, without the mutex.
    std::atomic<size_t> _written{0};
};
