#include "session/capture.h"

#include <memory>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include "formats/capturename.h"
#include "formats/errors.h"
#include "session/capturefilethread.h"

Capture::Capture(QObject *parent) : QObject(parent) {}

Capture::~Capture()
{
    end();
    for (CaptureFileThread *file : _finishing)
        delete file;   // joins: writes the rest and closes
}

QString Capture::path() const { return _file ? _file->path() : QString(); }

qint64 Capture::written() const { return _file ? _file->written() : 0; }

void Capture::start(const QString &path, CaptureForm form)
{
    end();
    // A file ended a moment ago may still be writing to the same path: its bytes come
    // first.
    waitFor(path);
    auto file = std::make_unique<CaptureFileThread>();
    try {
        file->open(path);
    } catch (const FileError &) {
        emit stateChanged();
        throw;
    }
    const int generation = ++_generation;
    connect(file.get(), &CaptureFileThread::failed, this, [this, generation](const QString &message) {
        if (generation == _generation && _file)
            onFileFailed(message);
    });
    file->start();
    _file = file.release();
    _form = form;
    _fromPortOpen = false;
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

void Capture::waitFor(const QString &path)
{
    const QString target = QFileInfo(path).absoluteFilePath();
    for (CaptureFileThread *file : QList<CaptureFileThread *>(_finishing)) {
        if (QFileInfo(file->path()).absoluteFilePath() == target) {
            _finishing.removeOne(file);
            delete file;
        }
    }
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

void Capture::portOpened(const QString &port)
{
    _openPort = port;
    startPortFile(port);
}

void Capture::startPortFile(const QString &port)
{
    if (_everyPortFolder.isEmpty() || (_file && !_fromPortOpen))
        return;
    const QDir folder(_everyPortFolder);
    const bool raw = _everyPortForm == CaptureForm::Raw;
    const QString first = captureFileName(port, QDateTime::currentDateTime(), raw);
    // Two opens within a second get files of their own.
    QString name = first;
    for (int n = 2; folder.exists(name); ++n)
        name = QFileInfo(first).completeBaseName() + QStringLiteral("-%1.").arg(n) +
               QFileInfo(first).suffix();
    try {
        start(folder.filePath(name), _everyPortForm);
        _fromPortOpen = true;
    } catch (const FileError &e) {
        emit failed(failureText(e));
    }
}

void Capture::portClosed()
{
    _openPort.clear();
    if (!_file || !_fromPortOpen)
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

void Capture::appendRaw(const QByteArray &bytes)
{
    if (_file && _form == CaptureForm::Raw)
        _file->write(bytes);
}
