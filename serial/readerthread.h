#pragma once
// The receive worker: blocks on the port until a burst begins, gathers it for 50 ms, cuts
// it into lines as the new-line mode says (formats/lineframer) and hands the pieces of
// lines to the GUI thread, with the text view's text made for them (formats/textviewstage).
// In Each Burst, the described mode, a burst is one piece and one line.

#include <atomic>
#include <cstddef>
#include <mutex>

#include <QMetaType>
#include <QVector>

#include "formats/lineframer.h"
#include "formats/textencoding.h"
#include "serial/workerthread.h"

// What the worker hands over at a time: pieces of lines in the order they came, made for
// the view mode they were taken in.
struct ReceivedLines {
    int viewMode = 0;
    QVector<LinePiece> pieces;
};
Q_DECLARE_METATYPE(ReceivedLines)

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
    // Where lines end, for the bytes read from the worker's next turn on; the line open
    // then ends there. From any thread, at any time.
    void setNewLineMode(const NewLineMode &mode);
    NewLineMode newLineMode() const;
    // How the text view reads received text (formats/textviewstage): from the pieces the
    // worker makes next on, with a decoder begun anew. From any thread, at any time.
    void setTextDecoding(TextEncoding encoding, bool colourCodes);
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
    // Pieces of received lines. A piece that ends a line may come long after the piece
    // that began it; what waits is handed over when the worker stops.
    void readLines(const ReceivedLines &lines);
    // The bytes of a burst as they came, before the pieces they are in, while
    // setEmitBytes is on.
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
    mutable std::mutex _modeMutex;
    NewLineMode _newLineMode;          // under _modeMutex
    std::atomic<int> _modeChanges{0};  // counts setNewLineMode, so the worker sees a change
    TextEncoding _textEncoding = TextEncoding::Latin1;   // under _modeMutex
    bool _colourCodes = false;                           // under _modeMutex
    std::atomic<int> _decodingChanges{0};   // counts setTextDecoding, as _modeChanges
};
