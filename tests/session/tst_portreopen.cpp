// A session that waits for its lost device and opens it again: pseudo-terminals behind a
// symbolic link play a device that resets or is replugged; the port list is replaced at
// its one seam to play USB adapters with their identities.
#include "serialsupport.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTimer>

#include "session/capture.h"
#include "session/portreopener.h"
#include "session/portsession.h"

using testsupport::ReturningDevice;

namespace {

PortSettings settingsFor(const QString &path) { return testsupport::portSettings(path, "57600"); }

// Broken links (sockets, eventfds) count too.
int entries(const char *folder)
{
    return int(QDir(folder)
                   .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)
                   .size());
}

// The session's signals in the order they came, by name.
struct Events {
    explicit Events(PortSession &session)
    {
        QObject::connect(&session, &PortSession::readFailed, [this] { names << "readFailed"; });
        QObject::connect(&session, &PortSession::waiting, [this] { names << "waiting"; });
        QObject::connect(&session, &PortSession::reopened, [this] { names << "reopened"; });
        QObject::connect(&session, &PortSession::reopenFailed, [this] { names << "reopenFailed"; });
        QObject::connect(&session, &PortSession::waitEnded, [this] { names << "waitEnded"; });
    }
    QStringList names;
};

// A fake port list whose records the test sets.
struct FakeList {
    std::vector<PortRecord> records;
    PortReopener::Lister lister()
    {
        return [this] { return records; };
    }
    void set(const QString &device, const char *hwid)
    {
        records = {PortRecord{device.toStdString(), "USB Serial", hwid}};
    }
};

} // namespace

class TestPortReopen : public QObject {
    Q_OBJECT

    // Unplugs the device of an open session and waits until the session waits for it.
    static bool loseDevice(PortSession &session, ReturningDevice &device)
    {
        QSignalSpy waiting(&session, &PortSession::waiting);
        device.unplug();
        return waiting.wait(5000) && session.isWaiting() && !session.isOpen();
    }

private slots:
    // The device is back 0.3 s after it went: the session opens it within moments, with
    // the settings it had, and what the device sends right away is received.
    void reopensTheDeviceWhenItReturns()
    {
        ReturningDevice device;
        PortSession session;
        session.setReopen(true);
        Events events(session);
        QSignalSpy received(&session, &PortSession::receivedLines);
        QSignalSpy reopened(&session, &PortSession::reopened);
        QSignalSpy opened(&session, &PortSession::portOpened);
        session.open(settingsFor(device.path));
        QVERIFY(loseDevice(session, device));

        QElapsedTimer sinceReturn;
        QTimer::singleShot(300, [&] {
            device.plug();
            sinceReturn.start();
            device.pty->writeAll("boot banner\r\n");
        });
        QVERIFY(reopened.wait(5000));
        // Generous for a loaded machine; bench_reopen measures the delay.
        QVERIFY2(sinceReturn.elapsed() < 2000, qPrintable(QString::number(sinceReturn.elapsed())));
        QCOMPARE(reopened.first().first().toString(), device.path);
        QVERIFY(session.isOpen());
        QVERIFY(!session.isWaiting());
        QCOMPARE(session.port().baudrate(), 57600L);
        QCOMPARE(events.names,
                 (QStringList{"readFailed", "waiting", "reopened", "waitEnded"}));
        QTRY_VERIFY_WITH_TIMEOUT(!received.isEmpty(), 5000);
        QVERIFY(received.first().first().value<ReceivedLines>().pieces.value(0).bytes.startsWith("boot"));
        // The user's open, then the return, whose output from the device's start is kept.
        QCOMPARE(opened.size(), 2);
        QCOMPARE(opened.at(0).at(0).toBool(), false);
        QCOMPARE(opened.at(1).at(0).toBool(), true);
    }

