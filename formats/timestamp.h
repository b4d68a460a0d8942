#pragma once
// The timestamp prefix of the output pane's lines.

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
