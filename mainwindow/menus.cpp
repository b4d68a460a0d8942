// The main menu, the receive view choice, the panel toggles, About and Exit.

#include <QActionGroup>
#include <QMenu>
#include <QMessageBox>

#include "formats/appinfo.h"
#include "formats/viewmode.h"
#include "mainwindow/autoresponsecontroller.h"
#include "mainwindow/capturecontroller.h"
#include "mainwindow/findcontroller.h"
#include "mainwindow/linescontroller.h"
#include "mainwindow/lineviewcontroller.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/pacecontroller.h"
#include "mainwindow/plotcontroller.h"
#include "mainwindow/reopencontroller.h"
#ifdef NEROLITH_TERMINAL
#include "mainwindow/terminalcontroller.h"
#endif
#include "mainwindow/textviewcontroller.h"
#include "serial/readerthread.h"
#include "widgets/balloontip.h"

// Runs right after setupUi, which makes the view actions used here, and before the controllers
// exist. The File menu therefore stays without rows here: LinesController is handed the bare menu,
// and buildFileMenu fills it once every controller can give its entries.
void MainWindow::setupMenu()
{
    // Parentless, so that the theme does not reach them; the window deletes them.
    menuMenu = new QMenu();
    menuMenu->setObjectName(QStringLiteral("menuMenu"));
    menuMenu->setTitle(QStringLiteral("&File"));
    // A child of menuMenu, so deleting that menu in the destructor takes this one with it.
    menuView = new QMenu(menuMenu);
    menuView->setObjectName(QStringLiteral("menuView"));
    menuView->setTitle(QStringLiteral("&View"));
    menuView->addAction(actionAscii);
    menuView->addAction(actionHex_lowercase);
    menuView->addAction(actionHEX_UPPERCASE);
    menuView->addAction(actionHex_Dump);

    sendOptMenu = new QMenu();
    const struct {
        // A reference to the window's own pointer field, so the loop below can set the field
        // through a const row: the first row's new action ends up in actionSend_Hex.
        QAction *&action;
        const char *name, *text, *statusTip;
        void (MainWindow::*slot)();
    } options[] = {
        {actionSend_Hex, "actionSend_Hex", "HEX", "Send Hex (e.g. 31 32 FF)", &MainWindow::onSetSendHex},
        {actionSend_Asc, "actionSend_Asc", "ASCII", "Send Asc (e.g. abc123)", &MainWindow::onSetSendAsc},
        {actionSend_AscS, "actionSend_AscS", "ASCII Special chars(\\n \\r \\t...)",
         "Send Asc (e.g. abc123) converting escape chars", &MainWindow::onSetSendAscS},
        {actionSend_HF, "actionSend_HF", "HEX text File",
         "Send text file in HEX form(e.g. \"31 32 FF\")", &MainWindow::onSetSendHF},
        {actionSend_AF, "actionSend_AF", "ASCII text file",
         "Send text file in ASCII form(e.g. \"abc123\")", &MainWindow::onSetSendAF},
        {actionSend_BF, "actionSend_BF", "Bin/HEX file", "Send a Bin/HEX file", &MainWindow::onSetSendBF},
    };
    for (const auto &option : options) {
        // The window is the parent, not the menu: a menu does not own actions added this way, so
        // deleting sendOptMenu leaves them to the window.
        option.action = new QAction(QString::fromUtf8(option.text), this);
        option.action->setObjectName(QString::fromLatin1(option.name));
        option.action->setStatusTip(QString::fromUtf8(option.statusTip));
        connect(option.action, &QAction::triggered, this, option.slot);
        sendOptMenu->addAction(option.action);
    }
}

