#include "formats/capturename.h"

#include <algorithm>

namespace {

// Characters that Windows refuses in a file name, and control characters.
bool refusedInName(QChar c)
{
    return c.unicode() < 0x20 || QStringLiteral("<>:\"/\\|?*").contains(c);
}

} // namespace

QString captureFileName(const QString &port, const QDateTime &time, bool raw)
{
    // Only the last part of a path: the folder of a device says nothing about it.
    QString name = port.mid(std::max(port.lastIndexOf(QLatin1Char('/')),
                                     port.lastIndexOf(QLatin1Char('\\'))) + 1);
    for (QChar &c : name)
        if (refusedInName(c))
            c = QLatin1Char('_');
    // Windows drops trailing points and blanks from a name.
    while (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
        name.chop(1);
    if (name.isEmpty())
        name = QStringLiteral("port");
    return QStringLiteral("nerolith-%1-%2.%3")
        .arg(name, time.toString(QStringLiteral("yyyyMMdd-HHmmss")),
             raw ? QStringLiteral("bin") : QStringLiteral("log"));
}
