/*
 * Runs queued control-line actions on a worker that sleeps until a job or a stop wakes it.
 * enqueue() fills the queue; work() takes one job at a time and makes it with the mutex released,
 * so that others can be queued meanwhile. The outcome leaves as a signal, ended or unavailable.
 */
#include "serial/lineactionthread.h"

#include <exception>

#include "serial/serialport.h"

LineActionThread::LineActionThread(QObject *parent) : WorkerThread(parent)
{
    qRegisterMetaType<LineAction>();
}

LineActionThread::~LineActionThread() { join(); }

void LineActionThread::setPort(SerialPort *port) { _serialport = port; }

void LineActionThread::enqueue(LineAction action, std::chrono::milliseconds length)
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (!alive())
            return;
        _queue.push_back({action, length});
    }
    _wake.notify_all();
}

void LineActionThread::interrupt()
{
    _queue.clear();
    if (_serialport)
        _serialport->cancelBreak();
}

void LineActionThread::pulse(bool dtr, std::chrono::milliseconds length)
{
    // The pulse inverts the level it finds: a DTR that is on goes off for the length, then on
    // again.
    const ModemLines now = _serialport->modemLines();
    const bool level = dtr ? now.dtr : now.rts;
    auto set = [this, dtr](bool on) { dtr ? _serialport->setDtr(on) : _serialport->setRts(on); };
    // Fixed before the line moves, so the call that moves it counts towards the length.
    const auto end = std::chrono::steady_clock::now() + length;
    set(!level);
    {
        // A stop ends the wait, never the restore: the port closes with the line as it was.
        std::unique_lock<std::mutex> lock(_mutex);
        _wake.wait_until(lock, end, [this] { return !alive(); });
    }
    set(level);
}

void LineActionThread::work()
{
    std::unique_lock<std::mutex> lock(_mutex);
    while (alive()) {
        _wake.wait(lock, [this] { return !alive() || !_queue.empty(); });
        if (!alive())
            break;
        const Job job = _queue.front();
        _queue.pop_front();
        lock.unlock();
        QString error;
        try {
            if (job.action == LineAction::Break)
                _serialport->sendBreak(job.length);
            else
                pulse(job.action == LineAction::PulseDtr, job.length);
        } catch (const SerialLinesUnavailable &e) {
            // The mutex is taken again here because continue skips the lock below, and the wait
            // needs it held.
            emit unavailable(QString::fromLocal8Bit(e.what()));
            lock.lock();
            continue;
        } catch (const std::exception &e) {
            // Only fills the text: ended still goes out and the worker carries on.
            error = QString::fromLocal8Bit(e.what());
        }
        emit ended(job.action, qint64(job.length.count()), error);
        lock.lock();
    }
}
