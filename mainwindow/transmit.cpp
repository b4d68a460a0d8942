// Turning hexadecimal text, plain text and escaped text into bytes on the port.

#include <QStatusBar>
#include <QTimer>

#include "mainwindow/mainwindow.h"
#include "formats/payload.h"

namespace {

// A write that runs longer than this shows its progress in the status bar.
constexpr qint64 WRITE_PROGRESS_AFTER_MS = 500;

} // namespace

std::optional<qint64> MainWindow::transmitHex(const QString &hexstring, bool echo,
                                              const WriteRequest &request)
{
    if (hexstring.isEmpty())
        return std::nullopt;
    // Parsed whole first: a bad group stops the send before anything is shown or written.
    const QByteArray bytes = parseHexText(hexstring);
    if (echo)
        appendOutputText(QStringLiteral("\n") + timestamp() + hexEcho(bytes), Qt::blue);
    return transmitBytearray(bytes, request);
}

std::optional<qint64> MainWindow::transmitAsc(const QString &text, bool echo,
                                              const WriteRequest &request)
{
    if (text.isEmpty())
        return std::nullopt;
    if (echo)
        appendOutputText(QStringLiteral("\n") + timestamp() + text, Qt::blue);
    return transmitBytearray(latin1Bytes(text), request);
}

void MainWindow::transmitAscS(const QString &text, bool echo, const WriteRequest &request)
{
    if (text.isEmpty())
        return;
    transmitAsc(applyEscapePasses(text), echo, request);
}

std::optional<qint64> MainWindow::transmitBytearray(const QByteArray &byteArray,
                                                    const WriteRequest &request)
{
    if (!serialport.isOpen())
        return std::nullopt;
    writerThread->enqueue(byteArray.toStdString(), request.tag,
                          [this, follow = request.done](const WriterThread::Result &result) {
                              if (follow)
                                  follow(result);
                              updateWriteProgress();
                          },
                          request.begin);
    if (!_writeProgressTimer->isActive())
        _writeProgressTimer->start();
    return byteArray.size();
}

void MainWindow::updateWriteProgress()
{
    const WriterThread::Progress p = writerThread->progress();
    if (p.running && p.elapsedMs >= WRITE_PROGRESS_AFTER_MS) {
        statusbar->showMessage(QStringLiteral("Sending: %1 of %2 bytes (%3%)")
                                   .arg(p.written)
                                   .arg(p.size)
                                   .arg(p.size ? p.written * 100 / p.size : 0));
        _writeProgressShown = true;
    } else if (_writeProgressShown) {
        statusbar->clearMessage();
        _writeProgressShown = false;
    }
    if (!writerThread->pending())
        _writeProgressTimer->stop();
}
