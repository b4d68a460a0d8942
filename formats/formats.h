#pragma once
// Texts the window builds from values: the timestamp prefix and the title of an open port.

#include <QString>
#include <QStringView>

// The length of a timestamp prefix.
constexpr int TIMESTAMP_SIZE = 13;

// "HH:MM:SS.mmm:", the milliseconds cut from the microseconds, never rounded up.
QString formatTimestamp(int hour, int minute, int second, int microsecond);
// Whether `text` begins with digits and separators in the shape formatTimestamp writes.
bool startsWithTimestamp(QStringView text);
// The local time of day now, as formatTimestamp writes it.
QString currentTimestamp();

// Stop bits as the window shows them: "1", "1.5" or "2".
QString stopBitsText(double bits);

// "<title> on <port> [<baud>, <data bits><parity><stop bits>[ RTS/CTS][ Xon/Xoff]]".
QString portTitle(const QString &title, const QString &port, long baud, int dataBits,
                  char parity, const QString &stopBits, bool rtscts, bool xonxoff);
