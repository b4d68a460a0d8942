// Turning hexadecimal text, plain text and escaped text into bytes on the port.

#include <QStatusBar>

#include "formats/lineending.h"
#include "formats/payload.h"
#include "formats/textencoding.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/textviewcontroller.h"

std::optional<qint64> MainWindow::transmitHex(const QString &hexstring, bool echo,
                                              const WriteRequest &request)
{
    if (hexstring.isEmpty())
        return std::nullopt;
    // Parsed whole first: a bad group stops the send before anything is shown or written.
    const QByteArray bytes = parseHexText(hexstring);
    if (echo)
        appendEchoLine(hexEcho(bytes));
    return transmitBytearray(bytes, request);
}

std::optional<qint64> MainWindow::transmitAsc(const QString &text, bool echo,
                                              const WriteRequest &request)
{
    if (text.isEmpty())
        return std::nullopt;
    if (echo)
        appendEchoLine(text);
    return transmitBytearray(textBytes(text, textViewController->textEncoding()), request);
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
    if (!_session->write(byteArray.toStdString(), request))
        return std::nullopt;
    return byteArray.size();
}

void MainWindow::showWriteProgress(qint64 written, qint64 size)
{
    statusbar->showMessage(QStringLiteral("Sending: %1 of %2 bytes (%3%)")
                               .arg(written)
                               .arg(size)
                               .arg(size ? written * 100 / size : 0));
}

std::optional<qint64> MainWindow::transmitAscLine(const QString &text, const WriteRequest &request)
{
    const LineEnding ending = txtEdtInput->lineEnding();
    // An empty box sends nothing, with an ending or without.
    if (ending == LineEnding::None || text.isEmpty())
        return transmitAsc(text, true, request);
    // The ending shows by name: as real characters, the pane would end the echo line
    // with them and leave an empty line after every send.
    appendEchoLine(text + lineEndingEcho(ending));
    return transmitAsc(text + lineEndingChars(ending), false, request);
}
