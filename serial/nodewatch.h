#pragma once
// Where a port's device node lives, and notice of changes there, without Qt: inotify on
// the folders on POSIX; on Windows no notice (the owner polls) and a look-up of the COM
// name. Used while a lost port is waited for.

#include <string>
#include <vector>

// `path` with every symbolic link resolved (/dev/serial/by-id/usb-... -> /dev/ttyUSB0);
// `path` itself when it cannot be resolved (nothing there now) and on Windows.
std::string resolvedDevicePath(const std::string &path);

// Whether a device is at `path` now: a node, or a link that leads to one, on POSIX; a COM
// name that the system knows on Windows.
bool deviceNodePresent(const std::string &path);

class NodeWatch {
public:
    // Watches the folder of each path for entries that come, go or change their owner or
    // mode. A folder that is gone is watched through the nearest one above it that exists.
    explicit NodeWatch(std::vector<std::string> paths);
    ~NodeWatch();
    NodeWatch(const NodeWatch &) = delete;
    NodeWatch &operator=(const NodeWatch &) = delete;

    // Becomes readable when something changes in a watched folder; -1 when the system
    // gives no such notice, and then the owner looks from time to time.
    int handle() const { return _fd; }
    // Takes the pending notices, and watches again the folders that have come back.
    void drain();

private:
    void arm();

    std::vector<std::string> _folders;
    int _fd = -1;
};
