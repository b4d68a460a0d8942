/*
 * Both scanners walk the same argument list, but request() wants an exact spelling while
 * unknownOption() returns whatever still begins with a dash. The two text functions only build
 * strings, so printing and the exit status stay with the caller.
 */
#include "app/cmdline.h"

#include "app/appinfo.h"

namespace cmdline {

Request request(const QStringList &args)
{
    for (const QString &arg : args) {
        if (arg == QLatin1String("--"))
            break;
        // The match is exact and case-sensitive: "-H" or "-hv" falls through to Run.
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help"))
            return Request::Help;
        if (arg == QLatin1String("-v") || arg == QLatin1String("--version"))
            return Request::Version;
    }
    return Request::Run;
}

QString unknownOption(const QStringList &args)
{
    for (const QString &arg : args) {
        if (arg == QLatin1String("--"))
            break;
        // "-x" has size 2 and is returned whole, dash included.
        if (arg.size() > 1 && arg.startsWith(QLatin1Char('-')))
            return arg;
    }
    return {};
}

QString usage()
{
    return QStringLiteral(
        "Usage: nerolith [options]\n"
        "%1, a terminal for serial ports (UARTs).\n"
        "\n"
        "Options:\n"
        "  -h, --help     show this help and exit\n"
        "  -v, --version  show the name and version and exit\n"
        "\n"
        "Qt's standard options, such as -style NAME or -platform NAME, are taken too.\n")
        .arg(appInfo::title);
}

QString versionText() { return QStringLiteral("%1 %2\n").arg(appInfo::title, appInfo::version); }

} // namespace cmdline
