// The main menu, the view choice, the panel toggles and Exit.

#include <QDir>
#include <QMenu>
#include <QPushButton>

#include "formats/configpath.h"
#include "formats/viewmode.h"
#include "mainwindow/lineviewcontroller.h"
#include "mainwindow/mainwindow.h"
#include "serial/readerthread.h"
#include "testsupport.h"
#include "widgets/animationswitchbutton.h"
#include "widgets/balloontip.h"
#include "widgets/combo.h"

class TestMenus : public QObject {
    Q_OBJECT

private slots:
    // Clears the settings folder before each case, so a saved layout cannot hide a panel, and
    // files found after Exit were written by that case.
    void init() { QDir(configpath::setting_root()).removeRecursively(); }

    void mainMenuEntries()
    {
        MainWindow w;
        QCOMPARE(w.menuMenu->objectName(), QStringLiteral("menuMenu"));
        QCOMPARE(w.menuMenu->title(), QStringLiteral("&File"));
        QVERIFY(!w.menuMenu->parentWidget());
        QCOMPARE(w.btnMenu->menu(), w.menuMenu);
        // The entries shown; "Stop Capture" takes the place of "Capture to File…" while a
        // capture runs.
        QStringList entries;
        for (QAction *a : w.menuMenu->actions())
            if (a->isVisible())
                entries << (a->isSeparator() ? QStringLiteral("|") : a->text());
        QCOMPARE(entries, (QStringList{"Open Quick Send File", "Save Log", "Capture to File…",
                                       "Capture Every Port Opened", "Find…", "|", "Quick Send Panel",
                                       "Send Hex Panel", "&View", "|", "Auto Response…",
                                       "Send Pace…", "|", "Send Break", "Pulse DTR",
                                       "Pulse RTS", "Lines at Open", "Pulse and Break Length",
                                       "|", "Reopen When the Port Returns", "|",
                                       "About Nerolith", "About Qt", "|", "Exit"}));
        // The views, then their options.
        QStringList views;
        for (QAction *a : w.menuView->actions())
            views << (a->isSeparator() ? QStringLiteral("|") : a->text());
#if defined(NEROLITH_TERMINAL) && defined(NEROLITH_PLOT)
        QCOMPARE(views, (QStringList{"Ascii", "hex(lowercase)", "HEX(UPPERCASE)", "Hex Dump", "Terminal", "|",
                                     "Interpret Colour Codes", "Text Encoding", "Terminal Settings…",
                                     "|", "New Line At", "Timestamp", "|", "Plot"}));
#elif defined(NEROLITH_TERMINAL)
        QCOMPARE(views, (QStringList{"Ascii", "hex(lowercase)", "HEX(UPPERCASE)", "Hex Dump", "Terminal", "|",
                                     "Interpret Colour Codes", "Text Encoding", "Terminal Settings…", "|", "New Line At", "Timestamp"}));
#elif defined(NEROLITH_PLOT)
        QCOMPARE(views, (QStringList{"Ascii", "hex(lowercase)", "HEX(UPPERCASE)", "Hex Dump", "|",
                                     "Interpret Colour Codes", "Text Encoding", "|", "New Line At", "Timestamp", "|", "Plot"}));
#else
        QCOMPARE(views, (QStringList{"Ascii", "hex(lowercase)", "HEX(UPPERCASE)", "Hex Dump", "|",
                                     "Interpret Colour Codes", "Text Encoding", "|", "New Line At",
                                     "Timestamp"}));
#endif
        QStringList newLines, forms;
        for (QAction *a : w.lineViewController->menuNewLineAt->actions())
            newLines << a->text();
        for (QAction *a : w.lineViewController->menuTimestamp->actions())
            forms << a->text();
        QCOMPARE(newLines, (QStringList{"Each Burst", "Line Feed", "Byte Sequence…", "Pause of N ms…"}));
        QCOMPARE(forms, (QStringList{"Time of Day", "Since Open", "Since Previous Line", "Since Last Send"}));
        QVERIFY(w.lineViewController->actionEach_Burst->isChecked());
        QVERIFY(w.lineViewController->actionTime_of_Day->isChecked());
        // The lines at open, first the choice that touches nothing.
        QMenu *atOpen = nullptr;
        for (QAction *a : w.menuMenu->actions())
            if (a->text() == QLatin1String("Lines at Open"))
                atOpen = a->menu();
        QVERIFY(atOpen);
        QStringList choices;
        for (QAction *a : atOpen->actions())
            if (!a->isSeparator())
                choices << a->text();
        QCOMPARE(choices, (QStringList{"DTR: Leave Unchanged", "DTR: Set", "DTR: Clear",
                                       "RTS: Leave Unchanged", "RTS: Set", "RTS: Clear"}));
        QVERIFY(!w.actionAbout->icon().isNull());
        QVERIFY(!w.actionAbout_Qt->icon().isNull());
    }

