#pragma once
// The private HOME and locale that every test process runs with, and whole-file helpers;
// free of widgets, so the tests of the formats library can use it too.

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace testsupport {

// Whole-file helpers for fixtures; readFile gives an empty array for a missing file.
inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write the fixture %s", qPrintable(path));
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Points HOME at a fresh temporary folder for the whole process (made on the first call)
// and returns it. Call before the application object exists.
inline QString temporaryHome()
{
    static QTemporaryDir *home = nullptr;
    if (!home) {
        home = new QTemporaryDir();
        qputenv("HOME", home->path().toLocal8Bit());
        // Text files are read and written in the locale's encoding: make it UTF-8 for every run.
        qputenv("LC_ALL", "C.UTF-8");
    }
    return home->path();
}

} // namespace testsupport

// main() of a test that needs no GUI.
#define NEROLITH_CORE_TEST_MAIN(TestObject)                                               \
    int main(int argc, char **argv)                                                      \
    {                                                                                    \
        testsupport::temporaryHome();                                                    \
        QCoreApplication app(argc, argv);                                                \
        TestObject tc;                                                                   \
        QTEST_SET_MAIN_SOURCE_PATH                                                       \
        return QTest::qExec(&tc, argc, argv);                                            \
    }

// main() of a test that holds the pane's text against Qt's own text classes, which need a
// QGuiApplication (the test includes <QGuiApplication>).
#define NEROLITH_GUI_TEST_MAIN(TestObject)                                                \
    int main(int argc, char **argv)                                                      \
    {                                                                                    \
        testsupport::temporaryHome();                                                    \
        QGuiApplication app(argc, argv);                                                 \
        TestObject tc;                                                                   \
        QTEST_SET_MAIN_SOURCE_PATH                                                       \
        return QTest::qExec(&tc, argc, argv);                                            \
    }
