#pragma once
// The worker that times what the control lines do for a while: a pulse of DTR or RTS (the
// usual way to reset a board) and a break. Each takes its length on this thread, not on
// the owner's, so that the length holds to a few milliseconds whatever the owner is busy
// with, and the owner never blocks. Actions run one after the other, in the order asked.
//
// Threads: enqueue() is for the thread that owns the object; the results come back to it
// through a queued signal.

#include <chrono>
#include <deque>

#include <QMetaType>

#include "serial/workerthread.h"

class SerialPort;

enum class LineAction : int { PulseDtr, PulseRts, Break };
Q_DECLARE_METATYPE(LineAction)

class LineActionThread : public WorkerThread {
    Q_OBJECT
public:
    explicit LineActionThread(QObject *parent = nullptr);
    ~LineActionThread() override;

    void setPort(SerialPort *port);
    // Queues the action behind the ones asked before. Without a worker running it is
    // dropped; join() drops the queued ones and ends a running one early, a pulse with its
    // line back at the level it had.
    void enqueue(LineAction action, std::chrono::milliseconds length);

signals:
    // An action has ended: `error` is empty when it went as asked.
    void ended(LineAction action, qint64 ms, const QString &error);
    // An action could not be made because the port has no modem lines; it did not end
    // with `ended`.
    void unavailable(const QString &text);

protected:
    void work() override;
    void interrupt() override;

private:
    struct Job {
        LineAction action;
        std::chrono::milliseconds length;
    };
    void pulse(bool dtr, std::chrono::milliseconds length);

    SerialPort *_serialport = nullptr;
    std::deque<Job> _queue;   // under _mutex
};