    void viewChoiceReachesReader()
    {
        MainWindow w;
        w.actionHex_lowercase->trigger();
        QCOMPARE(w.readerThread->viewMode(), int(VIEWMODE_HEX_LOWERCASE));
        QVERIFY(!w.actionHEX_UPPERCASE->isChecked());
        w.actionAscii->trigger();
        QCOMPARE(w.readerThread->viewMode(), int(VIEWMODE_ASCII));
        w.actionAscii->trigger();   // the checked entry again: stays checked, same mode
        QVERIFY(w.actionAscii->isChecked());
        QCOMPARE(w.readerThread->viewMode(), int(VIEWMODE_ASCII));
        w.actionHex_Dump->trigger();
        QCOMPARE(w.readerThread->viewMode(), int(VIEWMODE_HEX_DUMP));
        QVERIFY(!w.actionAscii->isChecked());
    }

    void panelMarksFollowDocks()
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(w.actionQuick_Send_Panel->isChecked());
        w.dockWidget_QuickSend->close();   // its own close button
        // The mark may follow the dock through later events, so this polls instead of checking
        // once.
        QTRY_VERIFY(!w.actionQuick_Send_Panel->isChecked());
        w.actionQuick_Send_Panel->trigger();
        QTRY_VERIFY(w.dockWidget_QuickSend->isVisible());
        QVERIFY(w.actionQuick_Send_Panel->isChecked());
        // The mark is on at this point, so triggering flips it off and the dock has to hide with
        // it.
        w.actionSend_Hex_Panel->trigger();
        QVERIFY(w.dockWidget_SendHex->isHidden());
        QVERIFY(!w.actionSend_Hex_Panel->isChecked());
    }

    void exitHidesBalloonClosesPortAndSaves()
    {
        const QString root = configpath::setting_root();
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        testsupport::Pty pty;
        QVERIFY(testsupport::openPortOn(w, pty));
        BalloonTip::showBalloon(QIcon(), "note", "", QPoint(100, 100), 0);
        // Confirms that the balloon is up; otherwise the check after Exit would pass without Exit
        // hiding anything.
        QVERIFY(BalloonTip::isBalloonVisible());
        w.actionExit->trigger();
        QVERIFY(!BalloonTip::isBalloonVisible());
        QVERIFY(!w.serialport.isOpen());
        QVERIFY(!w.isVisible());
        // All three files must exist once Exit returns; the name is passed on so that a failure
        // says which one is missing.
        for (const char *name : {"Nerolith.xml", "QuickSend.csv", "UILayout.dat"})
            QVERIFY2(QFileInfo(QDir(root).filePath(name)).isFile(), name);
        // The port name the user had is kept for the next start.
        QFile settings(QDir(root).filePath("Nerolith.xml"));
        QVERIFY(settings.open(QIODevice::ReadOnly));
        // Searches the raw bytes for the device path, so the test does not depend on which element
        // holds it.
        QVERIFY(settings.readAll().contains(pty.slavePath.toUtf8()));
    }
};

NEROLITH_TEST_MAIN(TestMenus)
#include "tst_menus.moc"
