#pragma once
// The shape every worker of the port shares: a run flag that start sets and join clears,
// and a join that wakes the worker from whatever it blocks in and returns once it has
// finished. The reader, the writer and the loop-send ticker derive from it.

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <QThread>

class WorkerThread : public QThread {
    Q_OBJECT
public:
    // Starts the worker unless its run flag is set. The flag stays set when the worker
    // ends on its own (a failure), until join clears it.
    void start(Priority priority = InheritPriority);
    // Clears the run flag, wakes the worker and returns once it has finished; at once when
    // none runs. A derived class calls it from its own destructor, while its interrupt()
    // still exists.
    void join();
    bool alive() const { return _alive.load(); }

protected:
    explicit WorkerThread(QObject *parent = nullptr);

    // The worker's body, on its own thread: it runs while alive() holds.
    virtual void work() = 0;
    // Called by join, with the mutex held and the run flag just cleared, when the worker
    // was started: ends whatever work() blocks in other than a wait on `_wake`.
    virtual void interrupt() {}

    // Guards what a derived worker shares with the thread that owns it. join clears the
    // run flag under it, so a worker that looks at the flag under it before waiting on
    // `_wake` cannot miss the wake-up.
    mutable std::mutex _mutex;
    std::condition_variable _wake;

private:
    void run() final;

    std::atomic<bool> _alive{false};
    std::atomic<bool> _stopped{true};
};