// Needs every controller whose entries it asks for, so the constructor calls it after the last of
// them is made.
void MainWindow::buildFileMenu()
{
    // The View submenu: the views, the options of the text view and the terminal, the
    // lines' own choices, then the panels beside the pane.
#ifdef NEROLITH_TERMINAL
    menuView->addActions(terminalController->viewEntries());
#endif
    // The Terminal view's entries went in before this separator, so they stand with the four
    // receive views; what follows are options.
    menuView->addSeparator();
    menuView->addActions(textViewController->menuEntries());
#ifdef NEROLITH_TERMINAL
    menuView->addActions(terminalController->menuEntries());
#endif
    menuView->addActions(lineViewController->menuEntries());
#ifdef NEROLITH_PLOT
    menuView->addSeparator();
    menuView->addActions(plotController->menuEntries());
#endif

    // Top to bottom, one section a row, separators between them.
    const QList<QList<QAction *>> sections = {
        QList<QAction *>{actionOpen_Cmd_File, actionSave_Log} + captureController->menuEntries() +
            findController->menuEntries(),
        {actionQuick_Send_Panel, actionSend_Hex_Panel, menuView->menuAction()},
        autoResponseController->menuEntries() + paceController->menuEntries(),
        linesController->menuEntries(),
        reopenController->menuEntries(),
        {actionAbout, actionAbout_Qt},
        {actionExit},
    };
    for (const QList<QAction *> &section : sections) {
        // An empty menu gets no separator, so none stands above the first section; each later
        // section that finds rows before it is set off by one.
        if (!menuMenu->isEmpty())
            menuMenu->addSeparator();
        menuMenu->addActions(section);
    }
}

// Runs when the user picks a view; the group is exclusive, so its checked action is the choice.
void MainWindow::onViewChanged()
{
    QAction *checked = _viewGroup->checkedAction();
    if (!checked) {
        _viewMode = VIEWMODE_HEX_UPPERCASE;
        // setChecked emits toggled but not triggered, so this does not call the slot again.
        actionHEX_UPPERCASE->setChecked(true);
    } else if (const std::optional<ViewMode> mode = viewModeFromText(checked->text())) {
        // The action's text is the key to the mode, so a label changed in the menu must still be
        // one viewModeFromText knows. For an unknown text _viewMode keeps its earlier value, and
        // if it has none the reader is left as it is.
        _viewMode = *mode;
    }
    if (_viewMode)
        readerThread->setViewMode(*_viewMode);
}

// Showing or hiding the dock emits visibilityChanged, which comes back to onVisibleQckSndPnl;
// setChecked there emits no triggered, so the round ends.
void MainWindow::onToggleQckSndPnl()
{
    dockWidget_QuickSend->setVisible(actionQuick_Send_Panel->isChecked());
}

void MainWindow::onToggleHexPnl() { dockWidget_SendHex->setVisible(actionSend_Hex_Panel->isChecked()); }

// Keeps the tick right also when the dock is closed by other means than the menu.
void MainWindow::onVisibleQckSndPnl(bool visible) { actionQuick_Send_Panel->setChecked(visible); }

void MainWindow::onVisibleHexPnl(bool visible) { actionSend_Hex_Panel->setChecked(visible); }

void MainWindow::syncMenu()
{
    // isHidden, not isVisible: the constructor calls this before the window is shown, when
    // isVisible is false even for a dock that will appear.
    actionQuick_Send_Panel->setChecked(!dockWidget_QuickSend->isHidden());
    actionSend_Hex_Panel->setChecked(!dockWidget_SendHex->isHidden());
#ifdef NEROLITH_PLOT
    plotController->syncMenu();
#endif
}

void MainWindow::onAbout()
{
    // Qt's About box shows the parent's window icon (the program icon) at up to 64 pixels
    // and opens the text's links in the browser.
    QMessageBox::about(defaultStyleWidget, QStringLiteral("About %1").arg(appInfo::title),
                       appInfo::aboutme());
}

void MainWindow::onAboutQt() { QMessageBox::aboutQt(defaultStyleWidget); }

// The port is closed before close() asks closeEvent. While a log is being saved closeEvent ignores
// the request, and the window closes once the save has ended.
void MainWindow::onExit()
{
    if (BalloonTip::isBalloonVisible())
        BalloonTip::hideBalloon();
    if (serialport.isOpen())
        closePort();
    close();
}