    // "Every port opened" with reopening: a board that resets twice leaves one file, which
    // goes on across each return; an open by the user starts the next file, and a wait
    // that ends without a return ends the file.
    void returnsGoOnInTheFileOfTheOpen()
    {
        QTemporaryDir folder;
        ReturningDevice device;
        PortSession session;
        session.setReopen(true);
        QSignalSpy reopened(&session, &PortSession::reopened);
        Capture *capture = session.capture();
        capture->setEveryPort(folder.path(), CaptureForm::Raw);
        session.open(settingsFor(device.path));
        const QString path = capture->path();
        QVERIFY(!path.isEmpty());
        QByteArray sent;
        for (const QByteArray &part : {QByteArray("first "), QByteArray("second "), QByteArray("third")}) {
            if (!sent.isEmpty()) {
                QVERIFY(loseDevice(session, device));
                device.plug();
                QVERIFY(reopened.wait(5000));
            }
            QVERIFY(device.pty->writeAll(part));
            sent += part;
            QTRY_COMPARE_WITH_TIMEOUT(testsupport::readFile(path), sent, 5000);
            QCOMPARE(capture->path(), path);
        }
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files).size(), 1);

        // The wait ends without a return: the file ends with it.
        QVERIFY(loseDevice(session, device));
        QVERIFY(capture->isCapturing());
        session.stopWaiting();
        QTRY_VERIFY(!capture->isCapturing());

        // The user's open starts a file of its own.
        device.plug();
        session.open(settingsFor(device.path));
        QVERIFY(capture->isCapturing());
        QVERIFY(capture->path() != path);
        session.close();
    }

    // Each cycle closes what the last one opened: descriptors and threads are as they were
    // once the session is closed again. A worker's thread leaves the system a moment after
    // its join returns, so the count is waited for.
    void cyclesLeaveNoDescriptorOrThreadBehind()
    {
        ReturningDevice device;
        PortSession session;
        session.setReopen(true);
        QSignalSpy reopened(&session, &PortSession::reopened);
        const int fds = entries("/proc/self/fd");
        const int threads = entries("/proc/self/task");
        session.open(settingsFor(device.path));
        for (int cycle = 0; cycle < 5; ++cycle) {
            QVERIFY(loseDevice(session, device));
            device.plug();
            QVERIFY(reopened.wait(5000));
        }
        QVERIFY(loseDevice(session, device));
        session.close();
        device.plug();
        QTRY_COMPARE(entries("/proc/self/fd"), fds);
        QTRY_COMPARE(entries("/proc/self/task"), threads);
    }

    // The user's word, or the option turned off, ends the wait: the device that comes back
    // afterwards is left alone.
    void endedWaitOpensNothing_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("stopWaiting") << 0;
        QTest::newRow("option off") << 1;
        QTest::newRow("close") << 2;
    }

    void endedWaitOpensNothing()
    {
        QFETCH(int, how);
        ReturningDevice device;
        PortSession session;
        session.setReopen(true);
        QSignalSpy reopened(&session, &PortSession::reopened);
        QSignalSpy ended(&session, &PortSession::waitEnded);
        session.open(settingsFor(device.path));
        QVERIFY(loseDevice(session, device));
        if (how == 0)
            session.stopWaiting();
        else if (how == 1)
            session.setReopen(false);
        else
            session.close();
        QCOMPARE(ended.size(), 1);
        QVERIFY(!session.isWaiting());
        device.plug();
        QVERIFY(!reopened.wait(1000));
        QVERIFY(!session.isOpen());
    }

    // A node that is back but refuses the open at first (udev has not given it its group
    // yet, or another program holds it) is tried again until it opens.
    void refusedOpenIsTriedAgain_data()
    {
        QTest::addColumn<bool>("byMode");
        QTest::newRow("held by another program") << false;
        QTest::newRow("no permission") << true;
    }

    void refusedOpenIsTriedAgain()
    {
        QFETCH(bool, byMode);
        if (byMode && geteuid() == 0) {
            // File modes do not bind root: run this row again as user 65534.
            const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
            if (setpriv.isEmpty())
                QSKIP("running as root and no setpriv to run the row as another user");
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            child.start(setpriv, {"--reuid=65534", "--regid=65534", "--clear-groups",
                                  QCoreApplication::applicationFilePath(),
                                  "refusedOpenIsTriedAgain:no permission"});
            QVERIFY(child.waitForFinished(60000));
            QCOMPARE(child.exitCode(), 0);
            return;
        }
        ReturningDevice device;
        PortSession session;
        session.setReopen(true);
        QSignalSpy reopened(&session, &PortSession::reopened);
        session.open(settingsFor(device.path));
        QVERIFY(loseDevice(session, device));

        device.plug();
        const QByteArray node = device.pty->slavePath.toLocal8Bit();
        int holder = -1;
        if (byMode) {
            QCOMPARE(::chmod(node.constData(), 0), 0);
        } else {
            holder = ::open(node.constData(), O_RDWR | O_NOCTTY);
            QVERIFY(holder >= 0);
            QCOMPARE(::flock(holder, LOCK_EX | LOCK_NB), 0);
        }
        QVERIFY(!reopened.wait(1000));
        if (byMode)
            QCOMPARE(::chmod(node.constData(), 0600), 0);
        else
            ::close(holder);
        QVERIFY(reopened.wait(5000));
        QVERIFY(session.isOpen());
    }

    // A node that refuses for longer than the grace ends the wait with the refusal.
    void lastingRefusalEndsTheWait()
    {
        ReturningDevice device;
        PortSession session;
        session.setReopen(true);
        QSignalSpy failed(&session, &PortSession::reopenFailed);
        QSignalSpy ended(&session, &PortSession::waitEnded);
        session.open(settingsFor(device.path));
        QVERIFY(loseDevice(session, device));
        device.plug();
        const int holder = ::open(device.pty->slavePath.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        QVERIFY(holder >= 0);
        QCOMPARE(::flock(holder, LOCK_EX | LOCK_NB), 0);
        QVERIFY(failed.wait(int(PortReopener::REFUSAL_GRACE.count()) + 5000));
        ::close(holder);
        QVERIFY2(failed.first().first().toString().contains("Device or resource busy"),
                 qPrintable(failed.first().first().toString()));
        QCOMPARE(ended.size(), 1);
        QVERIFY(!session.isWaiting());
        QVERIFY(!session.isOpen());
    }

    // What comes back under the old path is opened only when it is the same adapter as far
    // as the port list tells: by serial number where there is one, else by make.
    void opensOnlyTheSameAdapter_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<bool>("opened");
        QTest::newRow("same serial number")
            << "USB VID:PID=0403:6001 SER=A50285BI" << "USB VID:PID=0403:6001 SER=A50285BI" << true;
        QTest::newRow("another serial number")
            << "USB VID:PID=0403:6001 SER=A50285BI" << "USB VID:PID=0403:6001 SER=FT9XK2LQ" << false;
        QTest::newRow("no serial number, same make")
            << "USB VID:PID=1A86:7523" << "USB VID:PID=1A86:7523" << true;
        QTest::newRow("no serial number, another make")
            << "USB VID:PID=1A86:7523" << "USB VID:PID=0403:6001" << false;
        QTest::newRow("not USB") << "n/a" << "n/a" << true;
    }

    void opensOnlyTheSameAdapter()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(bool, opened);
        ReturningDevice device;
        FakeList list;
        list.set(device.pty->slavePath, before.toLatin1().constData());
        PortSession session;
        session.reopener()->setLister(list.lister());
        session.setReopen(true);
        QSignalSpy reopened(&session, &PortSession::reopened);
        session.open(settingsFor(device.path));
        QVERIFY(loseDevice(session, device));
        list.records.clear();
        device.plug();
        list.set(device.pty->slavePath, after.toLatin1().constData());
        QCOMPARE(reopened.wait(1500), opened);
        QCOMPARE(session.isOpen(), opened);
    }

    // The adapter returns under another name (the old one was still taken when it came
    // back) while a different adapter takes the old path: the adapter is opened by its new
    // name, the other one is not.
    void findsTheAdapterUnderItsNewName()
    {
        const char *const mine = "USB VID:PID=0403:6001 SER=A50285BI";
        ReturningDevice device;
        FakeList list;
        list.set(device.pty->slavePath, mine);
        PortSession session;
        session.reopener()->setLister(list.lister());
        session.setReopen(true);
        QSignalSpy reopened(&session, &PortSession::reopened);
        session.open(settingsFor(device.path));
        QVERIFY(loseDevice(session, device));

        device.plug();   // another adapter under the old path
        list.set(device.pty->slavePath, "USB VID:PID=0403:6001 SER=FT9XK2LQ");
        QVERIFY(!reopened.wait(700));

        testsupport::Pty renamed;
        list.records.push_back({renamed.slavePath.toStdString(), "USB Serial", mine});
        QVERIFY(reopened.wait(5000));
        QCOMPARE(reopened.first().first().toString(), renamed.slavePath);
        QCOMPARE(QString::fromStdString(session.port().port()), renamed.slavePath);
        QVERIFY(renamed.writeAll("x"));
        QSignalSpy received(&session, &PortSession::receivedLines);
        QVERIFY(received.wait(5000));
    }
};

NEROLITH_CORE_TEST_MAIN(TestPortReopen)
#include "tst_portreopen.moc"
