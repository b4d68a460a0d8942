#include "session/capturefilethread.h"

#include <algorithm>
#include <chrono>

#ifndef Q_OS_WIN
#include <csignal>
#include <pthread.h>
#endif

#include "formats/errors.h"
#include "pane/linestore.h"

namespace {

// How long one write waits for a target that takes nothing (a full pipe) before the
// thread looks whether it is to stop: the longest an owner that gives up waits.
constexpr int WRITE_SLICE_MS = 100;
// How often a pipe without a reader is tried again.
constexpr int READER_LOOK_MS = 100;
// How often the path is compared with the file open: a deleted capture is told within
// about this long, and a look costs two stat calls.
constexpr qint64 PATH_CHECK_MS = 1000;

qint64 nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

CaptureFileThread::CaptureFileThread(qint64 maxQueued, QObject *parent)
    : WorkerThread(parent), _maxQueued(maxQueued)
{
}

CaptureFileThread::~CaptureFileThread() { join(); }

void CaptureFileThread::open(const QString &path, CaptureTarget::Open how)
{
    _path = path;
    _how = how;
    _waitingForReader.store(_target.open(path, how) == CaptureTarget::Opened::NoReader);
}

void CaptureFileThread::writeAfter(const CaptureFileThread &earlier) { _earlier = earlier._ended; }

bool CaptureFileThread::write(const QByteArray &bytes) { return enqueue({Piece::Bytes, bytes, {}, {}}); }

bool CaptureFileThread::writeText(const QString &text)
{
    return enqueue({Piece::Text, QByteArray(), text, {}});
}

bool CaptureFileThread::writeReceived(const QVector<ReceivedText> &received)
{
    return enqueue({Piece::Received, QByteArray(), QString(), received});
}

QByteArray CaptureFileThread::Piece::utf8() const
{
    switch (kind) {
    case Text:
        return LineStore::appendedUtf8(text);
    case Received: {
        QByteArray utf8;
        for (const ReceivedText &r : received)
            utf8 += LineStore::receivedUtf8(r);
        return utf8;
    }
    case Bytes:
        break;
    }
    return bytes;
}

bool CaptureFileThread::enqueue(Piece piece)
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_refused)
            return false;
        if (_queued + piece.size() <= _maxQueued) {
            _queued += piece.size();
            _queue.push_back(std::move(piece));
            _wake.notify_one();
            return true;
        }
        _refused = true;
    }
    emit failed(QStringLiteral("Could not write %1: the disk has not taken the last %2 MiB")
                    .arg(_path)
                    .arg(double(_maxQueued) / (1 << 20)));
    return false;
}

void CaptureFileThread::finish()
{
    std::lock_guard<std::mutex> lock(_mutex);
    _finish = true;
    _refused = true;
    _wake.notify_one();
}

void CaptureFileThread::abandon()
{
    std::lock_guard<std::mutex> lock(_mutex);
    _abandon = true;
    _refused = true;
    _wake.notify_one();
}

bool CaptureFileThread::stopping() const { return _abandon || _finish || !alive(); }

void CaptureFileThread::fail(const QString &message)
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _refused = true;
        _queue.clear();
        _queued = 0;
    }
    _target.close();
    emit failed(message);
}

void CaptureFileThread::checkPath()
{
    _checkedAtMs = nowMs();
    if (_target.isOpen() && !_target.stillAtPath())
        fail(QStringLiteral("Could not write %1: the file was deleted or moved").arg(_path));
}

void CaptureFileThread::waitForEarlier()
{
    if (!_earlier)
        return;
    std::unique_lock<std::mutex> lock(_earlier->mutex);
    while (!_earlier->ended) {
        _earlier->changed.wait_for(lock, std::chrono::milliseconds(READER_LOOK_MS));
        std::lock_guard<std::mutex> own(_mutex);
        if (_abandon)
            return;
    }
}

bool CaptureFileThread::openWhenRead()
{
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(_mutex);
            _wake.wait_for(lock, std::chrono::milliseconds(READER_LOOK_MS),
                           [this] { return stopping(); });
            // Nobody has read the pipe: what was queued has nowhere to go.
            if (stopping())
                return false;
        }
        try {
            if (_target.open(_path, CaptureTarget::Open::AppendExisting) ==
                CaptureTarget::Opened::Yes) {
                _waitingForReader.store(false);
                _checkedAtMs = nowMs();
                return true;
            }
        } catch (const FileError &e) {
            fail(failureText(e));
            return false;
        }
    }
}

bool CaptureFileThread::writeAll(const QByteArray &bytes)
{
    // A write cut short (the disk filled up) is tried again for the rest, which then
    // fails with the system's reason.
    for (qint64 done = 0; done < bytes.size();) {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            if (_abandon) {
                _notWritten.fetch_add(bytes.size() - done);
                return false;
            }
        }
        if (!_target.isOpen()) {
            _notWritten.fetch_add(bytes.size() - done);
            return false;
        }
        qint64 n = 0;
        try {
            n = _target.write(bytes.constData() + done, bytes.size() - done, WRITE_SLICE_MS);
        } catch (const FileError &e) {
            fail(QStringLiteral("Could not write %1: %2").arg(_path, failureText(e)));
            return false;
        }
        if (n == 0 && nowMs() - _checkedAtMs >= PATH_CHECK_MS)
            checkPath();
        done += n;
        _written.fetch_add(n);
    }
    return true;
}

void CaptureFileThread::dropTheRest(qint64 unwrittenOfPiece)
{
    qint64 dropped = unwrittenOfPiece;
    std::lock_guard<std::mutex> lock(_mutex);
    for (const Piece &piece : _queue)
        dropped += piece.utf8().size();
    _queue.clear();
    _queued = 0;
    _notWritten.fetch_add(dropped);
}

void CaptureFileThread::work()
{
#ifndef Q_OS_WIN
    // A pipe whose reader has gone answers a write with SIGPIPE, which would end the
    // program: this thread takes the write's EPIPE instead.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
#endif
    _checkedAtMs = nowMs();
    waitForEarlier();
    // Emptied only now: a file ended a moment ago at the same path has written its last.
    if (_how == CaptureTarget::Open::Replace && _target.isOpen()) {
        try {
            _target.truncate();
        } catch (const FileError &e) {
            fail(QStringLiteral("Could not replace %1: %2").arg(_path, failureText(e)));
        }
    }
    if (_waitingForReader.load())
        openWhenRead();
    for (;;) {
        Piece piece;
        {
            std::unique_lock<std::mutex> lock(_mutex);
            // Once stopped (join or finish), what was queued before is still written.
            while (!_abandon && _queue.empty() && !_finish && alive()) {
                // A file that failed has nothing to look at.
                if (!_target.isOpen()) {
                    _wake.wait(lock);
                    continue;
                }
                const qint64 left = _checkedAtMs + PATH_CHECK_MS - nowMs();
                if (left > 0) {
                    _wake.wait_for(lock, std::chrono::milliseconds(left));
                    continue;
                }
                lock.unlock();
                checkPath();
                lock.lock();
            }
            if (_abandon || _queue.empty())
                break;
            piece = std::move(_queue.front());
            _queue.pop_front();
        }
        writeAll(piece.utf8());
        std::lock_guard<std::mutex> lock(_mutex);
        _queued = std::max<qint64>(0, _queued - piece.size());
    }
    dropTheRest(0);
    _target.close();
    {
        std::lock_guard<std::mutex> lock(_ended->mutex);
        _ended->ended = true;
    }
    _ended->changed.notify_all();
    emit closed();
}
