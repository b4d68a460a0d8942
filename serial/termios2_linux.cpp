#include "serial/termios2_linux.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>

namespace linuxtty {

static_assert(sizeof(termios2::c_cc) <= sizeof(LineState::cc), "control characters do not fit");

namespace {

termios2 toKernel(const LineState &state)
{
    termios2 tio{};
    tio.c_iflag = state.iflag;
    tio.c_oflag = state.oflag;
    tio.c_cflag = state.cflag;
    tio.c_lflag = state.lflag;
    tio.c_line = state.line;
    std::memcpy(tio.c_cc, state.cc, sizeof tio.c_cc);
    tio.c_ispeed = state.ispeed;
    tio.c_ospeed = state.ospeed;
    return tio;
}

} // namespace

int getLineState(int fd, LineState &state)
{
    termios2 tio{};
    if (ioctl(fd, TCGETS2, &tio) != 0)
        return errno;
    state = LineState{};
    state.iflag = tio.c_iflag;
    state.oflag = tio.c_oflag;
    state.cflag = tio.c_cflag;
    state.lflag = tio.c_lflag;
    state.line = tio.c_line;
    std::memcpy(state.cc, tio.c_cc, sizeof tio.c_cc);
    state.ispeed = tio.c_ispeed;
    state.ospeed = tio.c_ospeed;
    return 0;
}

int restoreLineState(int fd, const LineState &state)
{
    const termios2 tio = toKernel(state);
    return ioctl(fd, TCSETS2, &tio) == 0 ? 0 : errno;
}

int setLineState(int fd, const LineState &state, unsigned int code, unsigned int rate)
{
    termios2 tio = toKernel(state);
    // An input rate field of 0 makes the input rate follow the output rate; a BOTHER left
    // from an earlier custom rate would outlive a standard one, so both fields are cleared.
    tio.c_cflag &= ~(CBAUD | CIBAUD);
    tio.c_cflag |= code != 0 ? code : BOTHER;
    tio.c_ispeed = rate;
    tio.c_ospeed = rate;
    return ioctl(fd, TCSETS2, &tio) == 0 ? 0 : errno;
}

} // namespace linuxtty
