// Turning hexadecimal text, plain text and escaped text into bytes on the port.

#include "mainwindow/mainwindow.h"
#include "formats/payload.h"

std::optional<qint64> MainWindow::transmitHex(const QString &hexstring, bool echo)
{
    if (hexstring.isEmpty())
        return std::nullopt;
    // Parsed whole first: a bad group stops the send before anything is shown or written.
    const QByteArray bytes = parseHexText(hexstring);
    if (echo)
        appendOutputText(QStringLiteral("\n") + timestamp() + hexEcho(bytes), Qt::blue);
    return transmitBytearray(bytes);
}

std::optional<qint64> MainWindow::transmitAsc(const QString &text, bool echo)
{
    if (text.isEmpty())
        return std::nullopt;
    if (echo)
        appendOutputText(QStringLiteral("\n") + timestamp() + text, Qt::blue);
    return transmitBytearray(latin1Bytes(text));
}

void MainWindow::transmitAscS(const QString &text, bool echo)
{
    if (text.isEmpty())
        return;
    transmitAsc(applyEscapePasses(text), echo);
}

std::optional<qint64> MainWindow::transmitBytearray(const QByteArray &byteArray)
{
    if (!serialport.isOpen())
        return std::nullopt;
    serialport.write(byteArray.constData(), size_t(byteArray.size()));
    return byteArray.size();
}
