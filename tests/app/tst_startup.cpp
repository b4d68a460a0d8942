// Start-up, the settings folder and the error log.

#include <cerrno>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include "formats/configpath.h"
#include "formats/except_logger.h"
#include "formats/settingsdoc.h"
#include "testsupport.h"

class TestStartup : public QObject {
    Q_OBJECT

    // Starts the program itself with `home` as its HOME, on the offscreen platform.
    static void startProgram(QProcess &proc, const QString &home, const QStringList &args = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        proc.setProcessEnvironment(env);
        proc.start(QStringLiteral(NEROLITH_BINARY), args);
    }

    static QStringList logLines()
    {
        QFile log(configpath::get_config_path(QStringLiteral("error.log")));
        if (!log.open(QIODevice::ReadOnly | QIODevice::Text))
            return {};
        return QString::fromLocal8Bit(log.readAll()).split('\n', Qt::SkipEmptyParts);
    }

private slots:
    void recordLayoutAtFixedTime()
    {
        const QDateTime when(QDate(2024, 1, 31), QTime(21, 5, 3, 42));
        QCOMPARE(except_logger::formatRecord(when, "ERROR", "text"),
                 QStringLiteral("2024-01-31 21:05:03,042:ERROR:Pardix:text"));
        // A percent sign is text, not a placeholder; an empty text ends in the last colon.
        QCOMPARE(except_logger::formatRecord(when, "ERROR", "100% %s %1"),
                 QStringLiteral("2024-01-31 21:05:03,042:ERROR:Pardix:100% %s %1"));
        QCOMPARE(except_logger::formatRecord(QDateTime(QDate(2024, 1, 1), QTime(0, 0)), "ERROR", ""),
                 QStringLiteral("2024-01-01 00:00:00,000:ERROR:Pardix:"));
    }

    void reportShape_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("stack");
        QTest::addColumn<QStringList>("middle");   // the records between type line and separator

