#include "serial/permissionhint.h"

#include <cerrno>
#include <cstring>

#include <QFileInfo>

#include "serial/devicegroup.h"

#ifdef Q_OS_UNIX
#include <pwd.h>
#include <unistd.h>

#include <vector>
#endif

namespace {

// The system's text for `err`, as the port's error texts end in it.
QString systemText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// The account's login name; "$USER" for the shell to fill in when it cannot be told.
QString accountName()
{
#ifdef Q_OS_UNIX
    const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? std::size_t(size) : 16384);
    passwd entry{};
    passwd *found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
#endif
    return QStringLiteral("$USER");
}

} // namespace

QString permissionHint(const QString &port)
{
    const QString group = QString::fromStdString(deviceGroup(port.toStdString()));
    if (!group.isEmpty() && group != QLatin1String("root"))
        return QStringLiteral("\n\n For lasting access, join the group %1 that owns it:\n"
                              " \"sudo usermod -aG %1 $USER\", then log in again")
            .arg(group);
    // The rule matches the kernel's name of the device, which a link such as
    // /dev/serial/by-id/... is not.
    const QFileInfo info(port);
    const QString target = info.canonicalFilePath();
    const QString kernelName = QFileInfo(target.isEmpty() ? port : target).fileName();
    return QStringLiteral("\n\n For lasting access for your account alone, let a udev rule "
                          "make you the device's owner whenever it appears:\n"
                          " echo 'KERNEL==\"%1\", OWNER=\"%2\"' | "
                          "sudo tee /etc/udev/rules.d/70-nerolith-%1.rules\n"
                          " then plug the device in again or run \"sudo udevadm trigger\"")
        .arg(kernelName, accountName());
}

QString busyHint(const QString &port)
{
    return QStringLiteral("\n\n Another program has the port open (\"fuser -v %1\" names it)."
                          "\n A pseudo-terminal stays locked after a program that had it open "
                          "was killed, until the program on its other side, which made it, "
                          "closes it: restart that one.")
        .arg(port);
}

QString refusedOpenHint(const QString &port, const QString &reason)
{
    if (reason.contains(systemText(EACCES)))
        return permissionHint(port);
    if (reason.contains(systemText(EBUSY)))
        return busyHint(port);
    return {};
}
