/*
 * Builds and recognises the fixed-width stamp at the head of an output line. Both clock paths, the
 * present moment and an earlier steady-clock reading, get a wall-clock count from the platform,
 * convert it to local time and end in formatTimestamp. Elapsed times are built separately and
 * padded to the same width. The recogniser knows these layouts by position, so a change to a
 * writer's layout has to be made there too.
 */
#include "formats/timestamp.h"

#include <chrono>
#include <algorithm>

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <ctime>
#include <time.h>
#endif

namespace {

// Writes the last two decimal digits and moves the caller's pointer past them: 7 gives "07", 123
// gives "23". The value must not be negative, or the characters fall below '0'.
void putTwoDigits(QChar *&out, int value)
{
    *out++ = QChar(ushort(u'0' + value / 10 % 10));
    *out++ = QChar(ushort(u'0' + value % 10));
}

} // namespace

QString formatTimestamp(int hour, int minute, int second, int microsecond)
{
    const int millisecond = microsecond / 1000;
    // The buffer starts uninitialized, so the writes below must fill exactly TIMESTAMP_SIZE
    // characters: four pairs, one hundreds digit and four separators make 13.
    QString text(TIMESTAMP_SIZE, Qt::Uninitialized);
    QChar *out = text.data();
    putTwoDigits(out, hour);
    *out++ = QLatin1Char(':');
    putTwoDigits(out, minute);
    *out++ = QLatin1Char(':');
    putTwoDigits(out, second);
    *out++ = QLatin1Char('.');
    *out++ = QChar(ushort(u'0' + millisecond / 100 % 10));
    putTwoDigits(out, millisecond % 100);
    *out++ = QLatin1Char(':');
    return text;
}

namespace {

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// The stamp test over the first TIMESTAMP_SIZE characters, of any character type.
template <typename At>
bool isTimestamp(At at)
{
    // A '0' here stands for any digit and every other character for itself. Ranges are not tested,
    // so "99:99:99.999:" passes as well.
    static constexpr char SHAPE[] = "00:00:00.000:";
    // sizeof counts the terminating NUL, hence the one more.
    static_assert(sizeof SHAPE == TIMESTAMP_SIZE + 1);
    bool timeOfDay = true;
    for (int i = 0; i < TIMESTAMP_SIZE && timeOfDay; ++i)
        timeOfDay = SHAPE[i] == '0' ? isDigit(at(i)) : at(i) == char16_t(SHAPE[i]);
    if (timeOfDay)
        return true;
    // Blanks, then a sign, digits, a point, three digits and a colon; or blanks only.
    int i = 0;
    while (i < TIMESTAMP_SIZE && at(i) == u' ')
        ++i;
    if (i == TIMESTAMP_SIZE)
        return true;
    if (at(i) != u'+' && at(i) != u'-')
        return false;
    const int digits = ++i;
    // The last five places are left for the point, three digits and colon. In "     +12.345:" the
    // sign is at 5, the digits run from 6 and the loop stops at 8, on the point.
    while (i < TIMESTAMP_SIZE - 5 && isDigit(at(i)))
        ++i;
    return i > digits && i == TIMESTAMP_SIZE - 5 && at(i) == u'.' && isDigit(at(i + 1))
           && isDigit(at(i + 2)) && isDigit(at(i + 3)) && at(i + 4) == u':';
}

} // namespace

bool startsWithTimestamp(QStringView text)
{
    // The length is tested first because isTimestamp reads up to index 12 with no bounds check of
    // its own.
    return text.size() >= TIMESTAMP_SIZE
           && isTimestamp([text](int i) { return char16_t(text[i].unicode()); });
}

bool startsWithTimestamp(const char *latin1, int size)
{
    // Where char is signed, a byte such as 0xB0 would widen to 0xFFB0 without the cast to uchar.
    return size >= TIMESTAMP_SIZE
           && isTimestamp([latin1](int i) { return char16_t(uchar(latin1[i])); });
}

std::optional<TimeForm> timeFormFromName(QStringView name)
{
    // These names must stay in step with timeFormName, or a form written by one is not read back
    // by the other.
    static const struct {
        const char *name;
        TimeForm form;
    } names[] = {{"time", TimeForm::TimeOfDay},
                 {"open", TimeForm::SinceOpen},
                 {"previous", TimeForm::SincePrevious},
                 {"send", TimeForm::SinceSend}};
    for (const auto &n : names)
        if (name.compare(QLatin1String(n.name), Qt::CaseInsensitive) == 0)
            return n.form;
    return std::nullopt;
}

