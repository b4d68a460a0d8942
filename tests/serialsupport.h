#pragma once
// What the tests of the port need, free of widgets so that the tests of the serial
// library can use it: kernel pseudo-terminal pairs, reproducible payloads, and a wait
// for a device that has stopped taking bytes.

#include <memory>

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include "testhome.h"

#include "serial/portsettings.h"

class WriterThread;

namespace testsupport {

// A pseudo-terminal pair: the program opens `slavePath`, the test plays the device
// on `master`. The master is closed by the destructor unless closed earlier.
struct Pty {
    Pty();
    ~Pty();
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;

    void closeMaster();
    bool writeAll(const QByteArray &bytes);
    // Reads until `count` bytes arrived or `timeoutMs` passed.
    QByteArray readExactly(int count, int timeoutMs = 5000);
    // Reads whatever arrives until the line has been quiet for `quietMs`.
    QByteArray readAvailable(int quietMs = 200, int timeoutMs = 5000);

    int master = -1;
    QString slavePath;
};

// A device that goes away and comes back, as a USB adapter that is replugged does: a
// pseudo-terminal reached through a symbolic link `path`, which plug() points at a new
// pseudo-terminal each time (the old one may have the same number or another).
struct ReturningDevice {
    ReturningDevice();   // plugged in
    void plug();
    // Closes the device side: the program's port hangs up and the node goes.
    void unplug();

    QTemporaryDir dir;
    QString path;
    std::unique_ptr<Pty> pty;
};

// A master side that nobody reads holds about 13 KiB on Linux: a write of this size keeps
// running for as long as the test does not read.
constexpr int MORE_THAN_A_PTY_HOLDS = 100 * 1024;

// What a port on `path` (a pseudo-terminal's slave, a device's link) is opened with.
PortSettings portSettings(const QString &path, const std::string &baudrate = "115200");

// `size` bytes that are the same for the same seed.
QByteArray randomBytes(int size, quint32 seed);

// Waits, handling events, until the running write of `writer` has taken some bytes and
// then no more for a while: the device has stopped reading. False after 5 s without that.
bool waitForStalledWrite(const WriterThread &writer);

} // namespace testsupport
