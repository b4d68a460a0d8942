#pragma once
// Clocks and gauges that the benchmarks read: CPU time of a thread or of the process,
// resident memory and the machine's load, so that every figure carries its load.

#include <cstdio>
#include <cstdlib>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

inline double clockSeconds(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

inline double threadCpuSeconds() { return clockSeconds(CLOCK_THREAD_CPUTIME_ID); }

inline double processCpuSeconds()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    auto sec = [](const timeval &tv) { return double(tv.tv_sec) + double(tv.tv_usec) * 1e-6; };
    return sec(ru.ru_utime) + sec(ru.ru_stime);
}

inline long residentBytes()
{
    long size = 0, resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &size, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

// The one-minute load average, or -1 where the system does not tell it.
inline double loadAverage()
{
    double avg[1] = {0};
    return getloadavg(avg, 1) == 1 ? avg[0] : -1;
}
