/*
 * Builds the window title from the port's settings.
 */
#include "formats/porttitle.h"

QString stopBitsText(double bits)
{
    // The default format drops trailing zeros: 1.0 gives "1".
    return QString::number(bits);
}

QString portTitle(const QString &title, const QString &port, long baud, int dataBits,
                  char parity, const QString &stopBits, bool rtscts, bool xonxoff)
{
    // One arg call fills all places at once, so a %1 inside the title or port name is not
    // replaced.
    return QStringLiteral("%1 on %2 [%3, %4%5%6%7%8]")
        .arg(title, port, QString::number(baud), QString::number(dataBits),
             QString(QLatin1Char(parity)), stopBits,
             rtscts ? QStringLiteral(" RTS/CTS") : QString(),
             xonxoff ? QStringLiteral(" Xon/Xoff") : QString());
}

QString portTitle(const QString &title, const QString &port)
{
    return QStringLiteral("%1 on %2").arg(title, port);
}
