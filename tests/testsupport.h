#pragma once
// Shared scaffolding of the window's test executables: a private HOME per run, the
// offscreen platform, the built-in resources, and a window with its port open on a kernel
// pseudo-terminal pair (serialsupport.h).

#include <memory>

#include <QApplication>
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtTest>

#include "serialsupport.h"
#include "testhome.h"

class MainWindow;

namespace testsupport {

// Points HOME at a fresh temporary folder for the whole process (temporaryHome) and
// makes the offscreen platform the default. Call before the application object exists.
void prepareEnvironment();

// `blob` with the four bytes at `at` replaced by `value`, big-endian, as QDataStream writes
// a 32-bit number.
QByteArray withInt(QByteArray blob, int at, quint32 value);

// Save Log of `w` to `path`, waited for (it runs beside the window's thread); whether the
// file was saved.
bool saveLog(MainWindow &w, const QString &path);

// The lines the output pane of `w` shows, without the empty first line every pane starts
// with (each line appended begins with a line feed).
QStringList paneLines(const MainWindow &w);

// The title and message of the balloon on screen, empty when there is none.
QString balloonTitle();
QString balloonMessage();

// A settings folder as on a first run, and no balloon left from an earlier test.
void freshStart();

// Opens the port of `w` on the slave of `pty` through the port box and the switch, as a
// user does; tells whether it is open.
bool openPortOn(MainWindow &w, const Pty &pty);

// A window with its port open on a pseudo-terminal of its own, for tests that each need
// one afresh: open() from init(), close() from cleanup().
struct OpenWindowFixture {
    ~OpenWindowFixture();
    // After freshStart(); false when the port did not open.
    bool open();
    // The window goes first: it closes the port before the device side goes.
    void close();

    std::unique_ptr<MainWindow> w;
    std::unique_ptr<Pty> pty;
};

// Collects what the process writes to standard output while it lives.
class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture &) = delete;
    StdoutCapture &operator=(const StdoutCapture &) = delete;
    QString text();   // what was written so far

private:
    int _saved = -1;
    QTemporaryFile _file;
};

} // namespace testsupport

#include "mainwindow/startup.h"

#define NEROLITH_TEST_MAIN(TestObject)                                                    \
    int main(int argc, char **argv)                                                      \
    {                                                                                    \
        testsupport::prepareEnvironment();                                               \
        registerNerolithResources();                                                     \
        QApplication app(argc, argv);                                                    \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                         \
        TestObject tc;                                                                   \
        QTEST_SET_MAIN_SOURCE_PATH                                                       \
        return QTest::qExec(&tc, argc, argv);                                            \
    }
