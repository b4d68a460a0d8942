#include "session/portsession.h"

#include <QTimer>

#include "formats/netaddress.h"
#include "formats/timestamp.h"
#include "serial/connectthread.h"
#include "session/capture.h"
#include "serial/linewatcherthread.h"
#include "serial/loopsendthread.h"
#include "session/portreopener.h"
#include "session/promptwatch.h"
#include "serial/readerthread.h"

namespace {

// A write that runs longer than this reports its progress.
constexpr qint64 WRITE_PROGRESS_AFTER_MS = 500;
// How often a running write reports: a few times a second.
constexpr int WRITE_PROGRESS_EVERY_MS = 200;

} // namespace

PortSession::PortSession(QObject *parent) : QObject(parent)
{
    _reader = new ReaderThread(this);
    _reader->setPort(&_port);
    _writer = new WriterThread(this);
    _writer->setPort(&_port);
    _loop = new LoopSendThread(this);
    _watcher = new LineWatcherThread(this);
    _watcher->setPort(&_port);
    _lineActions = new LineActionThread(this);
    _lineActions->setPort(&_port);
    _connector = new ConnectThread(this);
    _connector->setPort(&_port);
    QObject::connect(_connector, &ConnectThread::ended, this, &PortSession::onConnectEnded);
    // Called on the reader's thread: the refusals are taken on this one.
    _port.setRefusalNotice([this] {
        QMetaObject::invokeMethod(this, &PortSession::onRefusals, Qt::QueuedConnection);
    });
    _progressTimer = new QTimer(this);
    _progressTimer->setInterval(WRITE_PROGRESS_EVERY_MS);

    _capture = new Capture(this);
    _promptWatch = new PromptWatch(this);
    // One chunk in flight: the worker gathers the next while the window shows it, and the
    // window's thread never has more than one chunk to append before it paints again.
    _reader->setMaxAhead(1);
    connect(_reader, &ReaderThread::readLines, this, [this](const ReceivedLines &lines) {
        emit receivedLines(lines);
        _reader->taken();
    });
    connect(_reader, &ReaderThread::readTerminal, this, [this](const QByteArray &bytes) {
        emit receivedTerminal(bytes);
        _reader->taken();
    });
    connect(_reader, &ReaderThread::readBytes, this, [this](const QByteArray &bytes) {
        if (_capture->wantsRaw())
            _capture->appendRaw(bytes);
        emit receivedBytes(bytes);
    });
    connect(_reader, &ReaderThread::arrived, this, &PortSession::arrived);
    connect(_capture, &Capture::stateChanged, this, &PortSession::updateBytesWanted);
    connect(_reader, &ReaderThread::exception, this, &PortSession::onReaderFailure);
    connect(_loop, &LoopSendThread::trigger, this, &PortSession::onLoopTrigger);
    connect(_progressTimer, &QTimer::timeout, this, &PortSession::updateProgress);
    connect(_watcher, &LineWatcherThread::linesChanged, this, &PortSession::onWatcherLines);
    connect(_watcher, &LineWatcherThread::unavailable, this, &PortSession::onLinesUnavailable);
    // A failure to read the lines of a device that has gone comes with the reader's own
    // failure, which is the one the user hears of; the lines are only unknown from then on.
    connect(_watcher, &LineWatcherThread::exception, this, &PortSession::onLinesUnavailable);
    connect(_lineActions, &LineActionThread::ended, this, &PortSession::onLineActionEnded);
    connect(_lineActions, &LineActionThread::unavailable, this, &PortSession::onLinesUnavailable);

    // The line settings stay the handle's: a change made while waiting is the user's
    // latest word. What the device sent since it returned is its boot output: kept.
    _reopener = new PortReopener(
        [this](const PortSettings &s) {
            _port.setPort(s.port);
            startPort(PendingInput::Keep, true);
            _settings.port = s.port;
        },
        this);
    // A network port comes back when a connection succeeds again, made on the worker.
    _reopener->setConnector([this](const PortSettings &s) {
        _port.setPort(s.port);
        connectPort(PendingInput::Keep, true);
    });
    connect(_reopener, &PortReopener::reopened, this, [this](const QString &device) {
        emit reopened(device);
        emit waitEnded();
    });
    connect(_reopener, &PortReopener::failed, this, [this](const QString &text) {
        _capture->portClosed();
        emit reopenFailed(text);
        emit waitEnded();
    });
}

PortSession::~PortSession()
{
    _reopener->stop();
    _connector->join();
    // The workers are children, deleted after the handle, a member, has gone: they must
    // have ended before.
    _loop->join();
    _writer->join();
    _lineActions->join();
    _watcher->join();
    _reader->join();
}

void PortSession::wantBytes(const QObject *client, bool on)
{
    _bytesClients.removeAll(client);
    if (on)
        _bytesClients.append(client);
    updateBytesWanted();
}

void PortSession::wantArrivals(const QObject *client, bool on)
{
    _arrivalClients.removeAll(client);
    if (on)
        _arrivalClients.append(client);
    updateBytesWanted();
}

