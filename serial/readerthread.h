#pragma once
// The receive worker: blocks on the port until a burst begins, gathers it for 50 ms, and
// hands it to the GUI thread: as text for the text view, as bytes for a hexadecimal one.

#include <atomic>
#include <cstddef>

#include "serial/workerthread.h"

class SerialPort;

class ReaderThread : public WorkerThread {
    Q_OBJECT
public:
    // The most bytes one chunk holds; a faster stream is cut into chunks of this size, so
    // the memory a chunk takes and the time one append takes stay bounded at any rate.
    // 1 MiB keeps one chunk a gathering, about twenty a second, up to 20 MB/s, above any
    // UART (12 Mbaud gives 60 kB in 50 ms) and most USB devices, while the window appends
    // its hexadecimal text in about 16 ms of its thread.
    static constexpr size_t MAX_CHUNK = 1024 * 1024;

    explicit ReaderThread(QObject *parent = nullptr);
    ~ReaderThread() override;

    void setPort(SerialPort *port);
    void setViewMode(int mode);
    int viewMode() const { return _viewMode.load(); }
    // Whether each chunk's bytes are handed over too (readBytes), for those who read the
    // raw stream.
    void setEmitBytes(bool on) { _emitBytes.store(on); }
    // Whether the bytes of each read are handed over at once too (arrived), for those
    // who answer the device: a chunk is complete only when its gathering has ended.
    void setEmitArrivals(bool on) { _emitArrivals.store(on); }

    // setMaxAhead() and taken() come from WorkerThread: with a limit, the worker reads no
    // further while that many chunks have not been taken, so a window that appends more
    // slowly than a fast device sends holds the device back.

signals:
    // A chunk of the text view, as text.
    void read(const QString &text);
    // A chunk of a hexadecimal view, as its bytes: shown as pairs in the letter case asked.
    void readPairs(const QByteArray &bytes, bool upperCase);
    // A chunk of the text view without a backslash, whose text is its bytes as Latin-1.
    void readLatin1(const QByteArray &bytes);
    // The bytes of the chunk whose text `read` brings next, while setEmitBytes is on.
    void readBytes(const QByteArray &bytes);
    // The bytes of one read, as soon as it is made, while setEmitArrivals is on: all the
    // pieces of a chunk come before it.
    void arrived(const QByteArray &bytes);
    // A chunk of the Terminal view: its bytes alone, for the emulator to read.
    void readTerminal(const QByteArray &bytes);
    void exception(const QString &text);

protected:
    void work() override;
    void interrupt() override;

private:
    std::atomic<int> _viewMode{-1};
    std::atomic<bool> _emitBytes{false};
    std::atomic<bool> _emitArrivals{false};
    SerialPort *_serialport = nullptr;
};
