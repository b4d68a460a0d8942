#include "serial/readerthread.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <memory>

#include "formats/chunkformat.h"
#include "formats/viewmode.h"
#include "serial/serialport.h"

// Bytes that arrive within this time after the first one of a burst join its chunk.
static constexpr std::chrono::milliseconds GATHER{50};
// While a burst is gathered, what arrives is let collect between reads rather than read a
// USB packet or a FIFO's fill at a time, which at ordinary rates woke the worker
// thousands of times a second: for about SETTLE_BELOW bytes at the rate the last read
// saw (at first, the line's rate), and never shorter than SETTLE. At 12 Mbaud the driver
// gathers 6 KB in that time, a tenth of its 64 KiB.
static constexpr std::chrono::milliseconds SETTLE{5};
// The longest pause: as long as the most the line can carry in it is LINE_SHARE, a tenth
// of the driver's buffer (at 115 200 baud a whole gathering, read in two looks; at
// 12 Mbaud 5 ms), or SETTLE_MAX where the port has no rate of its own.
static constexpr std::chrono::milliseconds SETTLE_MAX{15};
static constexpr double LINE_SHARE = 6144;
// A read that took this much finds the next bytes waiting already: the worker reads on at
// once, so a fast device (a pseudo-terminal, a USB device beyond any UART's rate) is never
// held back by the pause.
static constexpr size_t SETTLE_BELOW = 4096;

namespace {

using Clock = std::chrono::steady_clock;

Clock::duration timeFor(double bytes, double bytesPerSecond)
{
    const double seconds = bytesPerSecond > 0 ? bytes / bytesPerSecond : 0.0;
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(std::min(seconds, 1.0)));
}

} // namespace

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
            if (_emitArrivals.load())
                emit arrived(QByteArray(chunk.get(), int(size)));
            // Gather the rest of the burst by reading it as it arrives rather than after a
            // pause, so the driver's buffer (about 64 KiB) never holds more than a moment
            // of it: a UART without flow control would lose what overflows, silently.
            auto readAt = Clock::now();
            const auto deadline = readAt + GATHER;
            // Ten bit times a byte: start, eight data bits, stop.
            const double lineRate = double(_serialport->baudrate()) / 10;
            const Clock::duration longest =
                lineRate > 0 ? std::clamp<Clock::duration>(timeFor(LINE_SHARE, lineRate), SETTLE, GATHER)
                             : Clock::duration(SETTLE_MAX);
            size_t last = size;
            Clock::duration pause =
                std::clamp(timeFor(SETTLE_BELOW, lineRate), Clock::duration(SETTLE), longest);
            while (size < MAX_CHUNK && alive()) {
                const auto now = Clock::now();
                if (last < SETTLE_BELOW && now < deadline) {
                    std::unique_lock<std::mutex> lock(_mutex);
                    _wake.wait_until(lock, std::min(now + pause, deadline),
                                     [this] { return !alive(); });
                }
                // Once the time is up, one more look without waiting takes what came in
                // time while this thread was not running.
                const double left = std::chrono::duration<double>(deadline - Clock::now()).count();
                last = _serialport->readAvailable(chunk.get() + size, MAX_CHUNK - size,
                                                  last < SETTLE_BELOW ? 0.0 : std::max(left, 0.0));
                if (last > 0 && _emitArrivals.load())
                    emit arrived(QByteArray(chunk.get() + size, int(last)));
                size += last;
                if (left <= 0)
                    break;
                const auto at = Clock::now();
                pause = last == 0 ? longest
                                  : std::clamp<Clock::duration>((at - readAt) * SETTLE_BELOW / last,
                                                                SETTLE, longest);
                readAt = at;
            }
            const int mode = _viewMode.load();
            const QByteArray bytes(chunk.get(), int(size));
            if (_emitBytes.load())
                emit readBytes(bytes);
            // There is room: only this thread counts hand-overs up.
            tryHandOver();
            if (mode == VIEWMODE_TERMINAL) {
                // The terminal reads the bytes themselves: no text is made of them.
                emit readTerminal(bytes);
            } else if (mode == VIEWMODE_HEX_UPPERCASE || mode == VIEWMODE_HEX_LOWERCASE) {
                // The pane keeps pairs as their bytes: no text is made here to be parsed
                // back there.
                emit readPairs(bytes, mode == VIEWMODE_HEX_UPPERCASE);
            } else if (mode == VIEWMODE_ASCII && !std::memchr(chunk.get(), '\\', size)) {
                // Without an escape the text view shows each byte as its Latin-1
                // character: the pane takes the bytes as they are.
                emit readLatin1(bytes);
            } else {
                emit read(formatChunk(chunk.get(), size, mode));
            }
        }
    } catch (const std::exception &e) {
        emit exception(QString::fromLocal8Bit(e.what()));
    }
}
