#include "serial/portsession.h"

#include <QTimer>

#include "serial/capture.h"
#include "serial/loopsendthread.h"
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

    _capture = new Capture(this);
    connect(_reader, &ReaderThread::read, this, &PortSession::received);
    connect(_reader, &ReaderThread::readBytes, _capture, &Capture::appendRaw);
    connect(_capture, &Capture::stateChanged, this,
            [this] { _reader->setEmitBytes(_capture->wantsRaw()); });
    connect(_reader, &ReaderThread::exception, this, &PortSession::onReaderFailure);
    connect(_loop, &LoopSendThread::trigger, this, &PortSession::onLoopTrigger);
    connect(_progressTimer, &QTimer::timeout, this, &PortSession::updateProgress);
}

PortSession::~PortSession()
{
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
    _port.setPort(settings.port);
    _port.setBaudrate(settings.baudrate);
    _port.setBytesize(settings.bytesize);
    _port.setStopbits(settings.stopbits);
    _port.setParity(settings.parity);
    _port.setRtscts(settings.rtscts);
    _port.setXonxoff(settings.xonxoff);
    _port.setTimeout(settings.timeout);
    _port.open();
    // Before the reader: the file of "every port opened" has the first chunk too.
    _capture->portOpened(QString::fromStdString(settings.port));
    _reader->start();
    _writer->start();
}

void PortSession::close()
{
    if (!_port.isOpen())
        return;
    stopLoop();
    // A write the device holds off ends at once; what the port took stays sent.
    _writer->join();
    _reader->join();
    _port.close();
    // The stopped writes report now (a file's "bytes sent" line), not after later events.
    _writer->deliver();
    _capture->portClosed();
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

void PortSession::onReaderFailure(const QString &text)
{
    close();
    emit readFailed(text);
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
