#pragma once
// The open port and its workers, without a widget: it owns the port handle, the receive
// worker, the writer, the loop-send ticker, the modem-line watcher and the worker that
// pulses lines and sends breaks, and keeps the port's rules. It closes in one order
// (loop, writer, line actions, line watcher, reader, handle), reports what became of stopped writes at
// once, lets the loop tick only when the loop's previous write is done, and ends itself
// once when the device goes away. The window reads its widgets, calls the session and
// shows what the session reports.
//
// Threads: everything here is for the thread that owns the session (the GUI thread);
// the workers hand their results to it through queued signals.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <QList>
#include <QObject>

#include "serial/lineactionthread.h"
#include "serial/pace.h"
#include "serial/readerthread.h"
#include "serial/portsettings.h"
#include "serial/serialport.h"
#include "serial/writerthread.h"

class Capture;
class ConnectThread;
class LineWatcherThread;
class LoopSendThread;
class PortReopener;
class PromptWatch;
class QTimer;

// Whose write it is, so that stopping a loop send (or a paste) stops its writes only.
enum WriteTag : int { WRITE_ONCE = 0, WRITE_LOOP = 1, WRITE_PASTE = 2 };

// Goes with bytes to the port's writer: whose they are, what to do on the owner's thread
// when their write is first in line, and what follows once it has ended.
struct WriteRequest {
    int tag = WRITE_ONCE;
    std::function<void()> begin;
    WriterThread::Done done;
    // At the device's pace, or (the rule) all at once.
    Pace pace;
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
    // The capture to a file: it takes the received bytes from the reader, and begins and
    // ends the files of "every port opened" as the port opens and closes.
    Capture *capture() const { return _capture; }

    // Open with its workers running: a network port's handle opens on the connecting
    // worker a moment before.
    bool isOpen() const { return _port.isOpen() && !_connecting; }
    // When the port was last opened (or opened again), on the steady clock of
    // steadyNowNs() (formats/timestamp); 0 before the first open.
    qint64 openedAt() const { return _openedAt; }

    // Every received chunk's bytes as they came (receivedBytes), for whoever reads the raw
    // stream beside the pane: a raw capture, the plot, the automatic responses. The reader
    // hands them over only while someone wants them; `client` names who, so that each one
    // turns its own wish on and off.
    void wantBytes(const QObject *client, bool on);
    // The same for the bytes of each read as soon as it is made (arrived), before the
    // chunk they belong to has been gathered: for answering the device without the
    // gathering's delay.
    void wantArrivals(const QObject *client, bool on);
    // Applies the settings in order and opens the port, then starts the reader and the
    // writer. Throws the handle's failure (SerialError, SerialValueError) with the port
    // left closed. Does nothing when the port is open. Ends a wait for a lost port first.
    // A network port (an rfc2217:// or tcp:// address) connects on a worker instead:
    // open() throws only for a malformed address, returns with isConnecting() true, and
    // opened or openFailed tells the outcome, within the handle's 5 s.
    void open(const PortSettings &settings);
    bool isConnecting() const { return _connecting; }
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
    // follow-up to come, when the port is closed. A write paced by the prompt watches the
    // received bytes for it while it is queued.
    bool write(std::string bytes, const WriteRequest &request = {});

    // Ticks every `seconds` from now on, the first one at once, unless it ticks already.
    void startLoop(double seconds);
    // Stops the ticks and the loop's writes (what the port took stays sent); other writes
    // go on.
    void stopLoop();
    bool isLooping() const { return _looping; }

    // RTS/CTS flow control, at once also while open. The driver owns RTS under it: RTS can
    // then be neither set nor pulsed, and rtsFlowControlChanged tells who owns it.
    void setRtscts(bool on);
    bool rtsFlowControl() const { return _rtscts; }