QString timeFormName(TimeForm form)
{
    switch (form) {
    case TimeForm::SinceOpen:
        return QStringLiteral("open");
    case TimeForm::SincePrevious:
        return QStringLiteral("previous");
    case TimeForm::SinceSend:
        return QStringLiteral("send");
    default:
        return QStringLiteral("time");
    }
}

QString formatElapsed(qint64 ns)
{
    const qint64 ms = ns / 1000000;   // cut toward zero
    // Negated after the division, so even the lowest qint64 cannot overflow here.
    const qint64 whole = ms < 0 ? -ms : ms;
    // The sign comes from ns, not ms: -500000 ns gives "-0.000:". The remainder is padded to three
    // digits, so 12005 ms gives "+12.005:".
    QString text = QStringLiteral("%1%2.%3:")
                       .arg(ns < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                       .arg(whole / 1000)
                       .arg(whole % 1000, 3, 10, QLatin1Char('0'));
    if (text.size() < TIMESTAMP_SIZE)
        text.prepend(QString(TIMESTAMP_SIZE - text.size(), QLatin1Char(' ')));
    return text;
}

QString blankTimestamp() { return QString(TIMESTAMP_SIZE, QLatin1Char(' ')); }

// The steady clock's starting point is arbitrary, so only differences between two readings mean
// anything.
qint64 steadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

#ifdef Q_OS_WIN
namespace {

// The system time now, in 100 ns ticks since 1601.
ULONGLONG systemTicks()
{
    // Looked up at run time: Windows 7 has only the coarse clock.
    using SystemTimeFunction = void(WINAPI *)(LPFILETIME);
    // The look-up runs once, on the first call, and its result serves all later ones.
    static const SystemTimeFunction systemTime = [] {
        const FARPROC precise = GetProcAddress(GetModuleHandleW(L"kernel32.dll"),
                                               "GetSystemTimePreciseAsFileTime");
        return precise ? reinterpret_cast<SystemTimeFunction>(
                             reinterpret_cast<void (*)()>(precise))
                       : &GetSystemTimeAsFileTime;
    }();
    FILETIME now;
    systemTime(&now);
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    return (ULONGLONG(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

QString timestampOfTicks(ULONGLONG ticks)
{
    FILETIME time;
    time.dwLowDateTime = DWORD(ticks & 0xffffffffu);
    time.dwHighDateTime = DWORD(ticks >> 32);
    SYSTEMTIME utc, local;
    // The null argument selects the system's current time zone. If either conversion fails, the
    // present local time fills the structure, so it is not read unset.
    if (!FileTimeToSystemTime(&time, &utc) ||
        !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
        GetLocalTime(&local);
    // Time zones differ from UTC by whole minutes, so the sub-second part of the UTC
    // count of 100 ns ticks is the local one too.
    const int microsecond = int(ticks % 10000000 / 10);
    return formatTimestamp(local.wHour, local.wMinute, local.wSecond, microsecond);
}

} // namespace
#else
namespace {

QString timestampOfRealtime(time_t seconds, long nanoseconds)
{
    tm local{};
    localtime_r(&seconds, &local);
    return formatTimestamp(local.tm_hour, local.tm_min, local.tm_sec, int(nanoseconds / 1000));
}

} // namespace
#endif

QString currentTimestamp()
{
#ifdef Q_OS_WIN
    return timestampOfTicks(systemTicks());
#else
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return timestampOfRealtime(now.tv_sec, now.tv_nsec);
#endif
}

// `steadyNs` must come from steadyNowNs. The age is taken from the wall clock as it stands now, so
// setting that clock also shifts the stamps of earlier moments.
QString timestampAt(qint64 steadyNs)
{
    // The wall clock now, less how long ago that was on the steady clock.
#ifdef Q_OS_WIN
    const ULONGLONG now = systemTicks();
    // A moment ahead of the steady clock counts as now. Dividing by 100 turns nanoseconds into
    // ticks: 2500000 ns is 25000.
    const qint64 ago = std::max<qint64>(0, steadyNowNs() - steadyNs) / 100;
    // The cap keeps the unsigned subtraction from wrapping below zero.
    return timestampOfTicks(now - ULONGLONG(std::min<qint64>(ago, qint64(now))));
#else
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const qint64 ns = qint64(now.tv_sec) * 1000000000 + now.tv_nsec - (steadyNowNs() - steadyNs);
    // Rounds down, not toward zero, so that the remainder is never negative: -1 ns gives second -1
    // and 999999999 ns.
    const qint64 seconds = ns >= 0 ? ns / 1000000000 : (ns - 999999999) / 1000000000;
    return timestampOfRealtime(time_t(seconds), long(ns - seconds * 1000000000));
#endif
}
