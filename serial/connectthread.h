#pragma once
// The worker that opens a network port: connecting, looking up the name and hearing the
// server out take up to seconds, which the window's thread must never wait for. It opens
// the handle once and reports how that went; join() ends an open under way at once.

#include <atomic>

#include "serial/serialport.h"
#include "serial/workerthread.h"

class ConnectThread : public WorkerThread {
    Q_OBJECT
public:
    explicit ConnectThread(QObject *parent = nullptr);
    ~ConnectThread() override;

    void setPort(SerialPort *port) { _serialport = port; }
    // Opens the handle with `pending`, as set beforehand, on the worker; `attempt` comes
    // back with the outcome, so that the owner can tell a stale one from the last.
    void start(unsigned attempt, PendingInput pending);

signals:
    // The open has ended: `error` is empty when the port is open, else the handle's
    // failure ("Could not connect to lab-pi:3001: Connection refused").
    void ended(unsigned attempt, const QString &error);

protected:
    void work() override;
    void interrupt() override;

private:
    SerialPort *_serialport = nullptr;
    unsigned _attempt = 0;
    PendingInput _pending = PendingInput::Drop;
    bool _opening = false;   // under _mutex: open() is under way
};
