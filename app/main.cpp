#include <cstdio>
#include <exception>

#include "app/except_logger.h"
#include "app/startup.h"
#include "mainwindow/mainwindow.h"

#ifdef Q_OS_WIN
#include <QCoreApplication>
#include <QDir>
#include <windows.h>

// Libraries that ship beside the program in "DLLs" are found without touching PATH.
static void addDllFolder(const char *argv0)
{
    wchar_t buffer[32768];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, DWORD(std::size(buffer)));
    const QString exeDir = QFileInfo(QString::fromWCharArray(buffer, int(n))).absolutePath();
    const QString dlls = QDir(exeDir).filePath(QStringLiteral("DLLs"));
    QDir().mkdir(dlls);
    if (!AddDllDirectory(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(dlls).utf16())))
        throw std::runtime_error("AddDllDirectory failed for " + dlls.toStdString());
    (void)argv0;
}
#endif

int main(int argc, char **argv)
{
    try {
        except_logger::installExceptHook();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "nerolith: %s\n", e.what());
        return 1;
    }

    try {
#ifdef Q_OS_WIN
        addDllFolder(argv[0]);
#endif
        registerNerolithResources();
        Application app(argc, argv);
        MainWindow window;
        window.show();
        app.exec();
    } catch (...) {
        // A failure before the event loop runs ends the program, logged.
        except_logger::exceptHook(std::current_exception());
        return 1;
    }
    return 0;
}
