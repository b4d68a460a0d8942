// Opening, receiving and closing against a real pseudo-terminal, through the window.

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <QDir>
#include <QLabel>
#include <QSignalSpy>

#include "formats/configpath.h"
#include "mainwindow/mainwindow.h"
#include "serial/permissionhint.h"
#include "serial/readerthread.h"
#include "serial/serialport.h"
#include "testsupport.h"
#include "widgets/animationswitchbutton.h"
#include "widgets/balloontip.h"
#include "widgets/combo.h"

using testsupport::balloonMessage;
using testsupport::balloonTitle;
using testsupport::paneLines;

class TestConnection : public QObject {
    Q_OBJECT

    std::unique_ptr<MainWindow> w;

    void clickSwitch() { QTest::mouseClick(w->asbtnOpen, Qt::LeftButton); }

private slots:
    void init()
    {
        testsupport::freshStart();
        w = std::make_unique<MainWindow>();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    }

    void cleanup() { w.reset(); }

    void receivesBurstsAsLinesAndRecoversFromHangUp()
    {
        testsupport::Pty pty;
        QVERIFY(testsupport::openPortOn(*w, pty));
        QVERIFY(w->asbtnOpen->checked);
        QVERIFY(!w->cmbPort->isEnabled());
        QCOMPARE(w->windowTitle(), QStringLiteral("Nerolith on %1 [9600, 8N1]").arg(pty.slavePath));

        QVERIFY(pty.writeAll(QByteArray::fromHex("31320d0a")));
        QTRY_COMPARE(paneLines(*w), QStringList{"31 32 0D 0A "});
        w->actionHex_lowercase->trigger();
        QVERIFY(pty.writeAll(QByteArray::fromHex("0aff31")));
        QTRY_COMPARE(paneLines(*w), (QStringList{"31 32 0D 0A ", "0a ff 31 "}));
        w->actionAscii->trigger();
        QVERIFY(pty.writeAll("a\\tb"));
        QTRY_COMPARE(paneLines(*w).size(), 3);
        QCOMPARE(paneLines(*w).last(), QStringLiteral("a\tb"));

        // The device goes away: the port closes and the window says why.
        pty.closeMaster();
        QTRY_COMPARE(balloonTitle(), QStringLiteral("Read Failed"));
        QVERIFY(!w->serialport.isOpen());
        QVERIFY(!w->asbtnOpen->checked);
        QCOMPARE(w->windowTitle(), QStringLiteral("Nerolith"));
        QVERIFY(w->cmbPort->isEnabled());

        // One more click opens the port again, on a new device at the same place.
        testsupport::Pty again;
        QVERIFY(testsupport::openPortOn(*w, again));
        QVERIFY(again.writeAll("\x41"));
        QTRY_COMPARE(paneLines(*w).last(), QStringLiteral("A"));
        clickSwitch();
        QVERIFY(!w->serialport.isOpen());
        QCOMPARE(w->windowTitle(), QStringLiteral("Nerolith"));
    }

    void titleShowsParameters()
    {
        testsupport::Pty pty;
        w->cmbPort->setCurrentText(pty.slavePath);
        w->cmbBaudRate->setCurrentText("57600");
        w->cmbDataBits->setCurrentText("7");
        w->cmbParity->setCurrentText("Mark");
        w->cmbStopBits->setCurrentText("2");
        w->chkXonXoff->setChecked(true);
        w->chkRTSCTS->setChecked(true);
        clickSwitch();
        QVERIFY(w->serialport.isOpen());
        QCOMPARE(w->windowTitle(),
                 QStringLiteral("Nerolith on %1 [57600, 7M2 RTS/CTS Xon/Xoff]").arg(pty.slavePath));
        // Changed while open: the port takes it at once, the title keeps the opening rate.
        w->cmbBaudRate->setCurrentText("115200");
        QCOMPARE(w->serialport.baudrate(), 115200L);
        QVERIFY(w->windowTitle().contains("[57600,"));
    }

