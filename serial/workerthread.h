#pragma once
// The shape every worker of the port shares: a run flag that start sets and join clears,
// a join that wakes the worker from whatever it blocks in and returns once it has
// finished, and one way to keep a worker from running ahead of its owner. The reader,
// the writer, the loop-send ticker and the line workers derive from it.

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

    // With a limit, the worker hands its owner no more results while that many it handed
    // over have not been taken (taken()), so that an owner that is slower than the worker
    // never finds them piling up in its event queue. What the worker does meanwhile is its
    // own: wait (holding the device back) or skip. 0, the default, sets no limit.
    void setMaxAhead(int results);
    // On the owner's thread, once it has taken a result the worker handed over.
    void taken();

protected:
    explicit WorkerThread(QObject *parent = nullptr);

    // The worker's body, on its own thread: it runs while alive() holds.
    virtual void work() = 0;
    // Called by join, with the mutex held and the run flag just cleared, when the worker
    // was started: ends whatever work() blocks in other than a wait on `_wake`.
    virtual void interrupt() {}

    // For work(): counts a result about to be handed over when there is room for it;
    // false, with nothing counted, when the owner has not taken enough yet.
    bool tryHandOver();
    // For work(): waits until there is room for a result or the worker is stopped.
    void waitForRoom();

    // Guards what a derived worker shares with the thread that owns it. join clears the
    // run flag under it, so a worker that looks at the flag under it before waiting on
    // `_wake` cannot miss the wake-up.
    mutable std::mutex _mutex;
    std::condition_variable _wake;

private:
    void run() final;

    std::atomic<bool> _alive{false};
    std::atomic<bool> _stopped{true};
    int _maxAhead = 0;   // under _mutex, as _ahead
    int _ahead = 0;
};
