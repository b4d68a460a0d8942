#pragma once
// A step of a test run as a user that file permissions bind. Root is not bound by them,
// so as root the step runs in a child process that has taken the account "nobody" (uid
// and gid 65534, no other groups) first. POSIX only.

#include <cerrno>
#include <cstring>
#include <exception>
#include <functional>
#include <string>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>

namespace testsupport {

// Runs `step` in a child process and returns the text it returned, or the text of what it
// threw; "SKIP " and the reason when the child could not change its user.
inline QByteArray runUnprivileged(const std::function<std::string()> &step)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return "SKIP no pipe";
    const pid_t child = fork();
    if (child < 0)
        return "SKIP no child process";
    if (child == 0) {
        ::close(channel[0]);
        std::string text;
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 ||
                               setuid(65534) != 0)) {
            text = std::string("SKIP cannot become uid 65534: ") + std::strerror(errno);
        } else {
            try {
                text = step();
            } catch (const std::exception &e) {
                text = e.what();
            } catch (...) {
                text = "an unknown failure";
            }
        }
        const ssize_t ignored = ::write(channel[1], text.data(), text.size());
        (void)ignored;
        _exit(0);
    }
    ::close(channel[1]);
    QByteArray text;
    char buffer[512];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, int(n));
    ::close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return text;
}

} // namespace testsupport
