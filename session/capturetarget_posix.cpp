#include "session/capturetarget.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>

#include "formats/errors.h"

namespace {

QString systemText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// A folder where any user may make a name but only its owner may remove it: another user
// can plant a link or a file there at a name the program is about to use.
bool sharedFolder(const QByteArray &folder)
{
    struct stat st {};
    return ::stat(folder.constData(), &st) == 0 && (st.st_mode & S_ISVTX) &&
           (st.st_mode & S_IWOTH);
}

} // namespace

CaptureTarget::~CaptureTarget() { close(); }

bool CaptureTarget::isOpen() const { return _fd >= 0; }

void CaptureTarget::close()
{
    if (_fd >= 0)
        ::close(_fd);
    _fd = -1;
}

CaptureTarget::Opened CaptureTarget::open(const QString &path, Open how)
{
    close();
    _path = path;
    const QByteArray name = QFile::encodeName(path);
    const auto refuse = [&path](const QString &reason) {
        return FileError(QStringLiteral("Could not open %1: %2").arg(path, reason));
    };
    // Never blocks: a pipe without a reader fails with ENXIO instead of waiting for one.
    int flags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (how != Open::AppendExisting)
        flags |= O_CREAT;
    if (how == Open::CreateNew) {
        flags |= O_EXCL | O_NOFOLLOW;
    } else {
        flags |= O_APPEND;
        if (sharedFolder(QFile::encodeName(QFileInfo(path).absolutePath()))) {
            struct stat st {};
            if (::lstat(name.constData(), &st) == 0) {
                if (S_ISLNK(st.st_mode))
                    throw refuse(QStringLiteral("it is a symbolic link, in a folder that "
                                                "every user may write to"));
                if (st.st_uid != ::geteuid())
                    throw refuse(QStringLiteral("it belongs to another user, in a folder "
                                                "that every user may write to"));
            }
            // A link planted between the look and the open is not followed either.
            flags |= O_NOFOLLOW;
        }
    }
    const int fd = ::open(name.constData(), flags, 0666);
    if (fd < 0) {
        const int err = errno;
        if (err == ENXIO)
            return Opened::NoReader;
        if (err == EEXIST && how == Open::CreateNew)
            throw Exists();
        if (err == ELOOP)
            throw refuse(QStringLiteral("it is a symbolic link, in a folder that every user "
                                        "may write to"));
        throw refuse(systemText(err));
    }
    _fd = fd;
    return Opened::Yes;
}

qint64 CaptureTarget::write(const char *data, qint64 size, int waitMs)
{
    for (;;) {
        const ssize_t n = ::write(_fd, data, size_t(size));
        if (n >= 0)
            return n;
        const int err = errno;
        if (err == EINTR)
            continue;
        if (err != EAGAIN && err != EWOULDBLOCK)
            throw FileError(systemText(err));
        // A pipe that is full: wait until it takes more, for the time given.
        pollfd pfd{_fd, POLLOUT, 0};
        const int ready = ::poll(&pfd, 1, waitMs);
        if (ready == 0)
            return 0;
        if (ready < 0 && errno != EINTR)
            throw FileError(systemText(errno));
        waitMs = 0;
    }
}

void CaptureTarget::truncate()
{
    struct stat st {};
    if (::fstat(_fd, &st) != 0)
        throw FileError(systemText(errno));
    if (S_ISREG(st.st_mode) && ::ftruncate(_fd, 0) != 0)
        throw FileError(systemText(errno));
}

bool CaptureTarget::stillAtPath() const
{
    struct stat open {}, named {};
    if (::fstat(_fd, &open) != 0)
        return false;
    if (S_ISREG(open.st_mode) && open.st_nlink == 0)
        return false;
    return ::stat(QFile::encodeName(_path).constData(), &named) == 0 &&
           named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}