        QTest::newRow("empty message") << QString() << QStringList() << QStringList{"", ""};
        QTest::newRow("several lines")
            << "first\nsecond\nthird" << QStringList() << QStringList{"first", "second", "third", ""};
        QTest::newRow("trailing blanks cut, leading kept")
            << "  indented   \nnext\t" << QStringList() << QStringList{"  indented", "next", ""};
        QTest::newRow("stack frames")
            << "boom" << QStringList{"  File \"a.cpp\", line 3, in f  ", "  File \"b.cpp\", line 9, in g"}
            << QStringList{"boom", "", "  File \"a.cpp\", line 3, in f", "  File \"b.cpp\", line 9, in g"};
    }

    void reportShape()
    {
        QFETCH(QString, message);
        QFETCH(QStringList, stack);
        QFETCH(QStringList, middle);
        const QString separator(80, '-');
        QStringList expected{separator, "<class 'std::runtime_error'>:"};
        expected += middle;
        expected += separator;
        QCOMPARE(except_logger::failureReport("std::runtime_error", message, stack), expected);
    }

    void settingsFolderComesBackAfterDeletion()
    {
        const QString root = configpath::setting_root();
        QCOMPARE(root, QDir(testsupport::temporaryHome()).filePath(".nerolith"));
        QVERIFY(QDir(root).removeRecursively());
        const QString path = configpath::get_config_path("Nerolith.xml");
        QCOMPARE(path, QDir(root).filePath("Nerolith.xml"));
        QVERIFY(QFileInfo(root).isDir());
    }

    void homeUnsetFallsBackToAccountRecord()
    {
        const QByteArray saved = qgetenv("HOME");
        qunsetenv("HOME");
        const QString root = configpath::compute_setting_root();
        qputenv("HOME", saved);
        const passwd *pw = getpwuid(getuid());
        QVERIFY(pw);
        QCOMPARE(root, QDir(QString::fromLocal8Bit(pw->pw_dir)).filePath(".nerolith"));
    }

    // A failure thrown by a slot while the event loop runs is logged and the loop goes on.
    void failureInSlotIsLoggedAndLoopGoesOn()
    {
        except_logger::installExceptHook();
        const int before = logLines().size();
        bool laterEventRan = false;
        QTimer::singleShot(0, [] { throw std::runtime_error("bad thing\n  second line  "); });
        QTimer::singleShot(20, [&] { laterEventRan = true; });
        QTRY_VERIFY(laterEventRan);

        const QStringList lines = logLines().mid(before);
        const QStringList texts{QString(80, '-'), "<class 'std::runtime_error'>:", "bad thing",
                                "  second line", "", QString(80, '-')};
        QCOMPARE(lines.size(), texts.size());
        const QRegularExpression prefix(
            "^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2},\\d{3}:ERROR:Pardix:(.*)$");
        for (int i = 0; i < lines.size(); ++i) {
            const auto m = prefix.match(lines[i]);
            QVERIFY2(m.hasMatch(), qPrintable(lines[i]));
            QCOMPARE(m.captured(1), texts[i]);
        }
    }

    // The program itself: a settings folder it cannot use stops it before any window, with
    // status 1 and the reason on standard error. The message box that also tells the
    // reason is left out where nobody could answer it, so none of these runs waits.
    void unusableSettingsFolderEndsWithFailureStatus_data()
    {
        QTest::addColumn<bool>("logIsFolder");   // else a file is where the folder should be
        QTest::addColumn<QString>("platform");   // empty: no platform named, no display
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("reason");
        QTest::newRow("file in the way") << false << "offscreen" << "" << "settings folder";
        QTest::newRow("error.log is a folder") << true << "offscreen" << "" << "error log";
        QTest::newRow("no display") << false << "" << "" << "settings folder";
        QTest::newRow("display unreachable") << true << "xcb" << ":9999" << "error log";
    }

    void unusableSettingsFolderEndsWithFailureStatus()
    {
        QFETCH(bool, logIsFolder);
        QFETCH(QString, platform);
        QFETCH(QString, display);
        QFETCH(QString, reason);
        QTemporaryDir home;
        const QString root = QDir(home.path()).filePath(".nerolith");
        if (logIsFolder) {
            QVERIFY(QDir().mkpath(QDir(root).filePath("error.log")));
        } else {
            QFile blocker(root);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(name);
        if (!platform.isEmpty())
            env.insert("QT_QPA_PLATFORM", platform);
        if (!display.isEmpty())
            env.insert("DISPLAY", display);
        QProcess proc;
        proc.setProcessEnvironment(env);
        proc.start(QStringLiteral(NEROLITH_BINARY), QStringList());
        QVERIFY(proc.waitForFinished(20000));
        QCOMPARE(proc.exitStatus(), QProcess::NormalExit);
        QCOMPARE(proc.exitCode(), 1);
        const QString err = QString::fromLocal8Bit(proc.readAllStandardError());
        QVERIFY2(err.contains("nerolith: Could not") && err.contains(reason) &&
                     err.contains(root),
                 qPrintable(err));
    }

    // --help and --version answer without a display; what Qt does not take is refused.
    void commandLineAnswers_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");   // exact standard output
        QTest::addColumn<QString>("err");   // our part of standard error; Qt may add its own

        const QString version = QStringLiteral("Nerolith " NEROLITH_VERSION "\n");
        const QString usage = QStringLiteral("Usage: nerolith [options] [DEVICE]\n");
        QTest::newRow("--version") << QStringList{"--version"} << 0 << version << "";
        QTest::newRow("-v after a Qt option") << QStringList{"-style", "Fusion", "-v"} << 0 << version << "";
        QTest::newRow("--help") << QStringList{"--help"} << 0 << "usage" << "";
        QTest::newRow("-h") << QStringList{"-h"} << 0 << "usage" << "";
        QTest::newRow("unknown long option")
            << QStringList{"--frobnicate"} << 2 << "" << "nerolith: unknown option --frobnicate\n\n" + usage;
        QTest::newRow("--baud not a number")
            << QStringList{"--baud", "fast"} << 2 << ""
            << "nerolith: option --baud needs a positive whole number, not fast\n\n" + usage;
        QTest::newRow("--port without its device")
            << QStringList{"--port"} << 2 << "" << "nerolith: option --port needs a value\n\n" + usage;
        QTest::newRow("--open with a value")
            << QStringList{"--open=yes"} << 2 << "" << "nerolith: option --open takes no value\n\n" + usage;
        QTest::newRow("--capture without its file")
            << QStringList{"--capture"} << 2 << "" << "nerolith: option --capture needs a value\n\n" + usage;
        QTest::newRow("--capture and --capture-raw")
            << QStringList{"--capture", "a.log", "--capture-raw=b.bin"} << 2 << ""
            << "nerolith: only one of --capture and --capture-raw may be given, once\n\n" + usage;
        QTest::newRow("--reopen with a value")
            << QStringList{"--reopen=on"} << 2 << "" << "nerolith: option --reopen takes no value\n\n" + usage;
        QTest::newRow("port as argument and --port")
            << QStringList{"/dev/ttyUSB0", "--port", "/dev/ttyUSB1"} << 2 << ""
            << "nerolith: the port is given twice, as /dev/ttyUSB0 and with --port\n\n" + usage;
        QTest::newRow("two port arguments")
            << QStringList{"/dev/ttyUSB0", "--open", "/dev/ttyUSB1"} << 2 << ""
            << "nerolith: unexpected argument /dev/ttyUSB1: only one port may be given\n\n" + usage;
        QTest::newRow("unknown after Qt's own")
            << QStringList{"-reverse", "-style", "Fusion", "-x"} << 2 << ""
            << "nerolith: unknown option -x\n\n" + usage;
    }

    void commandLineAnswers()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        if (exitCode == 0) {
            // The answers come before the application object: with no display to reach,
            // the X11 platform would stop the program if one were made.
            env.insert("QT_QPA_PLATFORM", "xcb");
            env.remove("DISPLAY");
            env.remove("WAYLAND_DISPLAY");
        } else {
            env.insert("QT_QPA_PLATFORM", "offscreen");
        }
        QProcess proc;
        proc.setProcessEnvironment(env);
        proc.start(QStringLiteral(NEROLITH_BINARY), args);
        QVERIFY(proc.waitForFinished(20000));
        const QString stdOut = QString::fromLocal8Bit(proc.readAllStandardOutput());
        const QString stdErr = QString::fromLocal8Bit(proc.readAllStandardError());
        QCOMPARE(proc.exitStatus(), QProcess::NormalExit);
        QCOMPARE(proc.exitCode(), exitCode);
        if (out == QLatin1String("usage")) {
            QVERIFY2(stdOut.startsWith("Usage: nerolith [options] [DEVICE]\n"), qPrintable(stdOut));
            QVERIFY(stdOut.contains("--version") && stdOut.contains("--help"));
        } else {
            QCOMPARE(stdOut, out);
        }
        if (exitCode == 0)
            QCOMPARE(stdErr, QString());
        else
            QVERIFY2(stdErr.contains(err) && stdErr.contains("--version"), qPrintable(stdErr));
    }

    // --port (or the port as an argument of its own) and --baud go over the saved port and
    // rate, and --open opens the port once the window is up: the device side then sees the
    // rate the program set, and the port held.
    void commandLineChoosesAndOpensThePort_data()
    {
        QTest::addColumn<QStringList>("args");   // PTY stands for the pseudo-terminal's path
        QTest::newRow("--port") << QStringList{"--port", "PTY", "--baud=57600", "--open"};
        QTest::newRow("port argument") << QStringList{"--baud=57600", "PTY", "--open"};
    }

    void commandLineChoosesAndOpensThePort()
    {
        QFETCH(QStringList, args);
        testsupport::Pty pty;
        args.replaceInStrings(QRegularExpression("^PTY$"), pty.slavePath);
        QTemporaryDir home;
        SettingsValues saved = defaultSettingsValues();
        saved.port = QStringLiteral("/dev/ttyS77");
        saved.baudrate = QStringLiteral("9600");
        QDir(home.path()).mkpath(".nerolith");
        testsupport::writeFile(QDir(home.path()).filePath(".nerolith/Nerolith.xml"),
                               buildSettingsXml(QStringLiteral("Nerolith"), saved).toUtf8());

        QProcess proc;
        startProgram(proc, home.path(), args);
        QVERIFY(proc.waitForStarted());
        // A pseudo-terminal's master reports the terminal settings of its slave.
        auto slaveSpeed = [&] {
            termios t{};
            return ::tcgetattr(pty.master, &t) == 0 ? cfgetospeed(&t) : speed_t(0);
        };
        QTRY_COMPARE_WITH_TIMEOUT(slaveSpeed(), speed_t(B57600), 10000);
        const int other = ::open(pty.slavePath.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        QVERIFY(other >= 0 || errno == EBUSY);
        if (other >= 0) {   // root passes the exclusive flag, not the program's lock
            QCOMPARE(::flock(other, LOCK_EX | LOCK_NB), -1);
            ::close(other);
        }
        proc.kill();
        proc.waitForFinished();
    }

    // --reopen: the port that went away is opened again when its device returns, with the
    // rate the command line chose (the new device side sees it set).
    void commandLineReopenOpensTheReturningPort()
    {
        testsupport::ReturningDevice device;
        QTemporaryDir home;
        QProcess proc;
        startProgram(proc, home.path(), {"--port", device.path, "--baud=57600", "--open", "--reopen"});
        QVERIFY(proc.waitForStarted());
        auto slaveSpeed = [&] {
            termios t{};
            return ::tcgetattr(device.pty->master, &t) == 0 ? cfgetospeed(&t) : speed_t(0);
        };
        QTRY_COMPARE_WITH_TIMEOUT(slaveSpeed(), speed_t(B57600), 10000);
        // The program holds the port it has open with a lock, which a fresh
        // pseudo-terminal does not have until the program opens it.
        auto heldByProgram = [&] {
            const int fd = ::open(device.pty->slavePath.toLocal8Bit().constData(),
                                  O_RDWR | O_NOCTTY | O_NONBLOCK);
            if (fd < 0)
                return errno == EBUSY;
            const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
            ::close(fd);
            return held;
        };
        device.unplug();
        bool plugged = false;
        QTimer::singleShot(300, [&] {
            device.plug();
            plugged = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(plugged, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(heldByProgram(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(slaveSpeed(), speed_t(B57600), 10000);
        QCOMPARE(proc.state(), QProcess::Running);
        proc.kill();
        proc.waitForFinished();
    }

    // A capture to a named pipe that no program reads yet does not hold the window: the
    // port opens as asked, and a reader that comes later gets what arrived.
    void captureToPipeWithoutReaderLeavesTheWindowFree()
    {
        testsupport::Pty pty;
        QTemporaryDir home;
        const QString fifo = QDir(home.path()).filePath(QStringLiteral("cap.fifo"));
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        QProcess proc;
        QElapsedTimer clock;
        clock.start();
        startProgram(proc, home.path(),
                     {"--port", pty.slavePath, "--baud=57600", "--open", "--capture-raw", fifo});
        QVERIFY(proc.waitForStarted());
        auto slaveSpeed = [&] {
            termios t{};
            return ::tcgetattr(pty.master, &t) == 0 ? cfgetospeed(&t) : speed_t(0);
        };
        QTRY_COMPARE_WITH_TIMEOUT(slaveSpeed(), speed_t(B57600), 10000);
        qInfo("the port was open %lld ms after the start", static_cast<long long>(clock.elapsed()));
        QVERIFY(pty.writeAll("before the reader "));
        QTest::qWait(200);
        const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
        QVERIFY(reader >= 0);
        QByteArray got;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                char buffer[256];
                for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;)
                    got.append(buffer, int(n));
                return got == "before the reader ";
            }(),
            5000);
        ::close(reader);
        proc.kill();
        proc.waitForFinished();
    }

    // Without --open the chosen port stays closed.
    void commandLinePortWithoutOpenLeavesItClosed()
    {
        testsupport::Pty pty;
        QTemporaryDir home;
        QProcess proc;
        startProgram(proc, home.path(), {"--port", pty.slavePath, "--baud", "57600"});
        QVERIFY(proc.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(QDir(home.path()).filePath(".nerolith/error.log")), 10000);
        QTest::qWait(1000);
        QCOMPARE(proc.state(), QProcess::Running);
        const int other = ::open(pty.slavePath.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        QVERIFY(other >= 0);
        QCOMPARE(::flock(other, LOCK_EX | LOCK_NB), 0);
        ::close(other);
        proc.kill();
        proc.waitForFinished();
    }

    // Qt's standard options are not ours to refuse: with them the window comes up.
    void qtOptionsStillStartTheWindow()
    {
        QTemporaryDir home;
        QProcess proc;
        startProgram(proc, home.path(), {"-style", "Fusion", "-reverse"});
        QVERIFY(proc.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(QDir(home.path()).filePath(".nerolith/error.log")), 10000);
        QVERIFY(!proc.waitForFinished(1000));   // still running: the event loop is up
        proc.kill();
        proc.waitForFinished();
    }

    void firstStartLeavesEmptyErrorLog()
    {
        QTemporaryDir home;
        QProcess proc;
        startProgram(proc, home.path());
        QVERIFY(proc.waitForStarted());
        const QString log = QDir(home.path()).filePath(".nerolith/error.log");
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(log), 10000);
        QTest::qWait(500);
        QCOMPARE(proc.state(), QProcess::Running);   // the window is up, not a start-up failure
        proc.kill();
        proc.waitForFinished();
        QCOMPARE(QFileInfo(log).size(), 0);
    }
};

int main(int argc, char **argv)
{
    testsupport::prepareEnvironment();
    registerNerolithResources();
    Application app(argc, argv);   // the program's own, with its failure guard
    TestStartup tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_startup.moc"
