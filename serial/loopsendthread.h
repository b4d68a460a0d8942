#pragma once
// The loop-send ticker: emits `trigger` at once and then once every period; the GUI
// thread does the sending. The wait between ticks ends as soon as `join` is called.

#include "serial/workerthread.h"

class LoopSendThread : public WorkerThread {
    Q_OBJECT
public:
    explicit LoopSendThread(QObject *parent = nullptr);
    ~LoopSendThread() override;

    // Unless it runs already (the period then stays as it was).
    void start(double period_spacing, Priority priority = InheritPriority);
    // The receiver calls taken() when it takes a tick. At most one tick waits in its queue:
    // a tick that finds one there is skipped.
    double spacing() const { return _spacing; }

signals:
    void trigger();
    void exception(const QString &text);

protected:
    void work() override;

private:
    double _spacing = 1.0;
};
