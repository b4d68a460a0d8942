/*
 * Writes a snapshot of the pane's lines to a path on a worker thread. Both ways of writing share
 * one progress callback, which publishes the percentage and reads the cancel flag, the two atomics
 * shared with the owner's thread. Every path through run() emits ended once.
 */
#include "pane/logsave.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

LogSave::LogSave(const LineStore &store, const QString &path, QObject *parent)
    : QThread(parent), _store(store), _path(path)
{
    // ended is emitted on the worker thread; a queued connection can carry Outcome only once it is
    // registered.
    qRegisterMetaType<LogSave::Outcome>();
}

LogSave::~LogSave()
{
    // The flag comes first so that wait() is short; run() uses the members until it returns.
    cancel();
    wait();
}

void LogSave::run()
{
    const LineStore::Progress progress = [this](qint64 done, qint64 total) {
        // Rounds down: 3 of 8 gives 37. A total of zero counts as complete, avoiding a division by
        // zero.
        _percent.store(total > 0 ? int(done * 100 / total) : 100);
        return !_cancel.load();
    };
    const QFileInfo info(_path);
    // Binary mode: line feeds stay single on every platform; UTF-8 without a mark.
    if (info.exists() && !info.isFile()) {
        QFile file(_path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            emit ended(Outcome::Failed, QStringLiteral("%1: %2").arg(_path, file.errorString()));
            return;
        }
        const LineStore::WriteResult result = _store.writeUtf8(&file, progress);
        if (result == LineStore::WriteResult::Stopped)
            emit ended(Outcome::Cancelled, QString());
        else if (result == LineStore::WriteResult::Refused || !file.flush())
            emit ended(Outcome::Failed, QStringLiteral("%1: %2").arg(_path, file.errorString()));
        else
            emit ended(Outcome::Saved, QString());
        return;
    }
    QSaveFile file(_path);
    file.setDirectWriteFallback(true);
    // Unbuffered: the pieces are large already, and a refused write then says why at once.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        emit ended(Outcome::Failed, QStringLiteral("%1: %2").arg(_path, file.errorString()));
        return;
    }
    switch (_store.writeUtf8(&file, progress)) {
    case LineStore::WriteResult::Stopped:
        file.cancelWriting();
        emit ended(Outcome::Cancelled, QString());
        return;
    case LineStore::WriteResult::Refused:
        // Without a commit, QSaveFile's destructor discards the temporary file.
        emit ended(Outcome::Failed, QStringLiteral("%1: %2").arg(_path, file.errorString()));
        return;
    case LineStore::WriteResult::Written:
        break;
    }
    // The target is replaced only here, which can still fail, so Saved waits for it.
    if (!file.commit())
        emit ended(Outcome::Failed, QStringLiteral("%1: %2").arg(_path, file.errorString()));
    else
        emit ended(Outcome::Saved, QString());
}
