#include "serial/readerthread.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>

#include "formats/chunkformat.h"
#include "serial/serialport.h"

// Bytes that arrive within this time after the first one of a burst join its chunk.
static constexpr std::chrono::milliseconds GATHER{50};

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
        const std::unique_ptr<char[]> chunk(new char[MAX_CHUNK]);
        while (alive()) {
            // While the owner is behind, the bytes wait in the driver and the device is
            // held back by its flow control; a window that keeps up never waits here.
            waitForRoom();
            if (!alive())
                break;
            // Wait for the first byte of a burst, up to the read timeout.
            size_t size = _serialport->readAvailable(chunk.get(), MAX_CHUNK, _serialport->timeout());
            if (!alive())
                break;
            if (size == 0)
                continue;
            // Gather the rest of the burst by reading it as it arrives rather than after a
            // pause, so the driver's buffer (about 64 KiB) never holds more than a moment
            // of it: a UART without flow control would lose what overflows, silently.
            using Clock = std::chrono::steady_clock;
            const auto deadline = Clock::now() + GATHER;
            while (size < MAX_CHUNK && alive()) {
                // Once the time is up, one more look without waiting takes what came in
                // time while this thread was not running.
                const double left = std::chrono::duration<double>(deadline - Clock::now()).count();
                size += _serialport->readAvailable(chunk.get() + size, MAX_CHUNK - size,
                                                   std::max(left, 0.0));
                if (left <= 0)
                    break;
            }
            if (_emitBytes.load())
                emit readBytes(QByteArray(chunk.get(), int(size)));
            QString text = formatChunk(chunk.get(), size, _viewMode.load());
            // There is room: only this thread counts hand-overs up.
            tryHandOver();
            emit read(text);
        }
    } catch (const std::exception &e) {
        emit exception(QString::fromLocal8Bit(e.what()));
    }
}
