#pragma once
// The line state through Linux's termios2 ioctls: any baud rate (BOTHER), and no C
// library in between. glibc's tcsetattr reports EINVAL when a pseudo-terminal keeps 8 data
// bits without parity, as a pty always does, so the state is set here and read back by
// the caller, which decides what counts as a refusal. Kept apart because the kernel
// header it needs clashes with <termios.h>. Each call returns 0 or the errno value.

namespace linuxtty {

// Flag and control-character values are those of <termios.h>, which on Linux are the
// kernel's own.
struct LineState {
    unsigned int iflag = 0, oflag = 0, cflag = 0, lflag = 0;
    unsigned char line = 0;
    unsigned char cc[32] = {};
    unsigned int ispeed = 0, ospeed = 0;   // in baud
};

int getLineState(int fd, LineState &state);
// Sets the state as it is, rate fields included: for putting back a saved state.
int restoreLineState(int fd, const LineState &state);
// Sets the state at `rate`, through its Bnnn `code` when it has one (code 0: it has not).
// The input rate follows the output rate.
int setLineState(int fd, const LineState &state, unsigned int code, unsigned int rate);

} // namespace linuxtty
