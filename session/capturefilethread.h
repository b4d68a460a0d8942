#pragma once
// One capture file and the thread that writes it. Pieces are queued from the GUI thread
// and written in order, each with one unbuffered write as soon as the thread takes it, so
// the program never keeps what it has been handed longer than that write takes: a crash
// or a kill loses nothing the operating system was not already given. A slow or hung
// disk holds up this thread only.
//
// The file is opened for appending on the caller's thread, so that a file that cannot be
// created is reported at once, and closed by the thread once join() has let it write
// everything queued before.

#include <atomic>
#include <deque>

#include <QByteArray>
#include <QFile>
#include <QString>

#include "serial/workerthread.h"

class CaptureFileThread : public WorkerThread {
    Q_OBJECT
public:
    // What may wait for the disk. A capture that falls further behind is refused more:
    // rather than hold ever more memory, or leave a gap in the file, it ends, and the file
    // keeps everything before the refused piece.
    static constexpr qint64 MAX_QUEUED = qint64(64) << 20;

    explicit CaptureFileThread(qint64 maxQueued = MAX_QUEUED, QObject *parent = nullptr);
    ~CaptureFileThread() override;

    // Opens `path` for appending, creating it when it does not exist. Throws FileError
    // "Could not open <path>: <reason>".
    void open(const QString &path);
    QString path() const { return _path; }

    // Queue bytes as they are, or pane text (LineStore::appendedUtf8 turns it into the
    // bytes a saved log holds, on this file's thread). False, with nothing queued, after a
    // failure or when the queue is full; `failed` tells why once.
    bool write(const QByteArray &bytes);
    bool writeText(const QString &text);

    // Lets the thread end once it has written everything queued, without waiting for it.
    // join() (and the destructor) wait.
    void finish();

    // Bytes the file has taken so far; may be read from any thread.
    qint64 written() const { return _written.load(); }

signals:
    // Writing failed or fell too far behind: "Could not write <path>: <reason>". Nothing
    // more is written.
    void failed(const QString &message);
    // Everything queued is written and the file is closed; the thread is about to end.
    void closed();

protected:
    void work() override;

private:
    struct Piece {
        QByteArray bytes;
        QString text;   // used when not null
        qint64 size() const { return text.isNull() ? bytes.size() : qint64(text.size()) * 2; }
    };
    bool enqueue(Piece piece);
    void fail(const QString &reason);

    const qint64 _maxQueued;
    QString _path;
    QFile _file;
    std::deque<Piece> _queue;   // guarded by _mutex
    qint64 _queued = 0;         // guarded by _mutex: the sizes of the pieces not yet written
    bool _refused = false;      // guarded by _mutex: failed or full; nothing more is taken
    bool _finish = false;       // guarded by _mutex: end once the queue is empty
    std::atomic<qint64> _written{0};
};
