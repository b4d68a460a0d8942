#include "serial/readerthread.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <memory>

#include "formats/textviewstage.h"
#include "formats/timestamp.h"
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

ReaderThread::ReaderThread(QObject *parent) : WorkerThread(parent)
{
    qRegisterMetaType<ReceivedLines>();
}

ReaderThread::~ReaderThread() { join(); }

void ReaderThread::setPort(SerialPort *port) { _serialport = port; }

void ReaderThread::setViewMode(int mode) { _viewMode.store(mode); }

void ReaderThread::setNewLineMode(const NewLineMode &mode)
{
    {
        std::lock_guard<std::mutex> lock(_modeMutex);
        _newLineMode = mode;
    }
    ++_modeChanges;
}

NewLineMode ReaderThread::newLineMode() const
{
    std::lock_guard<std::mutex> lock(_modeMutex);
    return _newLineMode;
}

void ReaderThread::setTextDecoding(TextEncoding encoding, bool colourCodes)
{
    {
        std::lock_guard<std::mutex> lock(_modeMutex);
        _textEncoding = encoding;
        _colourCodes = colourCodes;
    }
    ++_decodingChanges;
}

void ReaderThread::interrupt()
{
    if (_serialport)
        _serialport->cancelRead();
}

void ReaderThread::work()
{
    int modeChanges = _modeChanges.load();
    LineFramer framer(newLineMode());
    TextViewStage textStage;
    int textStageView = -1;
    int decodingChanges = -1;   // none taken yet: the port opens with the chosen decoding
    std::vector<LinePiece> pieces;
    size_t formatted = 0;   // pieces made for their view so far
    int view = -1;          // the view of the hand-over being put together, once taken
    // Makes the pieces the framer gave since for the view, as lines `framed` cut them;
    // `last`: no more come (the worker stops).
    const auto format = [&](bool framed, bool last = false) {
        if (view < 0)
            view = _viewMode.load();
        if (view == VIEWMODE_ASCII) {
            // What a line left waiting belongs to its own view.
            if (textStageView != VIEWMODE_ASCII)
                textStage.reset();
            if (const int changes = _decodingChanges.load(); changes != decodingChanges) {
                decodingChanges = changes;
                std::lock_guard<std::mutex> lock(_modeMutex);
                textStage.setDecoding(_textEncoding, _colourCodes);
            }
            for (size_t i = formatted; i < pieces.size(); ++i)
                textStage.format(pieces[i], framed, last && i + 1 == pieces.size());
        }
        textStageView = view;
        formatted = pieces.size();
    };
    const auto framed = [&framer] { return framer.mode().kind != NewLineMode::EachBurst; };
    // Hands over what the framer gave, in one view; `counted`: the hand-over is within the
    // limit (the last one, at a stop, is not held back).
    const auto handOver = [&](bool counted) {
        if (!pieces.empty()) {
            format(framed(), !counted);
            if (counted)
                tryHandOver();
            if (view == VIEWMODE_TERMINAL) {
                // The terminal reads the bytes themselves: no lines are made of them.
                QByteArray bytes;
                for (const LinePiece &piece : pieces)
                    bytes += piece.bytes;
                pieces.clear();
                emit readTerminal(bytes);
            } else {
                ReceivedLines lines;
                lines.viewMode = view;
                lines.pieces.reserve(int(pieces.size()));
                for (LinePiece &piece : pieces)
                    lines.pieces.append(std::move(piece));
                pieces.clear();
                emit readLines(lines);
            }
        }
        formatted = 0;
        view = -1;
    };
    // A mode chosen since applies to the bytes read from now on; the line open ends as the
    // mode before framed it.
    const auto takeModeChange = [&] {
        const int changes = _modeChanges.load();
        if (changes == modeChanges)
            return;
        modeChanges = changes;
        framer.flush(pieces);
        format(framed());
        framer.setMode(newLineMode(), pieces);
    };
    // Bytes are timed as they come at the line's rate, ten bit times a byte.
    const auto byteTime = [this] {
        const qint64 baud = qint64(_serialport->baudrate());
        return baud > 0 ? 10'000'000'000 / baud : 0;
    };
    const auto firstByteAt = [](qint64 since, qint64 readAt, size_t count, qint64 each) {
        return std::max(since, readAt - qint64(count > 0 ? count - 1 : 0) * each);
    };
    try {
        const std::unique_ptr<char[]> chunk(new char[MAX_CHUNK]);
        while (alive()) {
            // While the owner is behind, the bytes wait in the driver and the device is
            // held back by its flow control; a window that keeps up never waits here.
            waitForRoom();
            if (!alive())
                break;
            takeModeChange();
            if (!pieces.empty()) {
                handOver(true);
                continue;
            }
            // Wait for the first byte of a burst, up to the read timeout, or until a line
            // that waits for its end is due.
            double timeout = _serialport->timeout();
            if (const std::optional<qint64> due = framer.deadline())
                timeout = std::clamp(double(*due - steadyNowNs()) / 1e9, 0.0, timeout);
            size_t size = _serialport->readAvailable(chunk.get(), MAX_CHUNK, timeout);
            if (!alive())
                break;
            qint64 readNs = steadyNowNs();
            // The bytes came after a choice made while the worker waited for them.
            takeModeChange();
            if (size == 0) {
                framer.expire(readNs, pieces);
                handOver(true);
                continue;
            }
            if (_emitArrivals.load())
                emit arrived(QByteArray(chunk.get(), int(size)));
            // The wait ended as the bytes came: they are timed by that moment. Those that
            // follow during the gathering came between two looks, at the line's rate.
            const qint64 each = byteTime();
            framer.feed(chunk.get(), size, readNs, readNs, pieces);
            // Gather the rest of the burst by reading it as it arrives rather than after a
            // pause, so the driver's buffer (about 64 KiB) never holds more than a moment
            // of it: a UART without flow control would lose what overflows, silently.
            auto readAt = Clock::now();
            const auto deadline = readAt + GATHER;
            // Ten bit times a byte: start, eight data bits, stop.
            const double lineRate = double(_serialport->baudrate()) / 10;
            Clock::duration longest =
                lineRate > 0 ? std::clamp<Clock::duration>(timeFor(LINE_SHARE, lineRate), SETTLE, GATHER)
                             : Clock::duration(SETTLE_MAX);
            // Lines cut where the device ends them are timed by the look that found their
            // first byte: a few milliseconds apart at most, so that the lines of a slow
            // burst keep their own times. Lines that end at a pause need the looks close
            // enough to see it.
            if (framer.mode().kind != NewLineMode::EachBurst)
                longest = std::min<Clock::duration>(longest, SETTLE);
            if (framer.mode().kind == NewLineMode::Pause)
                longest = std::min<Clock::duration>(
                    longest, std::max<Clock::duration>(std::chrono::milliseconds(framer.mode().pauseMs) / 4,
                                                       std::chrono::milliseconds(1)));
            size_t last = size;
            Clock::duration pause =
                std::clamp(timeFor(SETTLE_BELOW, lineRate), std::min(Clock::duration(SETTLE), longest), longest);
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
                const qint64 since = readNs;
                last = _serialport->readAvailable(chunk.get() + size, MAX_CHUNK - size,
                                                  last < SETTLE_BELOW ? 0.0 : std::max(left, 0.0));
                if (last > 0 && _emitArrivals.load())
                    emit arrived(QByteArray(chunk.get() + size, int(last)));
                readNs = steadyNowNs();
                framer.feed(chunk.get() + size, last, firstByteAt(since, readNs, last, each), readNs,
                            pieces);
                size += last;
                if (left <= 0)
                    break;
                const auto at = Clock::now();
                pause = last == 0 ? longest
                                  : std::clamp<Clock::duration>((at - readAt) * SETTLE_BELOW / last,
                                                                std::min(Clock::duration(SETTLE), longest),
                                                                longest);
                readAt = at;
            }
            if (_emitBytes.load())
                emit readBytes(QByteArray(chunk.get(), int(size)));
            framer.endBurst(pieces);
            framer.expire(steadyNowNs(), pieces);
            // There is room: only this thread counts hand-overs up.
            // The terminal shows each byte as it comes: nothing waits there for its
            // line's end.
            if (_viewMode.load() == VIEWMODE_TERMINAL)
                framer.flush(pieces);
            handOver(true);
        }
    } catch (const std::exception &e) {
        framer.flush(pieces);
        handOver(false);
        emit exception(QString::fromLocal8Bit(e.what()));
        return;
    }
    // What waits for its line's end is not lost with the stop, nor the bytes of a
    // character cut off at the end, which show as they are.
    framer.flush(pieces);
    if (pieces.empty() && textStage.holds() && textStageView == VIEWMODE_ASCII
        && _viewMode.load() == VIEWMODE_ASCII) {
        LinePiece rest;
        rest.beginsLine = false;
        rest.at = steadyNowNs();
        pieces.push_back(rest);
    }
    handOver(false);
}
