#include "session/capturefilethread.h"

#include <algorithm>

#include "formats/errors.h"
#include "pane/linestore.h"

CaptureFileThread::CaptureFileThread(qint64 maxQueued, QObject *parent)
    : WorkerThread(parent), _maxQueued(maxQueued)
{
}

CaptureFileThread::~CaptureFileThread() { join(); }

void CaptureFileThread::open(const QString &path)
{
    _path = path;
    _file.setFileName(path);
    // Unbuffered: each write goes straight to the system, nothing waits in Qt's buffer.
    if (!_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        throw FileError(QStringLiteral("Could not open %1: %2").arg(path, _file.errorString()));
}

bool CaptureFileThread::write(const QByteArray &bytes) { return enqueue({bytes, QString()}); }

bool CaptureFileThread::writeText(const QString &text)
{
    return enqueue({QByteArray(), text.isNull() ? QStringLiteral("") : text});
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

void CaptureFileThread::fail(const QString &reason)
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _refused = true;
        _queue.clear();
        _queued = 0;
    }
    emit failed(QStringLiteral("Could not write %1: %2").arg(_path, reason));
}

void CaptureFileThread::work()
{
    bool ok = true;
    for (;;) {
        Piece piece;
        {
            std::unique_lock<std::mutex> lock(_mutex);
            _wake.wait(lock, [this] { return !_queue.empty() || !alive() || _finish; });
            // Once stopped, what was queued before is still written.
            if (_queue.empty())
                break;
            piece = std::move(_queue.front());
            _queue.pop_front();
        }
        const QByteArray bytes =
            piece.text.isNull() ? piece.bytes : LineStore::appendedUtf8(piece.text);
        // A write cut short (the disk filled up) is tried again for the rest, which
        // then fails with the system's reason.
        for (qint64 done = 0; ok && done < bytes.size();) {
            const qint64 n = _file.write(bytes.constData() + done, bytes.size() - done);
            if (n <= 0) {
                ok = false;
                fail(_file.errorString());
                break;
            }
            done += n;
            _written.fetch_add(n);
        }
        std::lock_guard<std::mutex> lock(_mutex);
        _queued = std::max<qint64>(0, _queued - piece.size());
    }
    _file.close();
    emit closed();
}
