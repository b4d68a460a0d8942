#pragma once
// Shared scaffolding of the test executables: a private HOME per run, the offscreen
// platform, the built-in resources, and kernel pseudo-terminal pairs.

#include <QApplication>
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtTest>

#include "testhome.h"

namespace testsupport {

// Points HOME at a fresh temporary folder for the whole process (temporaryHome) and
// makes the offscreen platform the default. Call before the application object exists.
void prepareEnvironment();

// Whole-file helpers for fixtures; readFile gives an empty array for a missing file.
void writeFile(const QString &path, const QByteArray &bytes);
QByteArray readFile(const QString &path);

// The title and message of the balloon on screen, empty when there is none.
QString balloonTitle();
QString balloonMessage();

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

#include "app/startup.h"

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