    void openFailures_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("baud");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::newRow("port empty") << "" << "9600" << "Invalid parameters" << "Port is empty";
        QTest::newRow("baud empty") << "/dev/null" << "" << "Invalid parameters" << "Baudrate is empty";
        QTest::newRow("missing device") << "/dev/nerolith-missing" << "9600" << "Open port failed"
                                        << "No such file or directory";
        QTest::newRow("baud not a number") << "/dev/null" << "abc" << "Open port failed" << "";
    }

    void openFailures()
    {
        QFETCH(QString, port);
        QFETCH(QString, baud);
        QFETCH(QString, title);
        QFETCH(QString, message);
        w->cmbPort->setCurrentText(port);
        // An empty or non-numeric rate is refused by the handle as soon as it is typed;
        // the refusal goes to the error log's hook, not out through the combo box's
        // signal. Opening must refuse it again.
        w->cmbBaudRate->setCurrentText(baud);
        clickSwitch();
        QCOMPARE(balloonTitle(), title);
        QVERIFY2(balloonMessage().contains(message), qPrintable(balloonMessage()));
        QVERIFY(!w->serialport.isOpen());
        QVERIFY(!w->asbtnOpen->checked);
        QCOMPARE(w->windowTitle(), QStringLiteral("Nerolith"));
        // The switch shows no movement: its slider stays at the off end.
        QTRY_COMPARE(w->asbtnOpen->sliderX.value_or(-1), w->asbtnOpen->width() - w->asbtnOpen->height());
    }

    // Another program, or another window, has the port: the open fails as busy and says
    // so like any other open failure, with who may hold it, and the other side keeps its
    // bytes.
    void portInUseElsewhereFailsAsBusy()
    {
        testsupport::Pty pty;
        SerialPort other;
        other.setPort(pty.slavePath.toStdString());
        other.open();
        testsupport::StdoutCapture out;
        w->cmbPort->setCurrentText(pty.slavePath);
        clickSwitch();
        const QString text = "Could not open " + pty.slavePath + ": Device or resource busy";
        QCOMPARE(balloonTitle(), QStringLiteral("Open port failed"));
        QCOMPARE(balloonMessage(), text + busyHint(pty.slavePath));
        QVERIFY(!balloonMessage().contains("udev") && !balloonMessage().contains("usermod"));
        QVERIFY(!w->serialport.isOpen());
        QVERIFY(!w->asbtnOpen->checked);
        QVERIFY2(out.text().contains(text), qPrintable(out.text()));

        other.close();
        clickSwitch();
        QVERIFY(w->serialport.isOpen());
    }

    void permissionDeniedAddsHint()
    {
        if (geteuid() == 0)
            QSKIP("root opens any device regardless of its mode; the hint text is checked "
                  "in the serial tests with an unprivileged child process");
        testsupport::Pty pty;
        QFile::setPermissions(pty.slavePath, QFileDevice::ReadOwner);
        w->cmbPort->setCurrentText(pty.slavePath);
        clickSwitch();
        QCOMPARE(balloonTitle(), QStringLiteral("Open port failed"));
        QVERIFY(balloonMessage().contains("Permission denied"));
        QVERIFY(balloonMessage().endsWith(permissionHint(pty.slavePath)));
    }

    // Joining the device's group where a group other than the superuser's owns it, else a
    // udev rule that gives it to this account alone; never a mode that opens it to all.
    void permissionHintNamesTheOwningGroup()
    {
        QTemporaryFile device;
        QVERIFY(device.open());
        QString owner;
        if (geteuid() == 0) {
            const struct group *dialout = getgrnam("dialout");
            if (!dialout)
                QSKIP("no dialout group to hand the fixture to");
            QCOMPARE(fchown(device.handle(), uid_t(-1), dialout->gr_gid), 0);
            owner = QStringLiteral("dialout");
        } else {
            const struct group *own = getgrgid(getegid());
            QVERIFY(own);
            owner = QString::fromLocal8Bit(own->gr_name);
            if (owner == QLatin1String("root"))
                QSKIP("the test's own group is the superuser's");
        }
        QCOMPARE(permissionHint(device.fileName()),
                 QStringLiteral("\n\n For lasting access, join the group %1 that owns it:\n"
                                " \"sudo usermod -aG %1 $USER\", then log in again")
                     .arg(owner));

        const passwd *me = getpwuid(geteuid());
        QVERIFY(me);
        const QString rule =
            QStringLiteral("\n\n For lasting access for your account alone, let a udev rule make "
                           "you the device's owner whenever it appears:\n"
                           " echo 'KERNEL==\"%1\", OWNER=\"%2\"' | "
                           "sudo tee /etc/udev/rules.d/70-nerolith-%1.rules\n"
                           " then plug the device in again or run \"sudo udevadm trigger\"");
        const QString account = QString::fromLocal8Bit(me->pw_name);
        QCOMPARE(QFileInfo("/dev/null").groupId(), 0u);
        QCOMPARE(permissionHint("/dev/null"), rule.arg("null", account));
        QCOMPARE(permissionHint("/dev/nerolith-missing"), rule.arg("nerolith-missing", account));
        // A link, as under /dev/serial/by-id, is named in the rule by its device's name.
        QTemporaryDir links;
        const QString link = links.filePath("usb-Vendor_Adapter-if00-port0");
        QVERIFY(QFile::link("/dev/null", link));
        QCOMPARE(permissionHint(link), rule.arg("null", account));
        for (const QString &port : {device.fileName(), QStringLiteral("/dev/null")})
            QVERIFY(!permissionHint(port).contains("chmod"));
    }

    // Which refusal gets which hint: the port's own text stays as it is in front.
    void refusedOpenHintFollowsTheReason_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("hint");
        const QString port = QStringLiteral("/dev/null");
        QTest::newRow("permission") << "Could not open /dev/null: Permission denied"
                                    << permissionHint(port);
        QTest::newRow("busy") << "Could not open /dev/null: Device or resource busy"
                              << busyHint(port);
        QTest::newRow("missing") << "Could not open /dev/null: No such file or directory"
                                 << QString();
        QTest::newRow("not a serial port")
            << "Could not open /dev/null: Inappropriate ioctl for device (not a serial port)"
            << QString();
    }

    void refusedOpenHintFollowsTheReason()
    {
        QFETCH(QString, reason);
        QFETCH(QString, hint);
        QCOMPARE(refusedOpenHint("/dev/null", reason), hint);
    }

    void onOpenIgnoresRepeats()
    {
        testsupport::Pty pty;
        w->cmbPort->setCurrentText(pty.slavePath);
        w->onOpen(false);   // closed already: nothing
        QVERIFY(!w->serialport.isOpen());
        clickSwitch();
        QVERIFY(w->serialport.isOpen());
        w->onOpen(true);    // open already: nothing, the reader keeps running
        QVERIFY(w->serialport.isOpen());
        QVERIFY(pty.writeAll("\x01"));
        QTRY_COMPARE(paneLines(*w), QStringList{"01 "});
    }
};

NEROLITH_TEST_MAIN(TestConnection)
#include "tst_connection.moc"
