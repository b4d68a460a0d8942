// Network ports in the window, against ser2net on loopback with a pseudo-terminal as its
// device: the address in the port box, the title, what is greyed where the server does
// not carry a line, a connection that never freezes the window, the messages of a
// refused or malformed address, the addresses remembered after the local ports, and a
// server that goes away and comes back.
#include "netservers.h"
#include "testsupport.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QStatusBar>
#include <QTimer>

#include <termios.h>

#include "formats/appinfo.h"
#include "formats/settingsdoc.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/networkcontroller.h"
#include "mainwindow/reopencontroller.h"
#include "widgets/animationswitchbutton.h"
#include "widgets/combo.h"
#include "widgets/elidedlabel.h"
#include "widgets/linesbar.h"
#include "mainwindow/linescontroller.h"

using testsupport::balloonMessage;
using testsupport::balloonTitle;
using testsupport::Pty;
using testsupport::SerialServer;

namespace {

void openAddress(MainWindow &w, const QString &address)
{
    w.cmbPort->setCurrentText(address);
    QTest::mouseClick(w.asbtnOpen, Qt::LeftButton);
}

// Open, and shown open: the handle opens on the worker a moment before the window hears.
bool shownOpen(const MainWindow &w) { return w.serialport.isOpen() && !w._session->isConnecting(); }

// The longest time the window's thread went without running a 10 ms timer while `until`
// did not hold, within `ms`.
qint64 longestStall(const std::function<bool()> &until, int ms)
{
    QElapsedTimer clock, since;
    clock.start();
    since.start();
    qint64 longest = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, since.restart());
    });
    tick.start(10);
    while (!until() && clock.elapsed() < ms)
        QTest::qWait(5);
    return longest;
}

speed_t deviceSpeed(const Pty &pty)
{
    termios t{};
    tcgetattr(pty.master, &t);
    return cfgetospeed(&t);
}

} // namespace

class TestNetWindow : public QObject {
    Q_OBJECT

private slots:
    void init() { testsupport::freshStart(); }

    void titleAndGreyingFollowWhatTheServerCarries_data();
    void titleAndGreyingFollowWhatTheServerCarries();
    void silentPeerTimesOutWithoutFreezingTheWindow();
    void refusedAndMalformedAddressesSayWhy_data();
    void refusedAndMalformedAddressesSayWhy();
    void addressesAreRememberedAfterTheLocalPorts();
    void lostServerClosesThePortAndReopenBringsItBack();
    void commandLineOpensAnAddress();
};

void TestNetWindow::titleAndGreyingFollowWhatTheServerCarries_data()
{
    QTest::addColumn<int>("which");   // 0 rfc2217, 1 raw, 2 telnet without com-port
    QTest::newRow("rfc2217") << 0;
    QTest::newRow("raw tcp") << 1;
    QTest::newRow("telnet without com-port") << 2;
}

void TestNetWindow::titleAndGreyingFollowWhatTheServerCarries()
{
    QFETCH(int, which);
    if (const QString why = SerialServer::missing(SerialServer::Ser2net); !why.isEmpty())
        QSKIP(qPrintable(why));
    Pty pty;
    SerialServer server(SerialServer::Ser2net, pty.slavePath);
    QVERIFY2(server.start(), qPrintable(server.error));
    const QString address = which == 0 ? server.rfc2217Url() : which == 1 ? server.rawUrl() : server.telnetUrl();
    MainWindow w;
    w.show();
    w.cmbBaudRate->setCurrentText(QStringLiteral("57600"));
    openAddress(w, address);
    QVERIFY(w.asbtnOpen->checked);
    QTRY_VERIFY_WITH_TIMEOUT(shownOpen(w), 6000);
    QVERIFY(!w.cmbPort->isEnabled());
    QVERIFY(w.asbtnOpen->checked);
    const bool lineSettings = which == 0;
    QCOMPARE(w.windowTitle(), lineSettings ? QStringLiteral("%1 on %2 [57600, 8N1]").arg(appInfo::title, address)
                                           : QStringLiteral("%1 on %2").arg(appInfo::title, address));
    for (QWidget *box : {static_cast<QWidget *>(w.cmbBaudRate), static_cast<QWidget *>(w.cmbParity),
                         static_cast<QWidget *>(w.chkRTSCTS)}) {
        QCOMPARE(box->isEnabled(), lineSettings);
        if (!lineSettings)
            QVERIFY2(box->toolTip().startsWith(QLatin1String("not available")), qPrintable(box->toolTip()));
    }
    // The lines: the server's for RFC 2217, greyed otherwise.
    if (lineSettings) {
        QTRY_VERIFY(w.linesController->linesBar->btnDTR->isEnabled());
    } else {
        QTRY_VERIFY(!w.linesController->linesBar->btnDTR->isEnabled());
        QVERIFY(w.linesController->linesBar->btnDTR->toolTip().contains(QLatin1String("not available")));
    }
    // A plain Telnet stream is said in the status bar, shrinking with the window.
    ElidedLabel *note = w.networkController->lblNetwork;
    QCOMPARE(note->isVisible(), which == 2);
    if (which == 2) {
        QVERIFY(note->toolTip().contains(QLatin1String("COM-PORT-OPTION")));
        QCOMPARE(note->minimumSizeHint().width(), 0);
    }
    // Bytes go both ways as on a device.
    QVERIFY(pty.writeAll("hello"));
    QTRY_VERIFY(testsupport::paneLines(w).join('\n').contains(QLatin1String("68 65 6C 6C 6F")));
    // Closing puts everything back.
    QTest::mouseClick(w.asbtnOpen, Qt::LeftButton);
    QVERIFY(!w.serialport.isOpen());
    QCOMPARE(w.windowTitle(), appInfo::title);
    QVERIFY(w.cmbBaudRate->isEnabled() && w.cmbPort->isEnabled());
    QVERIFY(!note->isVisible());
}

