// NodeWatch over inotify (Linux).
#include "serial/nodewatch.h"

#include <climits>
#include <cstdlib>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string folderOf(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool isFolder(const std::string &path)
{
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

std::string resolvedDevicePath(const std::string &path)
{
    char buffer[PATH_MAX];
    if (!realpath(path.c_str(), buffer))
        return path;
    return buffer;
}

bool deviceNodePresent(const std::string &path)
{
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

NodeWatch::NodeWatch(std::vector<std::string> paths)
{
    for (const std::string &path : paths) {
        const std::string folder = folderOf(path);
        bool known = false;
        for (const std::string &f : _folders)
            known = known || f == folder;
        if (!known)
            _folders.push_back(folder);
    }
    // Without inotify (a container that has used up its watches, say) the owner polls.
    _fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    arm();
}

NodeWatch::~NodeWatch()
{
    if (_fd >= 0)
        ::close(_fd);
}

void NodeWatch::arm()
{
    if (_fd < 0)
        return;
    // udev gives a new node its group and mode a moment after the kernel made it: a
    // change of attributes is worth a look as well. Adding a watch that exists already
    // changes nothing, so this can run after every notice.
    constexpr uint32_t mask = IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_ATTRIB
                              | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    for (std::string folder : _folders) {
        // /dev/serial/by-id goes when its last adapter does: its parent tells when it is back.
        while (!isFolder(folder) && folder != "/" && folder != ".")
            folder = folderOf(folder);
        inotify_add_watch(_fd, folder.c_str(), mask);
    }
}

void NodeWatch::drain()
{
    if (_fd < 0)
        return;
    alignas(struct inotify_event) char buffer[4096];
    while (::read(_fd, buffer, sizeof buffer) > 0) {
    }
    arm();
}
