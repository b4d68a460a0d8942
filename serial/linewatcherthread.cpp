#include "serial/linewatcherthread.h"

#include <exception>

// How long one wait lasts before the worker waits anew; a stop cancels it at once, so
// this only bounds the work of a port whose lines never move.
static constexpr double WAIT_SECONDS = 1.0;

LineWatcherThread::LineWatcherThread(QObject *parent) : WorkerThread(parent)
{
    qRegisterMetaType<ModemLines>();
}

LineWatcherThread::~LineWatcherThread() { join(); }

void LineWatcherThread::setPort(SerialPort *port) { _serialport = port; }

void LineWatcherThread::interrupt()
{
    if (_serialport)
        _serialport->cancelLineWait();
}

void LineWatcherThread::work()
{
    try {
        ModemLines lines = _serialport->modemLines();
        emit linesChanged(lines);
        while (alive()) {
            const ModemLines now = _serialport->waitForLineChange(lines, WAIT_SECONDS);
            if (!alive())
                break;
            if (!now.sameInputs(lines))
                emit linesChanged(now);
            lines = now;
        }
    } catch (const SerialLinesUnavailable &e) {
        if (alive())
            emit unavailable(QString::fromLocal8Bit(e.what()));
    } catch (const std::exception &e) {
        // A failure that a stop brought about is no news.
        if (alive())
            emit exception(QString::fromLocal8Bit(e.what()));
    }
}
