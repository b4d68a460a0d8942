#pragma once
// The timestamp prefix of the output pane's lines, in each of its forms.

#include <optional>

#include <QString>
#include <QStringView>

// The length of a timestamp prefix.
constexpr int TIMESTAMP_SIZE = 13;

// "HH:MM:SS.mmm:", the milliseconds cut from the microseconds, never rounded up.
QString formatTimestamp(int hour, int minute, int second, int microsecond);
// Whether `text` begins with a stamp of any form: digits and separators in the shape
// formatTimestamp writes, a time as formatElapsed writes it, or the blank stamp.
bool startsWithTimestamp(QStringView text);
bool startsWithTimestamp(const char *latin1, int size);
// The local time of day now, as formatTimestamp writes it.
QString currentTimestamp();

// What a line's stamp tells: the local time of day (as described), or the time since the
// port was opened, since the line before, or since the last byte of the last send.
enum class TimeForm { TimeOfDay, SinceOpen, SincePrevious, SinceSend };
// "time", "open", "previous", "send": the command line's and the settings file's names.
std::optional<TimeForm> timeFormFromName(QStringView name);
QString timeFormName(TimeForm form);

// A time between two moments, in nanoseconds, as seconds with a sign and three decimals
// ("+12.345:"), the milliseconds cut toward zero, right-aligned in a stamp's width so
// that columns line up; a time too long for it (over 115 days) makes it wider.
QString formatElapsed(qint64 ns);
// The stamp of a line that has no time of its own to show: blanks as wide as a stamp.
QString blankTimestamp();

// The steady clock the receive path times bytes with, in nanoseconds.
qint64 steadyNowNs();
// The local time of day at `steadyNs` on that clock, as formatTimestamp writes it.
QString timestampAt(qint64 steadyNs);
