#pragma once
// Modem lines for a pseudo-terminal, which has none: a stand-in for the modem-line and
// break ioctls of the program's own code. The test executable is linked with
// --wrap=ioctl, so every ioctl call that the program's static library makes comes here
// first. While enabled, the calls below on a pseudo-terminal slave act on a played line
// state and are recorded with their times; every other call goes to the real ioctl.
//
//   TIOCMGET                        the outputs as set, with the inputs as played (noise
//                                   flips some of them first, see toggleInputs)
//   TIOCMSET, TIOCMBIS, TIOCMBIC    set the outputs (DTR, RTS)
//   TIOCSBRK, TIOCCBRK              recorded only

#include <chrono>
#include <vector>

namespace fakelines {

struct Call {
    unsigned long request;
    int bits;      // the argument of the TIOCM* requests, 0 for the others
    int outputs;   // DTR and RTS as the call left them
    std::chrono::steady_clock::time_point at;
};

// Enabling starts afresh: outputs and inputs down, no noise, no failure, no calls recorded.
void enable(bool on);
// The lines the device drives (TIOCM_CTS, TIOCM_DSR, TIOCM_CD, TIOCM_RI).
void setInputs(int bits);
// Noise on the inputs: from now on every TIOCMGET flips these inputs before it answers,
// so no two reads agree. 0 ends the noise and leaves the inputs as the last read saw them.
void toggleInputs(int bits);
// The lines the port drives, as it last set them (TIOCM_DTR, TIOCM_RTS); also what they
// start from, as the kernel raises both at open.
int outputs();
void setOutputs(int bits);
// From now on every played call fails with `err` (0: none fails), as when the device goes.
void failWith(int err);
std::vector<Call> calls();

} // namespace fakelines
