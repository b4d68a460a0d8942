// The modem-line stand-in of fakemodemlines.h for the real program, loaded with
// LD_PRELOAD: lines on a pseudo-terminal to look at (screenshots, trying the window by
// hand). DTR and RTS start raised, as the kernel raises them at open; the inputs are the
// ones named in NEROLITH_FAKE_LINES, such as "CTS,DCD".
//
//   LD_PRELOAD=build/tests/libfakelines_preload.so NEROLITH_FAKE_LINES=CTS,DCD
//       build/nerolith --port /dev/pts/N --open
//
// Loaded into a serial server (ser2net, pyserial's), it lets a test see what a network
// port asked of the server's device: NEROLITH_FAKE_LINES_FILE names a file whose line
// names are the inputs from then on, read at every look at the lines, and
// NEROLITH_FAKE_LINES_LOG a file that gets a line for every change of the outputs
// ("DTR=1 RTS=0") and of the break ("BREAK=1").

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <sys/ioctl.h>

#include "serial/fakemodemlines.h"

extern "C" int __wrap_ioctl(int fd, unsigned long request, ...);

extern "C" int __real_ioctl(int fd, unsigned long request, ...)
{
    using Ioctl = int (*)(int, unsigned long, ...);
    static const Ioctl real = reinterpret_cast<Ioctl>(dlsym(RTLD_NEXT, "ioctl"));
    va_list args;
    va_start(args, request);
    void *arg = va_arg(args, void *);
    va_end(args);
    return real(fd, request, arg);
}

namespace {

int inputsNamed(const char *names)
{
    const struct {
        const char *name;
        int bit;
    } lines[] = {{"CTS", TIOCM_CTS}, {"DSR", TIOCM_DSR}, {"DCD", TIOCM_CD}, {"RI", TIOCM_RI}};
    int inputs = 0;
    for (const auto &line : lines)
        if (std::strstr(names, line.name))
            inputs |= line.bit;
    return inputs;
}

void readInputsFile()
{
    const char *path = std::getenv("NEROLITH_FAKE_LINES_FILE");
    if (!path)
        return;
    char names[64] = {};
    if (FILE *f = std::fopen(path, "r")) {
        const size_t n = std::fread(names, 1, sizeof names - 1, f);
        names[n] = '\0';
        std::fclose(f);
        fakelines::setInputs(inputsNamed(names));
    }
}

void logChange(unsigned long request)
{
    const char *path = std::getenv("NEROLITH_FAKE_LINES_LOG");
    if (!path)
        return;
    char line[32];
    if (request == TIOCSBRK || request == TIOCCBRK) {
        std::snprintf(line, sizeof line, "BREAK=%d\n", request == TIOCSBRK ? 1 : 0);
    } else {
        const int out = fakelines::outputs();
        std::snprintf(line, sizeof line, "DTR=%d RTS=%d\n", out & TIOCM_DTR ? 1 : 0,
                      out & TIOCM_RTS ? 1 : 0);
    }
    if (FILE *f = std::fopen(path, "a")) {
        std::fputs(line, f);
        std::fclose(f);
    }
}

} // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept
{
    va_list args;
    va_start(args, request);
    void *arg = va_arg(args, void *);
    va_end(args);
    if (request == TIOCMGET)
        readInputsFile();
    const int result = __wrap_ioctl(fd, request, arg);
    if (result == 0
        && (request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC
            || request == TIOCSBRK || request == TIOCCBRK))
        logChange(request);
    return result;
}

namespace {

__attribute__((constructor)) void playLines()
{
    fakelines::enable(true);
    fakelines::setOutputs(TIOCM_DTR | TIOCM_RTS);
    if (const char *names = std::getenv("NEROLITH_FAKE_LINES"))
        fakelines::setInputs(inputsNamed(names));
}

} // namespace
