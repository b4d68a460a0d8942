// Plays the devices for serialport_check, natively or under Wine, which cannot hold a
// pseudo-terminal's master side itself. It makes the pty pairs, maps them as COM ports in
// a Wine prefix when asked, starts the check program with a pipe on its standard input
// and output, and carries out the check's requests on the masters in step with it.
//
//   devicedriver --init-prefix DIR WINE64 WINESERVER
//       makes a fresh Wine prefix in DIR (once per test run: it takes tens of seconds)
//   devicedriver [--wine DIR WINE64 WINESERVER] -- PROGRAM
//       runs PROGRAM PORT0 PORT1 MISSING (natively, or under Wine in the prefix DIR)
//
// A line the check writes that begins with '@' is a request, answered by one line:
//   @write P HEX      feed bytes to port P          -> "ok" (at once; they go out as the
//                     port takes them, so the check need not read while it asks)
//   @read P N MS      up to N bytes within MS ms     -> "data HEX" (HEX may be empty)
//   @line P           the line state the port set   -> "line speed=.. odd=.. ..."
//   @close P          close the master: the device is gone -> "ok"
// Every other line is the check's report and is passed on to standard output.
#include "serial/termios2_linux.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int kPorts = 2;
constexpr int kFirstCom = 5;   // COM5, COM6: clear of the COM1..COM4 a prefix maps itself
constexpr const char *kMissingCom = "COM199";   // no link, and Wine's own default /dev/ttyS198 is absent
constexpr int kRunLimitSeconds = 180;

struct Master {
    int fd = -1;
    std::string slave;
    std::string outgoing;   // fed but not yet taken by the pty
};

[[noreturn]] void die(const std::string &what)
{
    std::fprintf(stderr, "devicedriver: %s\n", what.c_str());
    std::exit(2);
}

void setWineEnvironment(const std::string &prefix, const std::string &wineserver)
{
    setenv("WINEPREFIX", prefix.c_str(), 1);
    // Wine keeps out of the user's home: a folder beside the prefix stands in for it.
    const std::string home = prefix + "-home";
    ::mkdir(home.c_str(), 0700);
    setenv("HOME", home.c_str(), 1);
    setenv("WINESERVER", wineserver.c_str(), 1);
    setenv("WINEDEBUG", "-all", 1);
    // No prompt to install Mono or Gecko, no desktop menu entries.
    setenv("WINEDLLOVERRIDES", "mscoree,mshtml=;winemenubuilder.exe=d", 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
}

int runAndWait(const std::vector<std::string> &args, bool quiet = false)
{
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        die(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        if (quiet) {
            const int null = ::open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
        }
        execv(argv[0], argv.data());
        std::fprintf(stderr, "devicedriver: cannot run %s: %s\n", argv[0], std::strerror(errno));
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string toHex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string fromHex(const std::string &hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// Moves fed bytes into the ptys as far as they take them now.
void pump(std::vector<Master> &masters)
{
    for (Master &m : masters) {
        while (m.fd >= 0 && !m.outgoing.empty()) {
            const ssize_t n = ::write(m.fd, m.outgoing.data(), m.outgoing.size());
            if (n <= 0)
                break;
            m.outgoing.erase(0, size_t(n));
        }
    }
}

bool writeAll(int fd, const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += size_t(n);
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 100);
        } else if (!(n < 0 && errno == EINTR)) {
            return false;
        }
    }
    return true;
}

std::string readFor(std::vector<Master> &masters, int fd, size_t count, int ms)
{
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    char buffer[65536];
    while (out.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            break;
        pump(masters);
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(std::min<long long>(left, 20))) <= 0)
            continue;
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, count - out.size()));
        if (n > 0)
            out.append(buffer, size_t(n));
        else if (n == 0 || (errno != EAGAIN && errno != EINTR))
            break;
    }
    return out;
}