void PortSession::updateBytesWanted()
{
    _reader->setEmitBytes(_capture->wantsRaw() || !_bytesClients.isEmpty());
    _reader->setEmitArrivals(!_arrivalClients.isEmpty());
}

void PortSession::open(const PortSettings &settings)
{
    if (_port.isOpen() && !_connecting)
        return;
    // A lost port's connection under way ends with its wait; the user's own goes on.
    stopWaiting();
    if (_connecting)
        return;
    if (isNetworkAddress(settings.port)) {
        // Refused before any attempt: nothing is looked up or connected to.
        std::string error;
        if (!parseNetAddress(settings.port, &error))
            throw SerialValueError(error);
    }
    openHandle(settings);
    if (_reopen && !_connecting)
        _reopener->remember(settings);
}

void PortSession::openHandle(const PortSettings &settings)
{
    _port.setPort(settings.port);
    _port.setBaudrate(settings.baudrate);
    _port.setBytesize(settings.bytesize);
    _port.setStopbits(settings.stopbits);
    _port.setParity(settings.parity);
    _port.setRtscts(settings.rtscts);
    if (_rtscts != settings.rtscts) {
        _rtscts = settings.rtscts;
        emit rtsFlowControlChanged(_rtscts);
    }
    _port.setXonxoff(settings.xonxoff);
    _port.setTimeout(settings.timeout);
    // Given to the closed handle, which sets them as it opens: before the reader starts,
    // and both in one step. Set on the open port, they would go one after the other and
    // could pass a state that resets the board.
    applyLineAtOpen(settings.dtr, &SerialPort::setDtr, &SerialPort::releaseDtr);
    applyLineAtOpen(settings.rtscts ? std::nullopt : settings.rts, &SerialPort::setRts,
                    &SerialPort::releaseRts);
    if (isNetworkAddress(settings.port)) {
        _connectSettings = settings;
        connectPort(PendingInput::Drop, false);
        return;
    }
    startPort();
    _settings = settings;
}

void PortSession::startPort(PendingInput pending, bool returned)
{
    beforeOpen();
    _port.open(pending);
    startWorkers(returned);
}

void PortSession::beforeOpen()
{
    _lines = ModemLines();
    _linesKnown = false;
    _linesGone = false;
}

void PortSession::startWorkers(bool returned)
{
    // Before the reader starts: no byte it times comes before the open.
    _openedAt = steadyNowNs();
    // Before the reader: the file of "every port opened" has the first chunk too.
    _capture->portOpened(QString::fromStdString(_port.port()), returned);
    emit portOpened(returned);
    _reader->start();
    _writer->start();
    _watcher->start();
    _lineActions->start();
}

void PortSession::connectPort(PendingInput pending, bool returned)
{
    if (_connecting)
        return;
    beforeOpen();
    _connecting = true;
    _connectReturned = returned;
    _connector->join();   // a run that has ended on its own
    _connector->start(++_attempt, pending);
    if (!returned)
        emit connecting(QString::fromStdString(_port.port()));
}

void PortSession::onConnectEnded(unsigned attempt, const QString &error)
{
    // An attempt that was ended (close, another port) reports nothing.
    if (!_connecting || attempt != _attempt)
        return;
    _connecting = false;
    _connector->join();
    const bool returned = _connectReturned;
    if (!error.isEmpty()) {
        if (returned)
            _reopener->connectEnded(error);
        else
            emit openFailed(error);
        return;
    }
    startWorkers(returned);
    onRefusals();
    if (returned) {
        _settings.port = _port.port();
        _reopener->connectEnded(QString());
        return;
    }
    _settings = _connectSettings;
    if (_reopen)
        _reopener->remember(_settings);
    emit opened();
}

void PortSession::stopConnecting()
{
    if (!_connecting)
        return;
    _connecting = false;
    // Ends the open at once; one that made it in the meantime is closed again.
    _connector->join();
    if (_port.isOpen())
        _port.close();
}

void PortSession::onRefusals()
{
    if (!_port.isOpen())
        return;
    for (const LineRefusal &r : _port.takeRefusals())
        emit lineSettingRefused(QString::fromLocal8Bit(r.text.c_str()));
}

void PortSession::applyLineAtOpen(const std::optional<bool> &level,
                                  void (SerialPort::*set)(bool), void (SerialPort::*release)())
{
    if (level)
        (_port.*set)(*level);
    else
        (_port.*release)();
}

void PortSession::close()
{
    stopWaiting();
    stopConnecting();
    stopPort(false);
}

void PortSession::stopPort(bool mayReturn)
{
    if (!_port.isOpen())
        return;
    stopLoop();
    // A write the device holds off ends at once; what the port took stays sent.
    _writer->join();
    // A pulse under way puts its line back first.
    _lineActions->join();
    _watcher->join();
    _reader->join();
    _port.close();
    // The stopped writes report now (a file's "bytes sent" line), not after later events.
    _writer->deliver();
    _capture->portClosed(mayReturn);
    emit portClosed();
}

