#pragma once
// The open port and its workers, without a widget: it owns the port handle, the receive
// worker, the writer and the loop-send ticker, and keeps the port's rules. It closes in
// one order (loop, writer, reader, handle), reports what became of stopped writes at
// once, lets the loop tick only when the loop's previous write is done, and ends itself
// once when the device goes away. The window reads its widgets, calls the session and
// shows what the session reports.
//
// Threads: everything here is for the thread that owns the session (the GUI thread);
// the workers hand their results to it through queued signals.

#include <functional>
#include <string>

#include <QObject>

#include "serial/serialport.h"
#include "serial/writerthread.h"

class LoopSendThread;
class PortReopener;
class QTimer;
class ReaderThread;

// Whose write it is, so that stopping a loop send stops its writes only.
enum WriteTag : int { WRITE_ONCE = 0, WRITE_LOOP = 1 };

// Goes with bytes to the port's writer: whose they are, what to do on the owner's thread
// when their write is first in line, and what follows once it has ended.
struct WriteRequest {
    int tag = WRITE_ONCE;
    std::function<void()> begin;
    WriterThread::Done done;
};

// Everything the handle is opened with.
struct PortSettings {
    std::string port;
    std::string baudrate;   // as typed: the handle refuses what is not a whole number
    int bytesize = 8;
    char parity = 'N';
    StopBits stopbits = StopBits::One;
    bool rtscts = false;
    bool xonxoff = false;
    double timeout = 0.5;
};

class PortSession : public QObject {
    Q_OBJECT
public:
    explicit PortSession(QObject *parent = nullptr);
    // Stops the workers before the handle goes; follow-ups of writes still queued do not
    // run any more.
    ~PortSession() override;

    // The handle: its settings may change at any time, also while open, and the open
    // port takes them at once.
    SerialPort &port() { return _port; }
    const SerialPort &port() const { return _port; }
    ReaderThread *reader() const { return _reader; }
    WriterThread *writer() const { return _writer; }
    LoopSendThread *loop() const { return _loop; }

    bool isOpen() const { return _port.isOpen(); }
    // Applies the settings in order and opens the port, then starts the reader and the
    // writer. Throws the handle's failure (SerialError, SerialValueError) with the port
    // left closed. Does nothing when the port is open. Ends a wait for a lost port first.
    void open(const PortSettings &settings);
    // Stops the loop, the writer (a write the device holds off ends at once; what it took
    // stays sent) and the reader, closes the handle and runs the stopped writes'
    // follow-ups at once. Ends a wait for a lost port. Does nothing more when the port is
    // closed.
    void close();

    // On: when the device goes away, the session waits for it after readFailed and opens
    // it again with the same settings (see PortReopener). Off ends a wait at once.
    void setReopen(bool on);
    bool reopens() const { return _reopen; }
    bool isWaiting() const;
    // Ends a wait for a lost port; nothing is reopened.
    void stopWaiting();
    PortReopener *reopener() const { return _reopener; }

    // Queues bytes behind every earlier write; false, with nothing queued and no
    // follow-up to come, when the port is closed.
    bool write(std::string bytes, const WriteRequest &request = {});

    // Ticks every `seconds` from now on, the first one at once, unless it ticks already.
    void startLoop(double seconds);
    // Stops the ticks and the loop's writes (what the port took stays sent); other writes
    // go on.
    void stopLoop();
    bool isLooping() const { return _looping; }

signals:
    // A received chunk, formatted for the reader's view mode.
    void received(const QString &text);
    // The reader failed (the device went away): the session has closed itself already.
    void readFailed(const QString &text);
    // Time to send the loop's payload: not while the loop's previous write is pending,
    // and never once the loop has stopped.
    void loopTick();
    // A write that has run for a while, a few times a second: how far it has got.
    void writeProgress(qint64 written, qint64 size);
    // No write runs for a while any more, after writeProgress was reported.
    void writeProgressEnded();
    // After readFailed, with reopening on: the session waits for `port` to return.
    void waiting(const QString &port);
    // The lost port is open again, on `device`: its old name or the adapter's new one.
    void reopened(const QString &device);
    // The lost port came back but refused the open for a while (`text`, the handle's
    // failure); the wait has ended.
    void reopenFailed(const QString &text);
    // The wait has ended, for whatever reason; after reopened or reopenFailed too.
    void waitEnded();

private:
    void onLoopTrigger();
    void onReaderFailure(const QString &text);
    void updateProgress();
    void openHandle(const PortSettings &settings);
    // Opens the handle as set, then starts the reader and the writer.
    void startPort(PendingInput pending = PendingInput::Drop);

    SerialPort _port;
    ReaderThread *_reader = nullptr;
    WriterThread *_writer = nullptr;
    LoopSendThread *_loop = nullptr;
    QTimer *_progressTimer = nullptr;
    bool _progressShown = false;
    bool _looping = false;
    PortSettings _settings;   // of the last open
    PortReopener *_reopener = nullptr;
    bool _reopen = false;
};