// What the kernel kept of the slave's line state. A pty keeps 8 data bits and drops
// PARENB whatever is asked, so those are not reported; the odd and mark/space bits are.
std::string lineState(int master)
{
    linuxtty::LineState s;
    if (const int err = linuxtty::getLineState(master, s))
        return std::string("error ") + std::strerror(err);
    auto bit = [](unsigned int flags, unsigned int mask) { return (flags & mask) ? "1" : "0"; };
    const bool raw = !(s.lflag & (ICANON | ECHO | ISIG | IEXTEN)) && !(s.oflag & OPOST)
                     && !(s.iflag & (ICRNL | INLCR | IGNCR | ISTRIP))
                     && (s.cflag & (CLOCAL | CREAD)) == (CLOCAL | CREAD);
    return "line speed=" + std::to_string(s.ospeed) + " odd=" + bit(s.cflag, PARODD)
           + " markspace=" + bit(s.cflag, CMSPAR) + " twostop=" + bit(s.cflag, CSTOPB)
           + " rtscts=" + bit(s.cflag, CRTSCTS) + " xon=" + bit(s.iflag, IXON)
           + " xoff=" + bit(s.iflag, IXOFF) + " raw=" + (raw ? "1" : "0");
}

std::string answer(const std::string &request, std::vector<Master> &masters)
{
    std::vector<std::string> words;
    size_t at = 0;
    while (at < request.size()) {
        const size_t end = request.find(' ', at);
        words.push_back(request.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? request.size() : end + 1;
    }
    if (words.size() < 2)
        return "error malformed request";
    const int index = std::atoi(words[1].c_str());
    if (index < 0 || index >= int(masters.size()) || masters[size_t(index)].fd < 0)
        return "error no such port";
    Master &m = masters[size_t(index)];
    const std::string &verb = words[0];
    if (verb == "@write") {
        m.outgoing += fromHex(words.size() > 2 ? words[2] : "");
        pump(masters);
        return "ok";
    }
    if (verb == "@read" && words.size() == 4)
        return "data " + toHex(readFor(masters, m.fd, std::stoul(words[2]), std::stoi(words[3])));
    if (verb == "@line")
        return lineState(m.fd);
    if (verb == "@close") {
        ::close(m.fd);
        m.fd = -1;
        m.outgoing.clear();
        return "ok";
    }
    return "error unknown request";
}

int initPrefix(const std::string &prefix, const std::string &wine, const std::string &wineserver)
{
    runAndWait({"/bin/rm", "-rf", prefix, prefix + "-home"});
    setWineEnvironment(prefix, wineserver);
    const auto start = std::chrono::steady_clock::now();
    const int rc = runAndWait({wine, "wineboot", "-i"});
    runAndWait({wineserver, "-w"});
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::steady_clock::now() - start).count();
    std::printf("Wine prefix %s made in %lld s (wineboot status %d)\n", prefix.c_str(),
                static_cast<long long>(seconds), rc);
    struct stat st{};
    return rc == 0 && ::stat((prefix + "/system.reg").c_str(), &st) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 4 && args[0] == "--init-prefix")
        return initPrefix(args[1], args[2], args[3]);

    std::string prefix, wine, wineserver;
    size_t at = 0;
    if (args.size() > 4 && args[0] == "--wine") {
        prefix = args[1];
        wine = args[2];
        wineserver = args[3];
        at = 4;
    }
    if (at + 2 != args.size() || args[at] != "--")
        die("usage: devicedriver [--wine PREFIX WINE64 WINESERVER] -- PROGRAM");
    const std::string program = args[at + 1];

    std::vector<Master> masters(kPorts);
    std::vector<std::string> checkArgs;
    if (!wine.empty()) {
        setWineEnvironment(prefix, wineserver);
        // Our own server, quiet and gone a second after the check: one that the check
        // started would write to the test's output and outlive it.
        if (runAndWait({wineserver, "-p1"}, true) != 0)
            die("cannot start " + wineserver);
        checkArgs = {wine, program};
    } else {
        checkArgs = {program};
    }
    for (int i = 0; i < kPorts; ++i) {
        int slave = -1;
        char name[256] = {};
        if (openpty(&masters[size_t(i)].fd, &slave, name, nullptr, nullptr) != 0)
            die(std::string("openpty: ") + std::strerror(errno));
        // The slave stays closed here so that only the port under test holds it.
        ::close(slave);
        fcntl(masters[size_t(i)].fd, F_SETFL, O_NONBLOCK);
        fcntl(masters[size_t(i)].fd, F_SETFD, FD_CLOEXEC);
        masters[size_t(i)].slave = name;
        if (wine.empty()) {
            checkArgs.push_back(name);
        } else {
            const std::string link = prefix + "/dosdevices/com" + std::to_string(kFirstCom + i);
            ::unlink(link.c_str());
            if (::symlink(name, link.c_str()) != 0)
                die("cannot link " + link + ": " + std::strerror(errno));
            checkArgs.push_back("COM" + std::to_string(kFirstCom + i));
        }
    }
    if (wine.empty()) {
        checkArgs.push_back("/dev/nerolith-no-such-port");
    } else {
        ::unlink((prefix + "/dosdevices/com199").c_str());
        checkArgs.push_back(kMissingCom);
    }

    int toCheck[2], fromCheck[2];
    if (pipe2(toCheck, O_CLOEXEC) != 0 || pipe2(fromCheck, O_CLOEXEC) != 0)
        die(std::string("pipe: ") + std::strerror(errno));
    const pid_t pid = fork();
    if (pid < 0)
        die(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        dup2(toCheck[0], 0);
        dup2(fromCheck[1], 1);
        std::vector<char *> argvCheck;
        for (const std::string &a : checkArgs)
            argvCheck.push_back(const_cast<char *>(a.c_str()));
        argvCheck.push_back(nullptr);
        execv(argvCheck[0], argvCheck.data());
        std::fprintf(stderr, "devicedriver: cannot run %s: %s\n", argvCheck[0], std::strerror(errno));
        _exit(127);
    }
    ::close(toCheck[0]);
    ::close(fromCheck[1]);
    signal(SIGPIPE, SIG_IGN);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kRunLimitSeconds);
    std::string pending;
    bool timedOut = false;
    bool exited = false;
    int status = 0;
    char buffer[65536];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pump(masters);
        std::vector<pollfd> fds{{fromCheck[0], POLLIN, 0}};
        for (const Master &m : masters)
            if (m.fd >= 0 && !m.outgoing.empty())
                fds.push_back({m.fd, POLLOUT, 0});
        const int ready = ::poll(fds.data(), fds.size(), int(std::min<long long>(left, 200)));
        if (ready > 0 && !(fds[0].revents & (POLLIN | POLLHUP)))
            continue;
        if (ready <= 0) {
            // A wineserver started by the check may hold the pipe open after the check
            // has ended, so its end is not always seen as the end of the pipe.
            if (!exited && waitpid(pid, &status, WNOHANG) == pid)
                exited = true;
            else if (exited)
                break;
            continue;
        }
        const ssize_t n = ::read(fromCheck[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        pending.append(buffer, size_t(n));
        size_t eol;
        while ((eol = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, eol);
            pending.erase(0, eol + 1);
            if (!line.empty() && line.back() == '\r')   // a Windows program's text mode
                line.pop_back();
            if (!line.empty() && line[0] == '@') {
                const std::string reply = answer(line, masters) + "\n";
                if (!writeAll(toCheck[1], reply))
                    break;
            } else {
                std::printf("%s\n", line.c_str());
                std::fflush(stdout);
            }
        }
    }
    if (timedOut) {
        std::printf("devicedriver: the check ran longer than %d s; stopped\n", kRunLimitSeconds);
        kill(pid, SIGKILL);
    }
    ::close(toCheck[1]);
    ::close(fromCheck[0]);
    while (!exited && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    for (Master &m : masters)
        if (m.fd >= 0)
            ::close(m.fd);
    if (!wine.empty())
        runAndWait({wineserver, "-w"});
    if (timedOut)
        return 1;
    if (WIFSIGNALED(status)) {
        std::printf("devicedriver: the check ended by signal %d\n", WTERMSIG(status));
        return 1;
    }
    return WEXITSTATUS(status);
}
