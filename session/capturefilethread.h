#pragma once
// One capture file and the thread that writes it. Pieces are queued from the GUI thread
// and written in order, each with one unbuffered write as soon as the thread takes it, so
// the program never keeps what it has been handed longer than that write takes: a crash
// or a kill loses nothing the operating system was not already given. A target that
// blocks (a slow or hung disk, a pipe whose reader does not read) holds up this thread
// only, and the owner can give up on it (abandon) without waiting for the target.
//
// The file is opened on the caller's thread, so that a file that cannot be created is
// reported at once; a named pipe that no program reads yet is opened by the thread once
// one does. About once a second the thread checks that the path still names the file it
// writes: a file deleted or moved away ends the capture, rather than go on into nothing.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include <QByteArray>
#include <QString>

#include "pane/linestore.h"
#include "serial/workerthread.h"
#include "session/capturetarget.h"

class CaptureFileThread : public WorkerThread {
    Q_OBJECT
public:
    // What may wait for the disk. A capture that falls further behind is refused more:
    // rather than hold ever more memory, or leave a gap in the file, it ends, and the file
    // keeps everything before the refused piece.
    static constexpr qint64 MAX_QUEUED = qint64(64) << 20;

    explicit CaptureFileThread(qint64 maxQueued = MAX_QUEUED, QObject *parent = nullptr);
    // Joins: delete only a thread that has not started, has ended (closed) or was
    // abandoned, so that the caller never waits for the target.
    ~CaptureFileThread() override;

    // Opens `path`, as CaptureTarget::open does; a file to Replace is emptied by the
    // thread, after an earlier file of the same path has ended. Throws FileError "Could
    // not open <path>: <reason>", and CaptureTarget::Exists for a new name that is taken.
    void open(const QString &path, CaptureTarget::Open how = CaptureTarget::Open::Append);
    QString path() const { return _path; }
    // A named pipe without a reader: nothing is written until a program opens it to read.
    bool waitingForReader() const { return _waitingForReader.load(); }

    // Writes nothing before `earlier`, a file that may still be writing to the same path,
    // has ended: its bytes come first.
    void writeAfter(const CaptureFileThread &earlier);

    // Queue bytes as they are, or pane text (LineStore::appendedUtf8 turns it into the
    // bytes a saved log holds, on this file's thread). False, with nothing queued, after a
    // failure or when the queue is full; `failed` tells why once.
    bool write(const QByteArray &bytes);
    bool writeText(const QString &text);
    // Received lines or parts: LineStore::receivedUtf8 makes their bytes on this file's
    // thread.
    bool writeReceived(const QVector<ReceivedText> &received);

    // Lets the thread end once it has written everything queued, without waiting for it.
    // join() (and the destructor) wait.
    void finish();
    // Lets the thread end soon without writing the rest: it waits no more for the target
    // than one short look. notWritten() tells the bytes it dropped once it has ended.
    void abandon();
    qint64 notWritten() const { return _notWritten.load(); }

    // Bytes the file has taken so far; may be read from any thread.
    qint64 written() const { return _written.load(); }

signals:
    // Writing failed or fell too far behind: "Could not write <path>: <reason>". Nothing
    // more is written.
    void failed(const QString &message);
    // Everything queued is written (or abandoned) and the file is closed; the thread is
    // about to end.
    void closed();

protected:
    void work() override;

private:
    struct Piece {
        enum Kind { Bytes, Text, Received } kind = Bytes;
        QByteArray bytes;   // Bytes
        QString text;       // Text
        QVector<ReceivedText> received;
        qint64 size() const
        {
            if (kind == Bytes)
                return bytes.size();
            if (kind == Text)
                return qint64(text.size()) * 2;
            // About what its text takes: a dump writes some five characters a byte.
            qint64 n = 0;
            for (const ReceivedText &r : received)
                n += 5 * qint64(r.bytes.size()) + 2 * qint64(r.text.size() + r.stamp.size());
            return n;
        }
        QByteArray utf8() const;
    };
    // Set once the thread has closed the file; a later file of the same path waits for it.
    struct Ended {
        std::mutex mutex;
        std::condition_variable changed;
        bool ended = false;
    };
    bool enqueue(Piece piece);
    void fail(const QString &reason);
    bool stopping() const;          // under _mutex
    void waitForEarlier();
    bool openWhenRead();            // false when stopped first
    bool writeAll(const QByteArray &bytes);
    void checkPath();
    void dropTheRest(qint64 unwrittenOfPiece);

    const qint64 _maxQueued;
    QString _path;
    CaptureTarget::Open _how = CaptureTarget::Open::Append;
    CaptureTarget _target;
    std::shared_ptr<Ended> _ended = std::make_shared<Ended>();
    std::shared_ptr<Ended> _earlier;
    std::deque<Piece> _queue;   // guarded by _mutex
    qint64 _queued = 0;         // guarded by _mutex: the sizes of the pieces not yet written
    bool _refused = false;      // guarded by _mutex: failed or full; nothing more is taken
    bool _finish = false;       // guarded by _mutex: end once the queue is empty
    bool _abandon = false;      // guarded by _mutex: end now, the rest unwritten
    std::atomic<bool> _waitingForReader{false};
    std::atomic<qint64> _written{0};
    std::atomic<qint64> _notWritten{0};
    qint64 _checkedAtMs = 0;    // the thread's: when the path was last checked
};
