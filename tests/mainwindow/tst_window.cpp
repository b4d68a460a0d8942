// The assembled window: start-up state, the header bar, window moves, closing.

#include <QAbstractItemView>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSizeGrip>

#include "formats/configpath.h"
#include "formats/viewmode.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/theme.h"
#include "serial/readerthread.h"
#include "testsupport.h"
#include "widgets/animationswitchbutton.h"
#include "widgets/balloontip.h"
#include "widgets/combo.h"

// Builds the real MainWindow and checks it from outside, reading its public widgets and driving it
// with clicks, resizes and hand-made mouse events. QtTest runs the private slots as cases, and a
// slot ending in _data supplies the rows for the slot whose name it extends. Windows live on the
// stack of a case, so none outlives it. Cases that depend on real geometry, activation or window
// state show the window and wait for the platform first. Changes the platform may deliver late are
// polled with QTRY macros, while "nothing happened" is checked after a fixed wait.
class TestWindow : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls this before each case and again before each data row, so the nine header rows
    // mean nine calls, each ahead of a new window.
    void init() { testsupport::freshStart(); }

    void firstStartState()
    {
        MainWindow w;
        QCOMPARE(w.windowTitle(), QStringLiteral("Nerolith"));
        QCOMPARE(w.cmbBaudRate->currentText(), QStringLiteral("9600"));
        QCOMPARE(w.cmbDataBits->currentText(), QStringLiteral("8"));
        QCOMPARE(w.cmbParity->currentText(), QStringLiteral("None"));
        QCOMPARE(w.cmbStopBits->currentText(), QStringLiteral("1"));
        // The window has not been shown yet, so isVisible() would be false for any child.
        // isHidden() is true only for a child that is itself hidden, which is the state meant
        // here.
        QVERIFY(w.frame_PortCfg->isHidden());
        QVERIFY(w.rdoHEX->isChecked());
        QVERIFY(!w.spnPeriod->isEnabled());
        QVERIFY(!w.serialport.isOpen());
        QVERIFY(w.actionHEX_UPPERCASE->isChecked());
        QVERIFY(!w._viewMode.has_value());
        // The window's own optional is still empty at this point, yet the reader thread already
        // has a mode to work with. The cast gives QCOMPARE the same type on both sides.
        QCOMPARE(w.readerThread->viewMode(), int(VIEWMODE_HEX_UPPERCASE));
        QCOMPARE(w.quickSendTable->rowCount(), 50);
        QCOMPARE(w.quickSendTable->columnCount(), 3);
        QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(w.txtEdtOutput->font().family(), EDITOR_FONT);
        QCOMPARE(w.txtEdtOutput->font().pointSize(), 9);
        QCOMPARE(w.btnSend->text(), QStringLiteral("Send"));
        // The built-in layout: Quick Send above Send on the right, 865 x 612 where Qt takes
        // the geometry saved on a 1920-pixel screen (it refuses it on screens far narrower
        // or wider, and the form's size stays).
        const int screenWidth = QGuiApplication::primaryScreen()->geometry().width();
        // The limits 0.8 and 1.25 correspond to screens 2400 and 1536 pixels wide. A 1920 screen
        // gives 1.0 and expects 865 x 612; a 2560 screen gives 0.75 and expects the form's 903 x
        // 612.
        const qreal ratio = 1920.0 / screenWidth;
        QCOMPARE(w.size(), (ratio >= 0.8 && ratio <= 1.25) ? QSize(865, 612) : QSize(903, 612));
        QCOMPARE(w.dockWidgetArea(w.dockWidget_QuickSend), Qt::RightDockWidgetArea);
        QCOMPARE(w.dockWidgetArea(w.dockWidget_SendHex), Qt::RightDockWidgetArea);
        w.show();
        // Dock positions are final only once the window is laid out on screen, so the check of
        // which panel is on top has to wait for exposure.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(w.dockWidget_QuickSend->geometry().bottom() < w.dockWidget_SendHex->geometry().top());
        QVERIFY(w.actionQuick_Send_Panel->isChecked());
        QVERIFY(w.actionSend_Hex_Panel->isChecked());
    }

    // Four blanks at the exact advance, so that tabs land on character cells also where
    // a blank is not a whole number of pixels wide.
    void tabStopsAreFourBlanks()
    {
        MainWindow w;
        // Passing the widget as paint device makes the metrics use its resolution. With a blank of
        // 7.2 pixels the stop must be at 28.8; metrics in whole pixels would give 28 and drift off
        // the cells.
        const qreal outputBlank = QFontMetricsF(w.txtEdtOutput->font(), w.txtEdtOutput).horizontalAdvance(' ');
        QCOMPARE(w.txtEdtOutput->tabStopDistance(), 4 * outputBlank);
        const qreal inputBlank = QFontMetricsF(w.txtEdtInput->font(), w.txtEdtInput).horizontalAdvance(' ');
        QCOMPARE(w.txtEdtInput->tabStopDistance(), 4 * inputBlank);
    }

    void headerGeometry_data()
    {
        // Column names and types must match the QFETCH lines in headerGeometry(), because QtTest
        // looks the values up by name at run time.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        // POSIX: the port box is 120 wide, everything right of it shifts by 30.
        QTest::newRow("refresh") << "btnRefresh" << QRect(12, 5, 24, 24);
        // Rectangles are x, y, width, height. The controls share one centre line at y = 17: 5 + 24
        // / 2 here, 8 + 18 / 2 for the switch, 3 + 28 / 2 for the larger buttons. A change of
        // height needs a matching change of y.
        QTest::newRow("port") << "cmbPort" << QRect(36, 5, 120, 24);
        QTest::newRow("switch") << "asbtnOpen" << QRect(168, 8, 30, 18);
        QTest::newRow("clear") << "btnClear" << QRect(208, 3, 28, 28);
        QTest::newRow("save") << "btnSaveLog" << QRect(246, 3, 28, 28);
        QTest::newRow("timestamp") << "btnTimestamp" << QRect(284, 3, 28, 28);
        QTest::newRow("hold") << "btnHold" << QRect(322, 3, 28, 28);
        QTest::newRow("toggle") << "btnTogglePortCfgBar" << QRect(362, 5, 23, 24);
        QTest::newRow("menu") << "btnMenu" << QRect(397, 3, 28, 28);
    }

    void headerGeometry()
    {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        MainWindow w;
        // Rows carry names instead of pointers because the widgets exist only once this row's
        // window has been built.
        const QHash<QString, QWidget *> widgets{
            {"btnRefresh", w.btnRefresh}, {"cmbPort", w.cmbPort},
            {"asbtnOpen", w.asbtnOpen},   {"btnClear", w.btnClear},
            {"btnSaveLog", w.btnSaveLog}, {"btnTimestamp", w.btnTimestamp},
            {"btnHold", w.btnHold}, {"btnTogglePortCfgBar", w.btnTogglePortCfgBar}, {"btnMenu", w.btnMenu}};
        // value() gives a null pointer for a name missing from the hash, so a new row without an
        // entry here fails at the next check instead of crashing.
        QWidget *widget = widgets.value(name);
        QVERIFY(widget);
        QCOMPARE(widget->geometry(), geometry);
        QCOMPARE(widget->cursor().shape(), Qt::PointingHandCursor);
        // geometry() is relative to the parent, so the expected rectangles are window coordinates
        // only while the window itself is the parent.
        QCOMPARE(widget->parentWidget(), &w);
    }

    void windowButtonsFollowResize()
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The four buttons are 40 wide and hang on the right edge. At width 700 they start at 540,
        // 580, 620 and 660, the last ending flush with the window. Two widths prove that they move
        // with it in both directions.
        for (int width : {700, 1000}) {
            w.resize(width, 500);
            QTRY_COMPARE(w.width(), width);
            QCOMPARE(w.btnPin->geometry(), QRect(width - 160, 0, 40, 34));
            QCOMPARE(w.btnMin->geometry(), QRect(width - 120, 0, 40, 34));
            QCOMPARE(w.btnMax->geometry(), QRect(width - 80, 0, 40, 34));
            QCOMPARE(w.btnExit->geometry(), QRect(width - 40, 0, 40, 34));
        }
    }

    void dragMovesOnlyWithLeftButtonAlone()
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.move(100, 100);
        QTRY_COMPARE(w.pos(), QPoint(100, 100));
        const QPoint grab(300, 15);   // free header surface
        // Delivers the event straight to the window, synchronously and without looking for a child
        // under the point. The local position is worked out afresh on each call, since the window
        // may have moved since the last one.
        auto send = [&](QEvent::Type type, QPoint global, Qt::MouseButton button,
                        Qt::MouseButtons buttons) {
            QMouseEvent e(type, w.mapFromGlobal(global), global, button, buttons, Qt::NoModifier);
            QCoreApplication::sendEvent(&w, &e);
        };
        const QPoint start = w.mapToGlobal(grab);
        send(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
        send(QEvent::MouseMove, start + QPoint(40, 30), Qt::NoButton, Qt::LeftButton);
        // The window follows the pointer by the same offset: 100 + 40 and 100 + 30.
        QTRY_COMPARE(w.pos(), QPoint(140, 130));
        // A second button held as well stops the drag from moving the window.
        send(QEvent::MouseMove, start + QPoint(80, 60), Qt::NoButton, Qt::LeftButton | Qt::RightButton);
        // A polling check would succeed at once here, because the position is already right. The
        // wait gives an unwanted move time to arrive before the comparison.
        QTest::qWait(50);
        QCOMPARE(w.pos(), QPoint(140, 130));
        send(QEvent::MouseButtonRelease, start + QPoint(80, 60), Qt::LeftButton, Qt::NoButton);
        // After the release, moves without a press do nothing.
        send(QEvent::MouseMove, start + QPoint(100, 100), Qt::NoButton, Qt::LeftButton);
        QTest::qWait(50);
        QCOMPARE(w.pos(), QPoint(140, 130));
        // A right-button press does not start a drag.
        send(QEvent::MouseButtonPress, start, Qt::RightButton, Qt::RightButton);
        // This move reports the left button as held, so only the memory of how the press began can
        // keep the window still.
        send(QEvent::MouseMove, start + QPoint(10, 10), Qt::NoButton, Qt::LeftButton);
        QTest::qWait(50);
        QCOMPARE(w.pos(), QPoint(140, 130));
    }

    void noDragWhileMaximised()
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.onMaximize();
        QTRY_VERIFY(w.isMaximized());
        QVERIFY(w.btnMax->styleSheet().contains("restore2_inactive.png"));
        QTest::qWait(100);   // the maximised geometry arrives after the state
        // Taken after the wait above; a position read too early could differ from the final one
        // without any drag.
        const QPoint before = w.pos();
        const QPoint start = w.mapToGlobal(QPoint(500, 15));
        QMouseEvent press(QEvent::MouseButtonPress, w.mapFromGlobal(start), start, Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&w, &press);
        QMouseEvent move(QEvent::MouseMove, w.mapFromGlobal(start + QPoint(50, 50)),
                         start + QPoint(50, 50), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&w, &move);
        QTest::qWait(50);
        QCOMPARE(w.pos(), before);
        // The same slot maximises and restores, so this second call has to bring back both the
        // normal state and the other icon.
        w.onMaximize();
        QTRY_VERIFY(!w.isMaximized());
        QVERIFY(w.btnMax->styleSheet().contains("maximize2_inactive.png"));
    }

    void centresOnPrimaryScreenEvenWhenTaller()
    {
        MainWindow w;
        const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
        // The height exceeds the screen by 101, an odd number, so that halving it shows the
        // rounding. Plain integer division would give -50 and fail the check on y.
        w.resize(401, screen.height() + 101);
        w.moveScreenCenter();
        const QSize frame = w.frameGeometry().size();
        QCOMPARE(w.geometry().y(), -51);   // (-101) / 2 rounded toward minus infinity
        // The frame width is read back instead of assuming 401, because resize() does not go below
        // the window's minimum size. A 700 wide frame on a 1920 screen belongs at x = 610.
        QCOMPARE(w.geometry().x(), (screen.width() - frame.width()) / 2);
    }

    void comboViewWidth()
    {
        QComboBox empty;
        MainWindow::fixComboViewSize(&empty);
        // With no items the text width counts as 0, leaving just the fixed 44 pixels that are
        // added to the widest entry.
        QCOMPARE(empty.view()->width(), 44);
        QComboBox box;
        box.addItems({"1", "1.5", "2"});
        MainWindow::fixComboViewSize(&box);
        QCOMPARE(box.view()->width(), QFontMetrics(box.font()).horizontalAdvance("1.5") + 44);
    }

    void portConfigBarToggle()
    {
        MainWindow w;
        QVERIFY(w.frame_PortCfg->isHidden());
        // QIcon has no comparison operator, so both icons are rendered at the same size and
        // compared pixel by pixel.
        const QImage down = QIcon(":/down.png").pixmap(23, 23).toImage();
        QCOMPARE(w.btnTogglePortCfgBar->icon().pixmap(23, 23).toImage(), down);
        w.btnTogglePortCfgBar->click();
        QVERIFY(!w.frame_PortCfg->isHidden());
        QCOMPARE(w.btnTogglePortCfgBar->icon().pixmap(23, 23).toImage(),
                 QIcon(":/up.png").pixmap(23, 23).toImage());
        w.btnTogglePortCfgBar->click();
        QVERIFY(w.frame_PortCfg->isHidden());
    }

    void pinTogglesStayOnTopAndShowsAgain()
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.btnPin->click();
        // Changing window flags makes Qt hide the window. The visibility check follows the click
        // directly, without polling, so the click handler itself has to show the window again.
        QVERIFY(w.windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(w.isVisible());
        w.btnPin->click();
        QVERIFY(!(w.windowFlags() & Qt::WindowStaysOnTopHint));
        QVERIFY(w.isVisible());
    }

    // Pinning rebuilds the native window; a maximised window stays maximised, and restoring
    // it afterwards gives back the size it had before it was maximised.
    void pinKeepsMaximisedStateAndRestoreSize_data()
    {
        QTest::addColumn<int>("clicks");
        QTest::newRow("pin") << 1;
        QTest::newRow("pin and unpin") << 2;
    }

    void pinKeepsMaximisedStateAndRestoreSize()
    {
        QFETCH(int, clicks);
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Must be read before maximising; it is the size that the restore at the end is measured
        // against.
        const QSize normal = w.size();
        w.onMaximize();
        QTRY_VERIFY(w.isMaximized());
        const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
        QTRY_COMPARE(w.size(), screen);

        for (int i = 0; i < clicks; ++i)
            w.btnPin->click();
        // One click leaves the window pinned, two leave it unpinned. Both rows rebuild the window
        // while maximised, the second one twice.
        QCOMPARE(bool(w.windowFlags() & Qt::WindowStaysOnTopHint), clicks == 1);
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTest::qWait(100);   // a state change the platform reports late would land here
        // No polling from here on: the state must have survived the pinning, not come back at some
        // later moment.
        QVERIFY(w.isMaximized());
        QCOMPARE(w.size(), screen);
        QVERIFY(w.btnMax->styleSheet().contains("restore2_inactive.png"));

        w.btnMax->click();
        QTRY_VERIFY(!w.isMaximized());
        QTRY_COMPARE(w.size(), normal);
        QVERIFY(w.btnMax->styleSheet().contains("maximize2_inactive.png"));
    }

    // The notice after a refresh does not swallow the next click: one click on the close
    // button closes the window.
    void oneClickClosesWhileBalloonShows()
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.btnRefresh->click();
        QVERIFY(BalloonTip::isBalloonVisible());
        // The click goes to the native window handle, so Qt routes it as it would a real one and
        // an open popup could catch it. A click sent to the button itself would bypass that and
        // prove nothing.
        QTest::mouseClick(w.windowHandle(), Qt::LeftButton, {}, w.btnExit->geometry().center());
        QVERIFY(!w.isVisible());
        QTRY_VERIFY(!BalloonTip::isBalloonVisible());
    }

    // At its narrowest the window still shows every header control whole and apart.
    void headerControlsApartAtMinimumSize()
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Qt holds the size at the minimum, so asking for 1 x 1 reaches the narrowest window
        // allowed without naming its size here.
        w.resize(1, 1);
        QTRY_COMPARE(w.size(), w.minimumSize());
        const QList<QPair<const char *, QWidget *>> controls{
            {"refresh", w.btnRefresh}, {"port", w.cmbPort}, {"switch", w.asbtnOpen},
            {"clear", w.btnClear}, {"save", w.btnSaveLog}, {"timestamp", w.btnTimestamp},
            {"hold", w.btnHold}, {"toggle", w.btnTogglePortCfgBar}, {"menu", w.btnMenu}, {"pin", w.btnPin},
            {"minimise", w.btnMin}, {"maximise", w.btnMax}, {"close", w.btnExit}};
        for (const auto &[name, control] : controls) {
            QVERIFY2(w.rect().contains(control->geometry()), name);
            QVERIFY2(control->isVisible(), name);
            // Each control is compared with all the others. Touching edges pass: a button covering
            // x 540 to 579 does not intersect one that starts at 580.
            for (const auto &[otherName, other] : controls)
                QVERIFY2(control == other || !control->geometry().intersects(other->geometry()),
                         qPrintable(QString("%1 / %2").arg(name, otherName)));
        }
        // Room to drag the window by between the two groups.
        QVERIFY(w.btnPin->x() - w.btnMenu->geometry().right() > 20);
    }

    // The theme paints every widget's background; the grip's dots must still show.
    void sizeGripShowsInThemeColours()
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The status bar creates its grip itself and offers no accessor, so it is found by type.
        auto *grip = w.statusbar->findChild<QSizeGrip *>();
        QVERIFY(grip);
        QVERIFY(grip->isVisible());
        const QRect onWindow(grip->mapTo(&w, QPoint()), grip->size());
        // Allows the grip's last column and row to lie at most 3 pixels inside the window's own.
        QVERIFY(onWindow.right() >= w.width() - 4 && onWindow.bottom() >= w.height() - 4);
        const QImage image = grip->grab().toImage();
        int dots = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                dots += QColor(image.pixel(x, y)) == QColor("#30a7b8");
        // Only exact matches of the colour were counted, so blended pixels do not help, and a
        // surplus fails as much as a shortage.
        QCOMPARE(dots, 6 * 4);
    }

    void closingWritesTheThreeFiles()
    {
        const QString root = configpath::setting_root();
        {
            // The inner scope destroys the window before the files are looked for, so whatever is
            // written by close() or by the destructor is on disk by then.
            MainWindow w;
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            w.close();
        }
        for (const char *name : {"Nerolith.xml", "QuickSend.csv", "UILayout.dat"})
            QVERIFY2(QFileInfo(QDir(root).filePath(name)).isFile(), name);
    }
};

// A class with Q_OBJECT in a .cpp file needs the generated .moc included in that same file, which
// is why the include stands at the very end.
NEROLITH_TEST_MAIN(TestWindow)
#include "tst_window.moc"
