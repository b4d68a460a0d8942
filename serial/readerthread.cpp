#include "serial/readerthread.h"

#include <algorithm>
#include <exception>

#include "formats/chunkformat.h"
#include "serial/serialport.h"

// Bytes that arrive within this time after the first one of a burst join its chunk.
static constexpr unsigned long GATHER_MS = 50;
// A burst faster than any UART sends (a pseudo-terminal, a USB device) is cut into lines
// of this size, so that one line, and the time the pane takes to show it, stays bounded.
static constexpr size_t MAX_CHUNK = 64 * 1024;

ReaderThread::ReaderThread(QObject *parent) : WorkerThread(parent) {}

ReaderThread::~ReaderThread() { join(); }

void ReaderThread::setPort(SerialPort *port) { _serialport = port; }

void ReaderThread::setViewMode(int mode) { _viewMode.store(mode); }

void ReaderThread::interrupt()
{
    if (_serialport)
        _serialport->cancelRead();
}

void ReaderThread::work()
{
    try {
        while (alive()) {
            size_t waiting = _serialport->inWaiting();
            std::string chunk = _serialport->read(waiting ? waiting : 1);
            if (!alive())
                break;
            msleep(GATHER_MS);
            // The waiting count covers only the line discipline's own buffer (4 KiB on
            // Linux) while the driver holds more behind it, so taking all that waits
            // needs several reads; with one, a stream could not pass about 160 kB/s.
            while (chunk.size() < MAX_CHUNK && (waiting = _serialport->inWaiting()))
                chunk += _serialport->read(std::min(waiting, MAX_CHUNK - chunk.size()));
            if (chunk.empty())
                continue;
            emit read(formatChunk(chunk, _viewMode.load()));
        }
    } catch (const std::exception &e) {
        emit exception(QString::fromLocal8Bit(e.what()));
    }
}
