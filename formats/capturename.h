#pragma once
// The name of a capture file made for each open of a port, such as
// "nerolith-ttyUSB0-20261214-153012.log": the port's own name and the local time, valid as
// a file name on Windows as well as on POSIX.

#include <QDateTime>
#include <QString>

// `port` as the port box holds it (/dev/ttyUSB0, COM3, \\.\COM10); `raw` gives ".bin"
// instead of ".log".
QString captureFileName(const QString &port, const QDateTime &time, bool raw);
