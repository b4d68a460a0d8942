// The modem-line stand-in of fakemodemlines.h for the real program, loaded with
// LD_PRELOAD: lines on a pseudo-terminal to look at (screenshots, trying the window by
// hand). DTR and RTS start raised, as the kernel raises them at open; the inputs are the
// ones named in NEROLITH_FAKE_LINES, such as "CTS,DCD".
//
//   LD_PRELOAD=build/tests/libfakelines_preload.so NEROLITH_FAKE_LINES=CTS,DCD
//       build/nerolith --port /dev/pts/N --open

#include <cstdarg>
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

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept
{
    va_list args;
    va_start(args, request);
    void *arg = va_arg(args, void *);
    va_end(args);
    return __wrap_ioctl(fd, request, arg);
}

namespace {

__attribute__((constructor)) void playLines()
{
    fakelines::enable(true);
    fakelines::setOutputs(TIOCM_DTR | TIOCM_RTS);
    const char *names = std::getenv("NEROLITH_FAKE_LINES");
    if (!names)
        return;
    const struct {
        const char *name;
        int bit;
    } lines[] = {{"CTS", TIOCM_CTS}, {"DSR", TIOCM_DSR}, {"DCD", TIOCM_CD}, {"RI", TIOCM_RI}};
    int inputs = 0;
    for (const auto &line : lines)
        if (std::strstr(names, line.name))
            inputs |= line.bit;
    fakelines::setInputs(inputs);
}

} // namespace
