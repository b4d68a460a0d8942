#include "serial/connectthread.h"

#include <exception>

ConnectThread::ConnectThread(QObject *parent) : WorkerThread(parent) {}

ConnectThread::~ConnectThread() { join(); }

void ConnectThread::start(unsigned attempt, PendingInput pending)
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _attempt = attempt;
        _pending = pending;
    }
    WorkerThread::start();
}

void ConnectThread::interrupt()
{
    // Only an open under way is ended: a cancel left behind would end the next one.
    if (_opening && _serialport)
        _serialport->cancelOpen();
}

void ConnectThread::work()
{
    unsigned attempt;
    PendingInput pending;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (!alive())
            return;
        attempt = _attempt;
        pending = _pending;
        // A cancel that came after the last open had ended is no cancel of this one.
        _serialport->clearOpenCancel();
        _opening = true;
    }
    QString error;
    try {
        _serialport->open(pending);
    } catch (const std::exception &e) {
        error = QString::fromLocal8Bit(e.what());
    }
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _opening = false;
    }
    emit ended(attempt, error);
}