void TestNetWindow::silentPeerTimesOutWithoutFreezingTheWindow()
{
    testsupport::SilentPeer peer;
    MainWindow w;
    w.show();
    const QString address = QStringLiteral("rfc2217://127.0.0.1:%1").arg(peer.port);
    openAddress(w, address);
    // Connecting: the switch is on, the box is held, the status bar says so.
    QVERIFY(w.asbtnOpen->checked);
    QVERIFY(!w.cmbPort->isEnabled());
    QVERIFY(w.networkController->lblNetwork->isVisible());
    QCOMPARE(w.networkController->lblNetwork->fullText(), QStringLiteral("Connecting to %1…").arg(address));
    // A connection made on the window's thread would hold it for the whole 5 s.
    const qint64 stall = longestStall([] { return !balloonTitle().isEmpty(); }, 8000);
    QVERIFY2(stall < 1000, qPrintable(QString::number(stall)));
    QCOMPARE(balloonTitle(), QStringLiteral("Open port failed"));
    QCOMPARE(balloonMessage(), QStringLiteral("Could not connect to 127.0.0.1:%1: Connection timed out "
                                              "(the server did not answer)").arg(peer.port));
    QVERIFY(!w.asbtnOpen->checked);
    QVERIFY(w.cmbPort->isEnabled());
    QVERIFY(!w.networkController->lblNetwork->isVisible());

    // The switch turned off while connecting stops the attempt at once.
    testsupport::freshStart();
    openAddress(w, address);
    QTest::qWait(100);
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(w.asbtnOpen, Qt::LeftButton);
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!w.asbtnOpen->checked && w.cmbPort->isEnabled());
    QTest::qWait(300);
    QVERIFY(balloonTitle().isEmpty());
}

void TestNetWindow::refusedAndMalformedAddressesSayWhy_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("message");
    const quint16 free = testsupport::freeLoopbackPort();
    QTest::newRow("refused") << QStringLiteral("rfc2217://127.0.0.1:%1").arg(free)
                             << QStringLiteral("Could not connect to 127.0.0.1:%1: Connection refused").arg(free);
    QTest::newRow("malformed") << QStringLiteral("rfc2217://lab-pi")
                               << QStringLiteral("Not a valid network address: \"rfc2217://lab-pi\" (no port number)");
}

void TestNetWindow::refusedAndMalformedAddressesSayWhy()
{
    QFETCH(QString, address);
    QFETCH(QString, message);
    MainWindow w;
    w.show();
    openAddress(w, address);
    QTRY_COMPARE_WITH_TIMEOUT(balloonTitle(), QStringLiteral("Open port failed"), 6000);
    QCOMPARE(balloonMessage(), message);
    QVERIFY(!w.asbtnOpen->checked);
    QVERIFY(w.cmbPort->isEnabled());
    QCOMPARE(w.cmbPort->currentText(), address);
}

