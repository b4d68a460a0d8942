// The generated form: the widgets, texts and defaults every later part relies on.

#include <QAction>
#include <QMainWindow>

#include "testsupport.h"
#include "ui_mainwindow.h"

// Builds the generated form once on a bare QMainWindow and compares its widgets and actions with
// fixed values. No MainWindow is involved, so the values are those setupUi leaves, before program
// code or saved settings can change them. The cases share the one window and form but only read
// them, so they can run in any order once initTestCase has filled the form. The window is never
// shown.
class TestForm : public QObject {
    Q_OBJECT
    QMainWindow window;
    // Holds plain pointers to objects that setupUi creates under the window, so they are valid
    // only after initTestCase and while the window lives.
    Ui_MainWindow ui;

private slots:
    void initTestCase() { ui.setupUi(&window); }

    void windowBasics()
    {
        QCOMPARE(window.objectName(), QStringLiteral("MainWindow"));
        QCOMPARE(window.windowTitle(), QStringLiteral("Nerolith"));
        QCOMPARE(window.size(), QSize(903, 612));
        QCOMPARE(ui.toolBar->objectName(), QStringLiteral("toolBar"));
        // Equal minimum and maximum pin the height: the toolbar stays 34 pixels high whatever the
        // layout asks for. The port frame is pinned at 29 in the same way.
        QCOMPARE(ui.toolBar->minimumHeight(), 34);
        QCOMPARE(ui.toolBar->maximumHeight(), 34);
        QVERIFY(!ui.toolBar->isMovable());
        QVERIFY(!ui.toolBar->isFloatable());
        QCOMPARE(ui.toolBar->allowedAreas(), Qt::TopToolBarArea);
        // allowedAreas says where the toolbar may go, toolBarArea where it is now; both are
        // checked because one does not imply the other.
        QCOMPARE(window.toolBarArea(ui.toolBar), Qt::TopToolBarArea);
        QCOMPARE(ui.dockWidget_SendHex->windowTitle(), QStringLiteral("Send"));
        QCOMPARE(ui.dockWidget_QuickSend->windowTitle(), QStringLiteral("Quick Send"));
        QCOMPARE(window.dockWidgetArea(ui.dockWidget_SendHex), Qt::RightDockWidgetArea);
        QCOMPARE(window.dockWidgetArea(ui.dockWidget_QuickSend), Qt::RightDockWidgetArea);
        // Starts on the right but may also be docked on the left; top and bottom are refused.
        QCOMPARE(ui.dockWidget_QuickSend->allowedAreas(),
                 Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
        QCOMPARE(ui.frame_PortCfg->minimumHeight(), 29);
        QCOMPARE(ui.frame_PortCfg->maximumHeight(), 29);
        QCOMPARE(ui.txtEdtOutput->sizePolicy().verticalStretch(), 3);
        // The output pane is our own scroll-area view; the user can type into it.
        QCOMPARE(ui.txtEdtOutput->metaObject()->className(), "OutputView");
        QVERIFY(!ui.txtEdtOutput->isReadOnly());
    }

    void lineParameterDefaults()
    {
        QCOMPARE(ui.cmbBaudRate->count(), 30);
        // Index and text are both checked: a rate inserted ahead of 9600 would move it to 13, and
        // code that picks the default by index would then select its neighbour.
        QCOMPARE(ui.cmbBaudRate->currentIndex(), 12);
        QCOMPARE(ui.cmbBaudRate->currentText(), QStringLiteral("9600"));
        QVERIFY(ui.cmbBaudRate->isEditable());
        QCOMPARE(ui.cmbBaudRate->itemText(0), QStringLiteral("50"));
        QCOMPARE(ui.cmbBaudRate->itemText(29), QStringLiteral("4000000"));
        // Matches the count of 30, so the popup may show every rate without scrolling. Adding a
        // rate means raising both numbers.
        QCOMPARE(ui.cmbBaudRate->maxVisibleItems(), 30);
        QCOMPARE(ui.cmbDataBits->currentText(), QStringLiteral("8"));
        QCOMPARE(ui.cmbParity->currentText(), QStringLiteral("None"));
        QCOMPARE(ui.cmbStopBits->currentText(), QStringLiteral("1"));
        QStringList parities;
        for (int i = 0; i < ui.cmbParity->count(); ++i)
            parities << ui.cmbParity->itemText(i);
        // The whole list is compared in order, so a moved or extra entry fails as well as a
        // missing one.
        QCOMPARE(parities, (QStringList{"None", "Even", "Odd", "Mark", "Space"}));
        QCOMPARE(ui.cmbStopBits->count(), 3);
        // "1.5" sits at index 1, so an index in this box cannot be read as the number of stop
        // bits.
        QCOMPARE(ui.cmbStopBits->itemText(1), QStringLiteral("1.5"));
        QCOMPARE(ui.cmbStopBits->toolTip(), QStringLiteral("Stop Bits"));
        QCOMPARE(ui.label_2->text(), QStringLiteral("BR"));
        QCOMPARE(ui.label_2->statusTip(), QStringLiteral("Baud Rate"));
        QCOMPARE(ui.chkRTSCTS->text(), QStringLiteral("RTS/CTS"));
        QCOMPARE(ui.chkXonXoff->text(), QStringLiteral("Xon/Xoff"));
        QVERIFY(!ui.chkRTSCTS->isChecked());
    }

    void sendRow()
    {
        QCOMPARE(ui.rdoASC->text(), QStringLiteral("ASC"));
        QCOMPARE(ui.rdoHEX->text(), QStringLiteral("HEX"));
        QCOMPARE(ui.spnPeriod->suffix(), QStringLiteral("ms"));
        // The period runs from 10 ms to just under 1000 seconds and starts at one second. The
        // suffix is only shown; value() gives the bare number.
        QCOMPARE(ui.spnPeriod->minimum(), 10);
        QCOMPARE(ui.spnPeriod->maximum(), 999999);
        QCOMPARE(ui.spnPeriod->value(), 1000);
        QCOMPARE(ui.btnSend->text(), QStringLiteral("Send"));
        // Minimum and maximum agree, so the button keeps this size. For btnLoop only the upper
        // limit is checked.
        QCOMPARE(ui.btnSend->minimumSize(), QSize(50, 22));
        QCOMPARE(ui.btnSend->maximumSize(), QSize(50, 22));
        QCOMPARE(ui.btnLoop->maximumSize(), QSize(26, 22));
        QCOMPARE(ui.txtEdtInput->frameShape(), QFrame::NoFrame);
    }

    void quickSendTableAsBuilt()
    {
        QCOMPARE(ui.quickSendTable->rowCount(), 10);
        QCOMPARE(ui.quickSendTable->columnCount(), 2);
        QCOMPARE(ui.quickSendTable->font().family(), QStringLiteral("Consolas"));
        QCOMPARE(ui.quickSendTable->selectionMode(), QAbstractItemView::NoSelection);
        // Every edit trigger is on while selection is off, so a cell opens for editing at a click
        // without being marked as selected.
        QCOMPARE(ui.quickSendTable->editTriggers(), QAbstractItemView::AllEditTriggers);
        // isHidden tells whether the header itself was hidden. In a window never shown, isVisible
        // would be false for every widget and prove nothing.
        QVERIFY(ui.quickSendTable->horizontalHeader()->isHidden());
        QVERIFY(ui.quickSendTable->verticalHeader()->isHidden());
        // The last column takes whatever width the first one leaves.
        QVERIFY(ui.quickSendTable->horizontalHeader()->stretchLastSection());
        QCOMPARE(ui.quickSendTable->verticalHeader()->defaultSectionSize(), 16);
    }

    void actions_data()
    {
        // "name" is the action's object name, which the lookup uses; the text and status tip are
        // what the user reads, and they may differ, as in the "open" row.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("statusTip");
        QTest::addColumn<bool>("checkable");
        QTest::newRow("open") << "actionOpen_Cmd_File" << "Open Quick Send File" << "Open Cmd File" << false;
        QTest::newRow("save") << "actionSave_Log" << "Save Log" << "Save Log" << false;
        QTest::newRow("qs") << "actionQuick_Send_Panel" << "Quick Send Panel" << "Show or hide Quick Send Panel" << true;
        QTest::newRow("hex") << "actionSend_Hex_Panel" << "Send Hex Panel" << "Show or hide Hex Transmit Panel" << true;
        QTest::newRow("ascii") << "actionAscii" << "Ascii" << "Show as ascii" << true;
        QTest::newRow("lower") << "actionHex_lowercase" << "hex(lowercase)" << "Show as hex(lowercase)" << true;
        QTest::newRow("upper") << "actionHEX_UPPERCASE" << "HEX(UPPERCASE)" << "Show as HEX(UPPERCASE)" << true;
        QTest::newRow("about") << "actionAbout" << "About Nerolith" << "About Nerolith" << false;
        QTest::newRow("aboutqt") << "actionAbout_Qt" << "About Qt" << "About Qt" << false;
        QTest::newRow("exit") << "actionExit" << "Exit" << "Exit" << false;
    }

    void actions()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QString, statusTip);
        QFETCH(bool, checkable);
        // Searches the window's whole object tree and gives null for an unknown name. QVERIFY then
        // leaves the function, so the lines below never use a null action.
        auto *action = window.findChild<QAction *>(name);
        QVERIFY(action);
        QCOMPARE(action->text(), text);
        QCOMPARE(action->statusTip(), statusTip);
        QCOMPARE(action->isCheckable(), checkable);
        // The form sets no shortcuts, so a key that triggers one of these actions has to be bound
        // in code.
        QVERIFY(action->shortcut().isEmpty());
    }
};

NEROLITH_TEST_MAIN(TestForm)
#include "tst_form.moc"
