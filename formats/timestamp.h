#pragma once
// The timestamp prefix of the output pane's lines.

#include <QString>

// "HH:MM:SS.mmm:", the milliseconds cut from the microseconds, never rounded up.
QString formatTimestamp(int hour, int minute, int second, int microsecond);
// The local time of day now, as formatTimestamp writes it.
QString currentTimestamp();
