// Reopening a port whose device returns, through the window: the menu entry and its
// setting, what the window shows while it waits and when the port is back, and the
// user's actions that end the wait.

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTimer>

#include "formats/configpath.h"
#include "formats/localetext.h"
#include "formats/settingsdoc.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/reopencontroller.h"
#include "testsupport.h"
#include "widgets/animationswitchbutton.h"
#include "widgets/balloontip.h"
#include "widgets/combo.h"
#include "widgets/elidedlabel.h"

using testsupport::ReturningDevice;

namespace {

// The blue lines about the wait, without their times: "lost", "reopened", "failed".
QStringList waitLines(MainWindow &w)
{
    QStringList found;
    for (const QString &line : w.txtEdtOutput->toPlainText().split('\n')) {
        if (line.startsWith("Port ") && line.contains(" lost at "))
            found << "lost";
        else if (line.startsWith("Reopened "))
            found << "reopened";
        else if (line.contains("could not be opened"))
            found << "failed";
        else if (line.startsWith("Stopped waiting for "))
            found << "stopped";
    }
    return found;
}

QString line(MainWindow &w, const QString &start)
{
    for (const QString &l : w.txtEdtOutput->toPlainText().split('\n'))
        if (l.startsWith(start))
            return l;
    return {};
}

} // namespace

class TestReopen : public QObject {
    Q_OBJECT

    std::unique_ptr<MainWindow> w;
    std::unique_ptr<ReturningDevice> device;

    // Opens the window's port on the device with the option on, then unplugs the device
    // and waits until the window shows the wait.
    bool openAndLose()
    {
        w->reopenController->actionReopen->trigger();
        w->cmbPort->setCurrentText(device->path);
        QTest::mouseClick(w->asbtnOpen, Qt::LeftButton);
        if (!w->serialport.isOpen())
            return false;
        QSignalSpy waiting(w->_session, &PortSession::waiting);
        device->unplug();
        return waiting.wait(5000);
    }

private slots:
    void init()
    {
        testsupport::freshStart();
        w = std::make_unique<MainWindow>();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        device = std::make_unique<ReturningDevice>();
    }

    void cleanup()
    {
        w.reset();
        device.reset();
    }

    // The loss is shown as any read failure is, then the wait; the return opens the port
    // again, and what the device says right after its return is in the pane.
    void lostPortIsWaitedForAndReopened()
    {
        QVERIFY(openAndLose());
        const QString title = QStringLiteral("Nerolith on %1 [9600, 8N1]").arg(device->path);
        QCOMPARE(testsupport::balloonTitle(), QStringLiteral("Read Failed"));
        QVERIFY(!w->asbtnOpen->checked);
        QCOMPARE(w->windowTitle(), QStringLiteral("Nerolith"));
        QCOMPARE(w->reopenController->lblWaiting->fullText(),
                 QStringLiteral("Waiting for %1…").arg(device->path));
        QVERIFY(w->reopenController->lblWaiting->isVisible());
        QVERIFY2(line(*w, "Port ").endsWith("; waiting for it to return"),
                 qPrintable(w->txtEdtOutput->toPlainText()));

        QSignalSpy reopened(w->_session, &PortSession::reopened);
        QTimer::singleShot(300, [this] {
            device->plug();
            device->pty->writeAll("U-Boot 2024.01\r\n");
        });
        QVERIFY(reopened.wait(5000));
        QVERIFY(w->asbtnOpen->checked);
        QCOMPARE(w->windowTitle(), title);
        QVERIFY(!w->cmbPort->isEnabled());
        QVERIFY(!w->reopenController->lblWaiting->isVisible());
        QVERIFY(line(*w, "Reopened ").startsWith(QStringLiteral("Reopened %1 at ").arg(device->path)));
        QTRY_VERIFY_WITH_TIMEOUT(w->txtEdtOutput->toPlainText().contains("55 2D 42 6F 6F 74"), 5000);
        QCOMPARE(waitLines(*w), (QStringList{"lost", "reopened"}));
    }

    // Each of the user's actions ends the wait at once, and a line says so: quietly when
    // the switch is turned off, with one try to open when it is turned on; the device that
    // comes back after it is left closed.
    void usersActionEndsTheWait_data()
    {
        QTest::addColumn<int>("action");
        QTest::newRow("switch reports off") << 0;
        QTest::newRow("switch clicked on") << 1;
        QTest::newRow("option turned off") << 2;
        QTest::newRow("another port typed") << 3;
    }

    void usersActionEndsTheWait()
    {
        QFETCH(int, action);
        QVERIFY(openAndLose());
        BalloonTip::hideBalloon();
        switch (action) {
        case 0: w->onOpen(false); break;
        case 1:   // the device is not back: the one try fails as any open does
            QTest::mouseClick(w->asbtnOpen, Qt::LeftButton);
            QCOMPARE(testsupport::balloonTitle(), QStringLiteral("Open port failed"));
            break;
        case 2: w->reopenController->actionReopen->trigger(); break;
        case 3: QTest::keyClicks(w->cmbPort->lineEdit(), "1"); break;
        }
        QVERIFY(!w->_session->isWaiting());
        QVERIFY(!w->reopenController->lblWaiting->isVisible());
        QCOMPARE(waitLines(*w), (QStringList{"lost", "stopped"}));
        const QString stopped = line(*w, "Stopped waiting for ");
        QVERIFY2(stopped.startsWith(QStringLiteral("Stopped waiting for %1 at ").arg(device->path)), qPrintable(stopped));
        QCOMPARE(stopped.endsWith(QStringLiteral("; trying to open it once")), action == 1);
        if (action != 1)
            QVERIFY(!BalloonTip::isBalloonVisible());
        QSignalSpy reopened(w->_session, &PortSession::reopened);
        device->plug();
        QVERIFY(!reopened.wait(1000));
        QVERIFY(!w->serialport.isOpen());
        QVERIFY(!w->asbtnOpen->checked);
    }

    // The settings file keeps the user's choice from the menu; the option turned on from
    // outside (as --reopen does) is for the run only.
    void settingKeepsTheUsersChoice()
    {
        const QString path = configpath::get_config_path(SETTINGS_FILE);
        w->reopenController->actionReopen->setChecked(true);
        QVERIFY(w->_session->reopens());
        w->saveSettings();
        QCOMPARE(parseSettingsXml(readLocaleTextFile(path)).reopen, QString());

        w->reopenController->actionReopen->setChecked(false);
        w->reopenController->actionReopen->trigger();
        w->saveSettings();
        QCOMPARE(parseSettingsXml(readLocaleTextFile(path)).reopen, QStringLiteral("on"));

        MainWindow next;
        QVERIFY(next.reopenController->actionReopen->isChecked());
        QVERIFY(next._session->reopens());
    }
};

NEROLITH_TEST_MAIN(TestReopen)
#include "tst_reopen.moc"
