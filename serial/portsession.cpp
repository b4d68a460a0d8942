#include "serial/portsession.h"

#include <QTimer>

#include "serial/loopsendthread.h"
#include "serial/portreopener.h"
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
    _progressTimer = new QTimer(this);
    _progressTimer->setInterval(WRITE_PROGRESS_EVERY_MS);

    connect(_reader, &ReaderThread::read, this, &PortSession::received);
    connect(_reader, &ReaderThread::exception, this, &PortSession::onReaderFailure);
    connect(_loop, &LoopSendThread::trigger, this, &PortSession::onLoopTrigger);
    connect(_progressTimer, &QTimer::timeout, this, &PortSession::updateProgress);

    // The line settings stay the handle's: a change made while waiting is the user's
    // latest word. What the device sent since it returned is its boot output: kept.
    _reopener = new PortReopener(
        [this](const PortSettings &s) {
            _port.setPort(s.port);
            startPort(PendingInput::Keep);
            _settings.port = s.port;
        },
        this);
    connect(_reopener, &PortReopener::reopened, this, [this](const QString &device) {
        emit reopened(device);
        emit waitEnded();
    });
    connect(_reopener, &PortReopener::failed, this, [this](const QString &text) {
        emit reopenFailed(text);
        emit waitEnded();
    });
}

PortSession::~PortSession()
{
    _reopener->stop();
    // The workers are children, deleted after the handle, a member, has gone: they must
    // have ended before.
    _loop->join();
    _writer->join();
    _reader->join();
}

void PortSession::open(const PortSettings &settings)
{
    if (_port.isOpen())
        return;
    stopWaiting();
    openHandle(settings);
    if (_reopen)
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
    _port.setXonxoff(settings.xonxoff);
    _port.setTimeout(settings.timeout);
    startPort();
    _settings = settings;
}

void PortSession::startPort(PendingInput pending)
{
    _port.open(pending);
    _reader->start();
    _writer->start();
}

void PortSession::close()
{
    stopWaiting();
    if (!_port.isOpen())
        return;
    stopLoop();
    // A write the device holds off ends at once; what the port took stays sent.
    _writer->join();
    _reader->join();
    _port.close();
    // The stopped writes report now (a file's "bytes sent" line), not after later events.
    _writer->deliver();
}

bool PortSession::write(std::string bytes, const WriteRequest &request)
{
    if (!_port.isOpen())
        return false;
    _writer->enqueue(std::move(bytes), request.tag,
                     [this, follow = request.done](const WriterThread::Result &result) {
                         if (follow)
                             follow(result);
                         updateProgress();
                     },
                     request.begin);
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
    _loop->tickTaken();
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
    emit waitEnded();
}

void PortSession::onReaderFailure(const QString &text)
{
    close();
    emit readFailed(text);
    // The owner has shown the loss first; the port may have been opened from there.
    if (_reopen && !_port.isOpen()) {
        _reopener->start();
        emit waiting(_reopener->port());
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
