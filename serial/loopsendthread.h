#pragma once
// The loop-send ticker: emits `trigger` at once and then once every period; the GUI
// thread does the sending. The wait between ticks ends as soon as `join` is called.

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <QThread>

class LoopSendThread : public QThread {
    Q_OBJECT
public:
    explicit LoopSendThread(QObject *parent = nullptr);
    ~LoopSendThread() override;

    void start(double period_spacing, Priority priority = InheritPriority);
    void join();
    // The receiver calls this when it takes a tick, so that the next one may be queued.
    void tickTaken() { _tickQueued.store(false); }
    double spacing() const { return _spacing; }

signals:
    void trigger();
    void exception(const QString &text);

protected:
    void run() override;

private:
    std::atomic<bool> _alive{false};
    // At most one tick waits in the receiver's queue: a tick that finds one there is skipped.
    std::atomic<bool> _tickQueued{false};
    double _spacing = 1.0;
    std::mutex _mutex;
    std::condition_variable _wake;
};
