#pragma once
// Save Log beside the window's thread. The text saved is the pane's as it was when the
// save began: a copy of the line store, which shares the lines' bytes with the pane until
// the pane changes them, so later appends and edits do not reach the file. It is written
// to a file beside the target that takes the target's place only once it is whole, so a
// failure or a cancel leaves a file that was there as it was. (A target that is no
// regular file, a device or a pipe, is written directly; so is a file in a folder where
// no other file can be made.)
//
// Threads: made, started and cancelled from the owner's thread; the writing is its own.

#include <atomic>

#include <QMetaType>
#include <QString>
#include <QThread>

#include "pane/linestore.h"

class LogSave : public QThread {
    Q_OBJECT
public:
    enum class Outcome { Saved, Failed, Cancelled };

    LogSave(const LineStore &store, const QString &path, QObject *parent = nullptr);
    // Cancels a save that runs and waits for it: at most the write of one piece.
    ~LogSave() override;

    QString path() const { return _path; }
    // How much is written, from 0 to 100; from any thread.
    int percent() const { return _percent.load(); }
    // Stops the save after the piece being written; the target stays as it was.
    void cancel() { _cancel.store(true); }

signals:
    // `error` is "<path>: <reason>" when the save failed.
    void ended(LogSave::Outcome outcome, const QString &error);

protected:
    void run() override;

private:
    const LineStore _store;
    const QString _path;
    std::atomic<int> _percent{0};
    std::atomic<bool> _cancel{false};
};

Q_DECLARE_METATYPE(LogSave::Outcome)
