#include "serial/linewatcherthread.h"

#include <chrono>
#include <exception>

// How long one wait lasts before the worker waits anew; a stop cancels it at once, so
// this only bounds the work of a port whose lines never move.
static constexpr double WAIT_SECONDS = 1.0;
// After a report the worker looks again only this much later: inputs that differ at every
// read (noise on a floating line) would otherwise be read and reported as fast as the
// system answers, flooding the owner. The handle looks as often while it waits, so a
// change that comes meanwhile is reported just as late as it would have been seen.
static constexpr std::chrono::milliseconds REPORT_INTERVAL{40};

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

void LineWatcherThread::holdBack()
{
    std::unique_lock<std::mutex> lock(_mutex);
    _wake.wait_for(lock, REPORT_INTERVAL, [this] { return !alive(); });
}

void LineWatcherThread::work()
{
    try {
        ModemLines lines = _serialport->modemLines();
        emit linesChanged(lines);
        while (alive()) {
            // Compared with the last report: what changed during the hold-back is
            // reported now, what changed and changed back is no news.
            const ModemLines now = _serialport->waitForLineChange(lines, WAIT_SECONDS);
            if (!alive())
                break;
            const bool changed = !now.sameInputs(lines);
            lines = now;
            if (changed) {
                emit linesChanged(now);
                holdBack();
            }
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
