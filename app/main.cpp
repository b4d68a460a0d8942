#include <cstdio>
#include <cstdlib>
#include <exception>

#include <QIcon>
#include <QMessageBox>

#include "formats/appinfo.h"
#include "formats/cmdline.h"
#include "formats/except_logger.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/startup.h"

#ifdef Q_OS_WIN
#include <iterator>
#include <stdexcept>

#include <QDir>
#include <QFileInfo>
#include <windows.h>

// Libraries that ship beside the program in "DLLs" are found without touching PATH.
static void addDllFolder()
{
    wchar_t buffer[32768];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, DWORD(std::size(buffer)));
    const QString exeDir = QFileInfo(QString::fromWCharArray(buffer, int(n))).absolutePath();
    const QString dlls = QDir(exeDir).filePath(QStringLiteral("DLLs"));
    QDir().mkdir(dlls);   // it may exist already
    const std::wstring native = QDir::toNativeSeparators(dlls).toStdWString();
    if (!AddDllDirectory(native.c_str()))
        throw std::runtime_error("Could not add " + dlls.toStdString() +
                                 " to the library search path");
}
#endif

// Qt ends the program through qFatal when it finds no display to connect to; the
// failure being reported must still end with its own status.
static void exitOnFatal(QtMsgType type, const QMessageLogContext &, const QString &msg)
{
    std::fprintf(stderr, "%s\n", msg.toLocal8Bit().constData());
    if (type == QtFatalMsg)
        std::_Exit(1);
}

// Started from a desktop menu, the program has no terminal for its standard error: the
// reason it cannot start is shown in a message box as well. Without an interactive
// display (no display at all, or the offscreen and minimal platforms, as in tests) there
// is nobody to answer the box, so none is shown.
static void showStartupFailure(int &argc, char **argv, const QString &reason)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return;
#endif
    qInstallMessageHandler(exitOnFatal);
    registerNerolithResources();
    QApplication app(argc, argv);
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return;
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/nerolith-icon/nerolith.ico")));
    QMessageBox box(QMessageBox::Critical, appInfo::title,
                    QStringLiteral("%1 cannot start.\n\n%2").arg(appInfo::title, reason),
                    QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

int main(int argc, char **argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    switch (cmdline::request(args)) {
    case cmdline::Request::Help:
        std::fputs(qPrintable(cmdline::usage()), stdout);
        return 0;
    case cmdline::Request::Version:
        std::fputs(qPrintable(cmdline::versionText()), stdout);
        return 0;
    case cmdline::Request::Run:
        break;
    }

    try {
        except_logger::installExceptHook();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "nerolith: %s\n", e.what());
        showStartupFailure(argc, argv, QString::fromLocal8Bit(e.what()));
        return 1;
    }

    try {
#ifdef Q_OS_WIN
        addDllFolder();
#endif
        registerNerolithResources();
        Application app(argc, argv);
        const cmdline::Options options = cmdline::parse(QCoreApplication::arguments().mid(1));
        if (!options.error.isEmpty()) {
            std::fprintf(stderr, "nerolith: %s\n\n%s", qPrintable(options.error),
                         qPrintable(cmdline::usage()));
            return 2;
        }
        // Lets Wayland desktops match the window to the installed desktop entry.
        QGuiApplication::setDesktopFileName(QStringLiteral(NEROLITH_APP_ID));
        MainWindow window;
        window.applyCommandLine(options);
        window.show();
        app.exec();
    } catch (...) {
        // A failure before the event loop runs ends the program, logged.
        except_logger::exceptHook(std::current_exception());
        return 1;
    }
    return 0;
}
