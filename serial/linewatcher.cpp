#include "serial/linewatcher.h"

#include <exception>

// How long one wait lasts before the worker waits anew; a stop cancels it at once, so
// this only bounds the work of a port whose lines never move.
static constexpr double WAIT_SECONDS = 1.0;

LineWatcher::LineWatcher(QObject *parent) : QThread(parent)
{
    qRegisterMetaType<ModemLines>();
}

LineWatcher::~LineWatcher() { join(); }

void LineWatcher::setPort(SerialPort *port) { _serialport = port; }

void LineWatcher::start(Priority priority)
{
    if (_alive.exchange(true))
        return;
    // A worker that ended by itself (no lines, a failure) may still be on its way out.
    wait();
    QThread::start(priority);
}

void LineWatcher::join()
{
    if (_alive.exchange(false) && _serialport)
        _serialport->cancelLineWait();
    wait();
    // As in ReaderThread::join: orders what the worker did before what the caller does
    // next by the language's rules, which ThreadSanitizer sees.
    _stopped.load(std::memory_order_acquire);
}

void LineWatcher::run()
{
    _stopped.store(false);
    try {
        ModemLines lines = _serialport->modemLines();
        emit linesChanged(lines);
        while (_alive.load()) {
            const ModemLines now = _serialport->waitForLineChange(lines, WAIT_SECONDS);
            if (!_alive.load())
                break;
            if (!now.sameInputs(lines))
                emit linesChanged(now);
            lines = now;
        }
    } catch (const SerialLinesUnavailable &e) {
        if (_alive.load())
            emit unavailable(QString::fromLocal8Bit(e.what()));
    } catch (const std::exception &e) {
        // A failure that a stop brought about is no news.
        if (_alive.load())
            emit exception(QString::fromLocal8Bit(e.what()));
    }
    _alive.store(false);
    _stopped.store(true);
}