bool PortSession::write(std::string bytes, const WriteRequest &request)
{
    if (!isOpen())
        return false;
    const bool prompted = request.pace.kind == Pace::Kind::Prompt;
    if (prompted)
        _promptWatch->writeQueued(request.pace.prompt);
    _writer->enqueue(std::move(bytes), request.tag,
                     [this, follow = request.done, prompted](const WriterThread::Result &result) {
                         if (prompted)
                             _promptWatch->writeEnded();
                         if (result.written > 0)
                             emit sent(result.endedAt);
                         if (follow)
                             follow(result);
                         updateProgress();
                     },
                     request.begin, request.pace);
    if (!_progressTimer->isActive())
        _progressTimer->start();
    return true;
}

void PortSession::startLoop(double seconds)
{
    _loop->start(seconds);
    _looping = true;
}

void PortSession::stopLoop()
{
    _loop->join();
    _looping = false;
    // What the port took stays sent; the rest of the loop's write is dropped.
    _writer->cancel(WRITE_LOOP);
}

void PortSession::onLoopTrigger()
{
    _loop->taken();
    // A tick still queued when the loop stopped sends nothing, and a tick that finds the
    // previous send still being written is skipped: sends never pile up behind a device
    // that takes them slowly.
    if (_looping && !_writer->pending(WRITE_LOOP))
        emit loopTick();
}

void PortSession::setReopen(bool on)
{
    if (on == _reopen)
        return;
    _reopen = on;
    if (!on)
        stopWaiting();
    else if (_port.isOpen())
        _reopener->remember(_settings);
}

bool PortSession::isWaiting() const { return _reopener->isWaiting(); }

void PortSession::stopWaiting()
{
    if (!_reopener->isWaiting())
        return;
    _reopener->stop();
    // A lost network port's attempt under way ends with the wait.
    stopConnecting();
    // The port will not return: the capture of its open ends.
    _capture->portClosed();
    emit waitEnded();
}

void PortSession::onReaderFailure(const QString &text)
{
    // With reopening on, a capture of this open goes on in its file when the port returns.
    stopPort(_reopen);
    emit readFailed(text);
    // The owner has shown the loss first; the port may have been opened from there.
    if (_port.isOpen())
        return;
    if (_reopen) {
        _reopener->start();
        emit waiting(_reopener->port());
    } else {
        _capture->portClosed();
    }
}

void PortSession::updateProgress()
{
    const WriterThread::Progress p = _writer->progress();
    if (p.running && p.elapsedMs >= WRITE_PROGRESS_AFTER_MS) {
        emit writeProgress(p.written, p.size);
        _progressShown = true;
    } else if (_progressShown) {
        _progressShown = false;
        emit writeProgressEnded();
    }
    if (!_writer->pending())
        _progressTimer->stop();
}

void PortSession::setDtr(bool on) { setLine(on, &SerialPort::setDtr, &ModemLines::dtr); }

void PortSession::setRts(bool on) { setLine(on, &SerialPort::setRts, &ModemLines::rts); }

void PortSession::setLine(bool on, void (SerialPort::*set)(bool), bool ModemLines::*shown)
{
    try {
        (_port.*set)(on);
        _lines.*shown = on;
        emit linesChanged(_lines);
    } catch (const SerialLinesUnavailable &e) {
        onLinesUnavailable(QString::fromLocal8Bit(e.what()));
    }
}

void PortSession::setRtscts(bool on)
{
    // The lines follow the choice even when the open port refuses it.
    _rtscts = on;
    try {
        _port.setRtscts(on);
    } catch (...) {
        emit rtsFlowControlChanged(on);
        throw;
    }
    emit rtsFlowControlChanged(on);
}

bool PortSession::pulse(LineAction line, std::chrono::milliseconds length)
{
    if (!isOpen() || line == LineAction::Break ||
        (line == LineAction::PulseRts && _rtscts))
        return false;
    _lineActions->enqueue(line, length);
    return true;
}

bool PortSession::sendBreak(std::chrono::milliseconds length)
{
    if (!isOpen())
        return false;
    _lineActions->enqueue(LineAction::Break, length);
    return true;
}

void PortSession::onWatcherLines(const ModemLines &lines)
{
    // A report still queued when the port closed tells nothing of the next open.
    if (!_port.isOpen() || !_watcher->alive())
        return;
    _lines = lines;
    _linesKnown = true;
    emit linesChanged(_lines);
}

void PortSession::onLinesUnavailable(const QString &text)
{
    if (!_port.isOpen() || _linesGone)
        return;
    _linesGone = true;
    emit linesUnavailable(text);
}

void PortSession::onLineActionEnded(LineAction action, qint64 ms, const QString &error)
{
    if (error.isEmpty() && action != LineAction::Break && _port.isOpen()) {
        // The line is back at its level; the handle knows it.
        _lines.dtr = _port.dtr();
        _lines.rts = _port.rts();
        emit linesChanged(_lines);
    }
    emit lineActionEnded(action, ms, error);
}