    // ---- control lines, while the port is open
    // The lines as last seen: the watcher's report with the outputs as since set.
    ModemLines lines() const { return _lines; }
    // Whether the lines are known (the watcher has reported) and the port has them.
    bool linesKnown() const { return _linesKnown; }
    bool linesAvailable() const { return !_linesGone; }
    // Sets the line at once; throws the handle's failure. A port without lines is
    // reported through linesUnavailable, once, and not thrown.
    void setDtr(bool on);
    void setRts(bool on);
    // Inverts the line for `length`, then gives it its level back; sends a break of
    // `length`. Both on a worker, in the order asked; lineActionEnded tells the outcome.
    // False, with nothing queued, when the port is closed, and for RTS under RTS/CTS.
    bool pulse(LineAction line, std::chrono::milliseconds length);
    bool sendBreak(std::chrono::milliseconds length);

signals:
    // The port has opened, before its first chunk, whoever opened it: by the user's open
    // (what the device sent before is dropped, so the first bytes may be the end of a
    // line), or `returned` after the device came back (its output from its start is
    // kept). Or it has closed.
    void portOpened(bool returned);
    void portClosed();
    // The bytes of a received chunk, while someone wants them (wantBytes); each comes
    // before the pieces of lines it is in.
    void receivedBytes(const QByteArray &bytes);
    // The bytes of each read, while someone wants them (wantArrivals); a chunk's come
    // before its receivedBytes.
    void arrived(const QByteArray &bytes);
    // A received chunk of the Terminal view, as its bytes.
    void receivedTerminal(const QByteArray &bytes);
    // Pieces of received lines, as the reader cut them and made them for their view.
    void receivedLines(const ReceivedLines &lines);
    // A write has ended after the port took bytes of it; `at` is when it took the last,
    // on the steady clock of steadyNowNs() (formats/timestamp).
    void sent(qint64 at);
    // The reader failed (the device went away): the session has closed itself already.
    void readFailed(const QString &text);
    // Time to send the loop's payload: not while the loop's previous write is pending,
    // and never once the loop has stopped.
    void loopTick();
    // A write that has run for a while, a few times a second: how far it has got.
    void writeProgress(qint64 written, qint64 size);
    // No write runs for a while any more, after writeProgress was reported.
    void writeProgressEnded();
    // The modem lines have changed (or are first known after open), while the port is open.
    void linesChanged(const ModemLines &lines);
    // The port cannot report or set its lines (or reading them failed): at most once per
    // open. A device that has gone is the reader's to report (readFailed).
    void linesUnavailable(const QString &text);
    // A pulse or a break has ended; `error` is empty when it went as asked.
    void lineActionEnded(LineAction action, qint64 ms, const QString &error);
    // RTS/CTS flow control was turned on or off (even when the open port refused it).
    void rtsFlowControlChanged(bool on);
    // After readFailed, with reopening on: the session waits for `port` to return.
    void waiting(const QString &port);
    // The lost port is open again, on `device`: its old name or the adapter's new one.
    void reopened(const QString &device);
    // The lost port came back but refused the open for a while (`text`, the handle's
    // failure); the wait has ended.
    void reopenFailed(const QString &text);
    // The wait has ended, for whatever reason; after reopened or reopenFailed too.
    void waitEnded();
    // A network port: the connection asked for by open() has begun, has been made (the
    // port is open, its workers run) or has failed (`text`, the handle's failure).
    void connecting(const QString &port);
    void opened();
    void openFailed(const QString &text);
    // A network port's server kept another value than the one asked for; the handle has
    // the server's value already (`text` says which).
    void lineSettingRefused(const QString &text);

private:
    void onLoopTrigger();
    void onReaderFailure(const QString &text);
    void updateProgress();
    void onWatcherLines(const ModemLines &lines);
    void onLinesUnavailable(const QString &text);
    void onLineActionEnded(LineAction action, qint64 ms, const QString &error);
    void applyLineAtOpen(const std::optional<bool> &level, void (SerialPort::*set)(bool),
                         void (SerialPort::*release)());
    void setLine(bool on, void (SerialPort::*set)(bool), bool ModemLines::*shown);
    void openHandle(const PortSettings &settings);
    // Opens the handle as set, then starts the reader, the writer and the line workers.
    // `returned`: a lost port opened again, not an open of the user's.
    void startPort(PendingInput pending = PendingInput::Drop, bool returned = false);
    // The halves of startPort around the handle's open, for a network port whose open
    // runs on the connecting worker.
    void beforeOpen();
    void startWorkers(bool returned);
    void connectPort(PendingInput pending, bool returned);
    void onConnectEnded(unsigned attempt, const QString &error);
    void stopConnecting();
    void onRefusals();
    // Stops the workers and closes the handle; `mayReturn` keeps the capture's file of
    // this open for the port's return.
    void stopPort(bool mayReturn);
    void updateBytesWanted();

    SerialPort _port;
    ReaderThread *_reader = nullptr;
    WriterThread *_writer = nullptr;
    LoopSendThread *_loop = nullptr;
    LineWatcherThread *_watcher = nullptr;
    LineActionThread *_lineActions = nullptr;
    ConnectThread *_connector = nullptr;
    bool _connecting = false;
    bool _connectReturned = false;   // the connection is a lost port's return
    unsigned _attempt = 0;
    PortSettings _connectSettings;
    Capture *_capture = nullptr;
    QTimer *_progressTimer = nullptr;
    ModemLines _lines;
    bool _linesKnown = false;
    bool _linesGone = false;   // reported unavailable during this open
    bool _progressShown = false;
    bool _looping = false;
    PortSettings _settings;   // of the last open
    PortReopener *_reopener = nullptr;
    bool _reopen = false;
    bool _rtscts = false;   // as last asked for, whether or not the open port took it
    qint64 _openedAt = 0;
    QList<const QObject *> _bytesClients;
    QList<const QObject *> _arrivalClients;
    PromptWatch *_promptWatch = nullptr;
};
