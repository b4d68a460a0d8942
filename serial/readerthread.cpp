#include "serial/readerthread.h"

#include <exception>

#include "serial/chunkformat.h"
#include "serial/serialport.h"

// Bytes that arrive within this time after the first one of a burst join its chunk.
static constexpr unsigned long GATHER_MS = 50;

ReaderThread::ReaderThread(QObject *parent) : QThread(parent) {}

ReaderThread::~ReaderThread() { join(); }

void ReaderThread::setPort(SerialPort *port) { _serialport = port; }

void ReaderThread::setViewMode(int mode) { _viewMode.store(mode); }

void ReaderThread::start(Priority priority)
{
    if (_alive.exchange(true))
        return;
    QThread::start(priority);
}

void ReaderThread::join()
{
    if (_alive.exchange(false) && _serialport)
        _serialport->cancelRead();
    // wait() also covers a thread started a moment ago that has not reached run() yet.
    wait();
}

void ReaderThread::run()
{
    _stopped.store(false);
    try {
        while (_alive.load()) {
            size_t waiting = _serialport->inWaiting();
            std::string chunk = _serialport->read(waiting ? waiting : 1);
            if (!_alive.load())
                break;
            msleep(GATHER_MS);
            waiting = _serialport->inWaiting();
            if (waiting)
                chunk += _serialport->read(waiting);
            if (chunk.empty())
                continue;
            // A chunk with a malformed escape is dropped; the next one may be sound.
            if (std::optional<QString> text = formatChunk(chunk, _viewMode.load()))
                emit read(*text);
        }
    } catch (const std::exception &e) {
        emit exception(QString::fromLocal8Bit(e.what()));
    }
    _stopped.store(true);
}
