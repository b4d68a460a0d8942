/*
 * Answers a pseudo-terminal slave's modem-line and break requests from one mutex-guarded state,
 * and passes other requests on to the real ioctl. The functions in fakelines set that state up and
 * read it back, from any thread. A call must pass three tests to be played: playing is enabled,
 * the request is a known one, and the descriptor is a slave.
 */
#include "serial/fakemodemlines.h"

#include <cerrno>
#include <cstdarg>
#include <mutex>

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

extern "C" int __real_ioctl(int fd, unsigned long request, ...);
extern "C" int __wrap_ioctl(int fd, unsigned long request, ...);

namespace {

struct State {
    std::mutex mutex;
    bool enabled = false;
    int outputs = 0;
    int inputs = 0;
    int noise = 0;   // inputs flipped at every TIOCMGET
    int failure = 0;
    std::vector<fakelines::Call> calls;
};

// Built on first use, so a caller that runs during program or library start-up still finds it
// constructed.
State &state()
{
    static State s;
    return s;
}

// Linux gives these slaves the character device majors 136 to 143. A descriptor that fstat rejects
// counts as no slave, so the real ioctl reports the error.
bool isPtySlave(int fd)
{
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    const unsigned int m = major(st.st_rdev);
    return m >= 136 && m <= 143;
}

bool played(unsigned long request)
{
    switch (request) {
    case TIOCMGET: case TIOCMSET: case TIOCMBIS: case TIOCMBIC: case TIOCSBRK: case TIOCCBRK:
        return true;
    }
    return false;
}

} // namespace

int __wrap_ioctl(int fd, unsigned long request, ...)
{
    va_list args;
    va_start(args, request);
    void *arg = va_arg(args, void *);
    va_end(args);

    State &s = state();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.enabled && played(request) && isPtySlave(fd)) {
            int *bits = static_cast<int *>(arg);
            const int given = (request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC) ? *bits : 0;
            const auto at = std::chrono::steady_clock::now();
            // A failing call is recorded too, but changes neither outputs nor inputs.
            if (s.failure) {
                s.calls.push_back({request, given, s.outputs, at});
                errno = s.failure;
                return -1;
            }
            constexpr int outputMask = TIOCM_DTR | TIOCM_RTS;
            switch (request) {
            case TIOCMGET:
                // With CTS up and noise on CTS and DCD, one read gives DCD, the next CTS again.
                s.inputs ^= s.noise;
                *bits = s.outputs | s.inputs;
                break;
            case TIOCMSET: s.outputs = given & outputMask; break;
            case TIOCMBIS: s.outputs |= given & outputMask; break;
            case TIOCMBIC: s.outputs &= ~given; break;
            }
            s.calls.push_back({request, given, s.outputs, at});
            return 0;
        }
    }
    // Reached with the mutex released, so a slow real call holds up no other thread.
    return __real_ioctl(fd, request, arg);
}

namespace fakelines {

void enable(bool on)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.enabled = on;
    // Clears when disabling too, so read the calls first.
    s.outputs = s.inputs = s.noise = s.failure = 0;
    s.calls.clear();
}

void setInputs(int bits)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.inputs = bits & (TIOCM_CTS | TIOCM_DSR | TIOCM_CD | TIOCM_RI);
}

void toggleInputs(int bits)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.noise = bits & (TIOCM_CTS | TIOCM_DSR | TIOCM_CD | TIOCM_RI);
}

int outputs()
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.outputs;
}

void setOutputs(int bits)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.outputs = bits & (TIOCM_DTR | TIOCM_RTS);
}

void failWith(int err)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.failure = err;
}

std::vector<Call> calls()
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.calls;
}

} // namespace fakelines