void TestNetWindow::addressesAreRememberedAfterTheLocalPorts()
{
    if (const QString why = SerialServer::missing(SerialServer::Ser2net); !why.isEmpty())
        QSKIP(qPrintable(why));
    // Two servers, each with a device of its own: one that has just been let go of may
    // keep its server busy with it for a moment.
    Pty pty, otherPty;
    SerialServer server(SerialServer::Ser2net, pty.slavePath);
    SerialServer other(SerialServer::Ser2net, otherPty.slavePath);
    QVERIFY2(server.start(), qPrintable(server.error));
    QVERIFY2(other.start(), qPrintable(other.error));
    {
        MainWindow w;
        w.show();
        for (const QString &address : {other.rawUrl(), server.rfc2217Url()}) {
            openAddress(w, address);
            QTRY_VERIFY_WITH_TIMEOUT(shownOpen(w), 6000);
            QTest::mouseClick(w.asbtnOpen, Qt::LeftButton);
            QVERIFY(!w.serialport.isOpen());
        }
        QCOMPARE(w.networkController->recentAddresses(), QStringList({server.rfc2217Url(), other.rawUrl()}));
        w.saveSettings();
    }
    // The next run lists them after the ports the system has, and keeps a typed address.
    MainWindow w;
    const auto [count, info] = w.showPorts({{"/dev/ttyUSB0", "USB Serial", "USB VID:PID=0403:6001"}});
    QCOMPARE(count, 1);
    QCOMPARE(w.cmbPort->count(), 3);
    QCOMPARE(w.cmbPort->itemText(1), server.rfc2217Url());
    QCOMPARE(w.cmbPort->itemText(2), other.rawUrl());
    w.cmbPort->setCurrentText(QStringLiteral("tcp://lab-pi:3001"));
    w.showPorts({});
    QCOMPARE(w.cmbPort->currentText(), QStringLiteral("tcp://lab-pi:3001"));
    w.cmbPort->setCurrentText(other.rawUrl());
    w.showPorts({});
    QCOMPARE(w.cmbPort->currentIndex(), 1);
    // A file edited by hand gives only what reads as an address: no device, nothing with
    // a password, no repeat, at most five.
    SettingsValues v;
    v.recentAddresses = QStringLiteral("tcp://admin:secret@lab-pi:1 /dev/ttyUSB0 tcp://a:1 tcp://a:1 "
                                       "tcp://b:1 tcp://c:1 tcp://d:1 tcp://e:1 tcp://f:1");
    w.networkController->load(v);
    QCOMPARE(w.networkController->recentAddresses(),
             QStringList({"tcp://a:1", "tcp://b:1", "tcp://c:1", "tcp://d:1", "tcp://e:1"}));
}

void TestNetWindow::lostServerClosesThePortAndReopenBringsItBack()
{
    if (const QString why = SerialServer::missing(SerialServer::Ser2net); !why.isEmpty())
        QSKIP(qPrintable(why));
    Pty pty;
    SerialServer server(SerialServer::Ser2net, pty.slavePath);
    QVERIFY2(server.start(), qPrintable(server.error));
    MainWindow w;
    w.show();
    w.reopenController->actionReopen->setChecked(true);
    openAddress(w, server.rfc2217Url());
    QTRY_VERIFY_WITH_TIMEOUT(shownOpen(w), 6000);
    const QString title = w.windowTitle();

    server.kill();
    QTRY_VERIFY_WITH_TIMEOUT(!w.serialport.isOpen(), 5000);
    QVERIFY(!w.asbtnOpen->checked);
    QCOMPARE(w.windowTitle(), appInfo::title);
    QTRY_COMPARE(w.reopenController->lblWaiting->text(), QStringLiteral("Waiting for %1…").arg(server.rfc2217Url()));
    QVERIFY(testsupport::paneLines(w).join('\n').contains(QStringLiteral("Port %1 lost at").arg(server.rfc2217Url())));

    QVERIFY2(server.start(), qPrintable(server.error));
    QTRY_VERIFY_WITH_TIMEOUT(shownOpen(w), 5000);
    QVERIFY(w.asbtnOpen->checked);
    QCOMPARE(w.windowTitle(), title);
    QVERIFY(testsupport::paneLines(w).join('\n').contains(QStringLiteral("Reopened %1 at").arg(server.rfc2217Url())));
    QVERIFY(pty.writeAll("back"));
    QTRY_VERIFY(testsupport::paneLines(w).join('\n').contains(QLatin1String("62 61 63 6B")));
}

void TestNetWindow::commandLineOpensAnAddress()
{
    if (const QString why = SerialServer::missing(SerialServer::Ser2net); !why.isEmpty())
        QSKIP(qPrintable(why));
    Pty pty;
    SerialServer server(SerialServer::Ser2net, pty.slavePath);
    QVERIFY2(server.start(), qPrintable(server.error));
    const cmdline::Options options =
        cmdline::parse({QStringLiteral("--port"), server.rfc2217Url(),
                        QStringLiteral("--baud"), QStringLiteral("9600"), QStringLiteral("--open")});
    QVERIFY2(options.error.isEmpty(), qPrintable(options.error));
    MainWindow w;
    w.applyCommandLine(options);
    w.show();
    QTRY_VERIFY_WITH_TIMEOUT(shownOpen(w), 6000);
    QCOMPARE(w.windowTitle(), QStringLiteral("%1 on %2 [9600, 8N1]").arg(appInfo::title, server.rfc2217Url()));
    QTRY_COMPARE(deviceSpeed(pty), speed_t(B9600));
}

NEROLITH_TEST_MAIN(TestNetWindow)
#include "tst_netwindow.moc"
