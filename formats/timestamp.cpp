/*
 * Writes the time of day as a fixed-width prefix and recognises that prefix at the start of a
 * text. The current time is taken from the system clock, turned into local time and passed to the
 * same formatter. Writer and recogniser both depend on TIMESTAMP_SIZE, so a change of shape must
 * be made in both.
 */
#include "formats/timestamp.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <ctime>
#include <time.h>
#endif

namespace {

// Moves the caller's pointer on by two. Only the last two decimal digits are written, and negative
// values must not be passed.
void putTwoDigits(QChar *&out, int value)
{
    *out++ = QChar(ushort(u'0' + value / 10 % 10));
    *out++ = QChar(ushort(u'0' + value % 10));
}

} // namespace

QString formatTimestamp(int hour, int minute, int second, int microsecond)
{
    const int millisecond = microsecond / 1000;
    // Uninitialized, so the writes below must fill exactly 13 characters.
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

bool startsWithTimestamp(QStringView text)
{
    static constexpr char SHAPE[] = "00:00:00.000:";
    // The extra one is the literal's terminating zero.
    static_assert(sizeof SHAPE == TIMESTAMP_SIZE + 1);
    if (text.size() < TIMESTAMP_SIZE)
        return false;
    for (int i = 0; i < TIMESTAMP_SIZE; ++i) {
        const char16_t c = text[i].unicode();
        // Checks the shape, not the ranges: "99:99:99.999:" passes.
        if (SHAPE[i] == '0' ? (c < u'0' || c > u'9') : c != char16_t(SHAPE[i]))
            return false;
    }
    return true;
}

QString currentTimestamp()
{
#ifdef Q_OS_WIN
    // Looked up at run time: Windows 7 has only the coarse clock.
    using SystemTimeFunction = void(WINAPI *)(LPFILETIME);
    // Static, so the lookup happens once, on the first call.
    static const SystemTimeFunction systemTime = [] {
        const FARPROC precise = GetProcAddress(GetModuleHandleW(L"kernel32.dll"),
                                               "GetSystemTimePreciseAsFileTime");
        return precise ? reinterpret_cast<SystemTimeFunction>(
                             reinterpret_cast<void (*)()>(precise))
                       : &GetSystemTimeAsFileTime;
    }();
    FILETIME now;
    systemTime(&now);
    SYSTEMTIME utc, local;
    if (!FileTimeToSystemTime(&now, &utc) ||
        !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
        GetLocalTime(&local);
    // Time zones differ from UTC by whole minutes, so the sub-second part of the UTC
    // count of 100 ns ticks is the local one too.
    const ULONGLONG ticks = (ULONGLONG(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    // 10,000,000 ticks make a second and ten a microsecond: a remainder of 1234567 gives 123456.
    const int microsecond = int(ticks % 10000000 / 10);
    return formatTimestamp(local.wHour, local.wMinute, local.wSecond, microsecond);
#else
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    return formatTimestamp(local.tm_hour, local.tm_min, local.tm_sec, int(now.tv_nsec / 1000));
#endif
}
