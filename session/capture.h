#pragma once
// Capture to a file while receiving: either the pane's text as a saved log would hold it,
// or the bytes as they came from the port. One capture runs at a time. It goes on across
// closes and reopens of the port and across clearing the pane; it ends when it is
// stopped, when writing fails, or with the program (the file is then complete).
//
// "Every port opened": each open of the port starts a file of its own in a chosen
// folder, named from the port and the local time, and ends it when the port closes. A
// capture the user started is not replaced by one; it goes on.
//
// A port that was lost and returns (reopen) goes on in the file of its open, for "every
// port opened" too.
//
// Threads: for the thread that owns it (the GUI thread). The writing is done by a thread
// per file (CaptureFileThread); a stopped file finishes what it was given in the
// background, so that a hung disk or a pipe nobody reads cannot stall the caller. When this
// object goes it waits for them a bounded time, then gives up on a file whose target takes
// nothing and says on standard error what it did not write.

#include <memory>

#include <QList>
#include <QObject>
#include <QString>

#include "pane/linestore.h"

class CaptureFileThread;

enum class CaptureForm { Text, Raw };

class Capture : public QObject {
    Q_OBJECT
public:
    explicit Capture(QObject *parent = nullptr);
    // Waits until every file has written what it was given and is closed.
    ~Capture() override;

    // Starts capturing to `path` (appended to when it exists, or emptied first with
    // `replace`), ending a capture that runs. Throws FileError when the file cannot be
    // opened; a capture that ran is ended all the same.
    void start(const QString &path, CaptureForm form, bool replace = false);
    void stop();

    bool isCapturing() const { return _file != nullptr; }
    // The file is a named pipe that no program reads yet.
    bool waitingForReader() const;
    CaptureForm form() const { return _form; }
    QString path() const;
    qint64 written() const;   // bytes written to the current file
    // Whether raw bytes are wanted now, so that the reader hands them over.
    bool wantsRaw() const { return _file && _form == CaptureForm::Raw; }

    // An empty folder turns "every port opened" off; it does not end a file it began. A
    // port open now gets its file at once, as if it had just been opened.
    void setEveryPort(const QString &folder, CaptureForm form);
    QString everyPortFolder() const { return _everyPortFolder; }

    // From the port session: the port has opened or closed. A file of "every port
    // opened" that fails to open is reported with `failed`; the port stays open. A port
    // that was lost and may return keeps its file, and a port that returned (`returned`)
    // goes on in it; only an open by the user starts a new one.
    void portOpened(const QString &port, bool returned = false);
    void portClosed(bool mayReturn = false);

    // What the pane appends (`text`, with its line breaks) and what the port received.
    // Each is written only while a capture of its form runs.
    void appendText(const QString &text);
    void appendRaw(const QByteArray &bytes);
    // Received lines or parts as the pane's appendReceived adds them.
    void appendReceived(const QVector<ReceivedText> &received);

signals:
    // A capture began or ended.
    void stateChanged();
    // A capture ended because its file could not be opened or written; the message names
    // the file and gives the system's reason.
    void failed(const QString &message);

private:
    void end();
    void onFileFailed(const QString &message);
    // Starts the file of "every port opened" for `port`, unless that is off or the user's
    // own capture runs.
    void startPortFile(const QString &port);
    // Makes `file`, opened, the current one.
    void begin(std::unique_ptr<CaptureFileThread> file, CaptureForm form, bool fromPortOpen);

    CaptureFileThread *_file = nullptr;
    CaptureForm _form = CaptureForm::Text;
    bool _fromPortOpen = false;   // the current file is one of "every port opened"
    int _generation = 0;          // counts files, so a late report of an ended one is ignored
    QList<CaptureFileThread *> _finishing;   // ended files still writing what they were given
    QString _openPort;   // the port open now, empty when none is
    QString _everyPortFolder;
    CaptureForm _everyPortForm = CaptureForm::Text;
};
