#include "session/capture.h"

#include <cstdio>
#include <memory>

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>

#include "formats/capturename.h"
#include "formats/errors.h"
#include "session/capturefilethread.h"

namespace {

// At the end, how long the files still writing may take, all together, and how long one
// that was given up on may take to let go.
constexpr int EXIT_WAIT_MS = 2000;
constexpr int ABANDON_WAIT_MS = 500;

} // namespace

Capture::Capture(QObject *parent) : QObject(parent) {}

Capture::~Capture()
{
    end();
    // Each ended file writes what it was given; one whose target takes nothing (a pipe
    // whose reader stopped, a hung disk) is given up on, so that the program can end.
    const QDeadlineTimer deadline(EXIT_WAIT_MS);
    for (CaptureFileThread *file : qAsConst(_finishing))
        file->wait(deadline);
    for (CaptureFileThread *file : qAsConst(_finishing)) {
        if (!file->isFinished()) {
            file->abandon();
            if (!file->wait(ABANDON_WAIT_MS)) {
                // Stuck in the system: it cannot be joined, and is left to the process's end.
                std::fprintf(stderr, "nerolith: the capture to %s did not end; what it had "
                                     "not written is lost\n",
                             qPrintable(file->path()));
                continue;
            }
        }
        if (file->notWritten() > 0)
            std::fprintf(stderr, "nerolith: %lld bytes were not written to the capture %s, "
                                 "which took nothing for %d s\n",
                         static_cast<long long>(file->notWritten()), qPrintable(file->path()),
                         EXIT_WAIT_MS / 1000);
        delete file;
    }
}

QString Capture::path() const { return _file ? _file->path() : QString(); }

qint64 Capture::written() const { return _file ? _file->written() : 0; }

bool Capture::waitingForReader() const { return _file && _file->waitingForReader(); }

void Capture::start(const QString &path, CaptureForm form, bool replace)
{
    end();
    auto file = std::make_unique<CaptureFileThread>();
    try {
        file->open(path, replace ? CaptureTarget::Open::Replace : CaptureTarget::Open::Append);
    } catch (const FileError &) {
        emit stateChanged();
        throw;
    }
    begin(std::move(file), form, false);
}

void Capture::begin(std::unique_ptr<CaptureFileThread> file, CaptureForm form, bool fromPortOpen)
{
    // A file ended a moment ago may still be writing to the same path: its bytes come
    // first. Waited for on the file's thread, never here.
    const QString target = QFileInfo(file->path()).absoluteFilePath();
    for (CaptureFileThread *earlier : qAsConst(_finishing))
        if (QFileInfo(earlier->path()).absoluteFilePath() == target)
            file->writeAfter(*earlier);
    const int generation = ++_generation;
    connect(file.get(), &CaptureFileThread::failed, this, [this, generation](const QString &message) {
        if (generation == _generation && _file)
            onFileFailed(message);
    });
    file->start();
    _file = file.release();
    _form = form;
    _fromPortOpen = fromPortOpen;
    emit stateChanged();
}

void Capture::stop()
{
    if (!_file)
        return;
    end();
    emit stateChanged();
}

void Capture::end()
{
    if (!_file)
        return;
    CaptureFileThread *file = _file;
    _file = nullptr;
    ++_generation;
    _finishing.append(file);
    // The thread writes what is queued, closes the file and ends; it is deleted then,
    // without waiting for it here. (Its own signal, not QThread::finished, which is sent
    // after the worker's last step that join() orders against the deletion.)
    connect(file, &CaptureFileThread::closed, this, [this, file] {
        if (_finishing.removeOne(file))
            delete file;
    });
    file->finish();
}

void Capture::onFileFailed(const QString &message)
{
    end();
    emit stateChanged();
    emit failed(message);
}

void Capture::setEveryPort(const QString &folder, CaptureForm form)
{
    _everyPortFolder = folder;
    _everyPortForm = form;
    if (!_openPort.isEmpty())
        startPortFile(_openPort);
}

void Capture::portOpened(const QString &port, bool returned)
{
    _openPort = port;
    // A port that came back goes on in the file of the open it belongs to.
    if (returned && _file && _fromPortOpen)
        return;
    startPortFile(port);
}

void Capture::startPortFile(const QString &port)
{
    if (_everyPortFolder.isEmpty() || (_file && !_fromPortOpen))
        return;
    end();
    const QDir folder(_everyPortFolder);
    const bool raw = _everyPortForm == CaptureForm::Raw;
    const QString first = captureFileName(port, QDateTime::currentDateTime(), raw);
    // Created anew, never opened through a name that exists: another user may have
    // planted a link or a file at it. Two opens within a second get files of their own.
    auto file = std::make_unique<CaptureFileThread>();
    for (int n = 1;; ++n) {
        const QString name = n == 1 ? first
                                    : QFileInfo(first).completeBaseName() +
                                          QStringLiteral("-%1.").arg(n) + QFileInfo(first).suffix();
        try {
            file->open(folder.filePath(name), CaptureTarget::Open::CreateNew);
            break;
        } catch (const CaptureTarget::Exists &) {
            continue;
        } catch (const FileError &e) {
            emit stateChanged();
            emit failed(failureText(e));
            return;
        }
    }
    begin(std::move(file), _everyPortForm, true);
}

void Capture::portClosed(bool mayReturn)
{
    _openPort.clear();
    if (!_file || !_fromPortOpen || mayReturn)
        return;
    // What the reader handed over before the close is still on its way to the pane: the
    // file ends after it, once the events queued before this one have been handled.
    const int generation = _generation;
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            if (generation == _generation)
                stop();
        },
        Qt::QueuedConnection);
}

void Capture::appendText(const QString &text)
{
    if (_file && _form == CaptureForm::Text)
        _file->writeText(text);
}

void Capture::appendReceived(const QVector<ReceivedText> &received)
{
    if (_file && _form == CaptureForm::Text)
        _file->writeReceived(received);
}

void Capture::appendRaw(const QByteArray &bytes)
{
    if (_file && _form == CaptureForm::Raw)
        _file->write(bytes);
}
