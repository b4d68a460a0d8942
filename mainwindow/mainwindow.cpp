#include "mainwindow/mainwindow.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QFontMetricsF>
#include <QMenu>
#include <QPushButton>
#include <QSignalMapper>
#include <QStatusBar>
#include <QTimer>

#include "formats/except_logger.h"
#include "formats/viewmode.h"
#include "mainwindow/autoresponsecontroller.h"
#include "mainwindow/capturecontroller.h"
#include "mainwindow/findcontroller.h"
#include "mainwindow/linescontroller.h"
#include "mainwindow/lineviewcontroller.h"
#include "mainwindow/logsavecontroller.h"
#include "mainwindow/networkcontroller.h"
#include "mainwindow/pacecontroller.h"
#include "mainwindow/plotcontroller.h"
#include "mainwindow/reopencontroller.h"
#ifdef NEROLITH_TERMINAL
#include "mainwindow/terminalcontroller.h"
#endif
#include "mainwindow/textviewcontroller.h"
#include "mainwindow/theme.h"
#include "serial/loopsendthread.h"
#include "serial/readerthread.h"
#include "widgets/animationswitchbutton.h"
#include "widgets/combo.h"

namespace {

// A slot whose failures nothing catches hands them to the error log's hook itself. Left
// to unwind through Qt's signal and widget code, which is not built for it, the failure
// would skip Qt's own clean-up and leave its state half changed.
template <typename... Args>
auto failuresToHook(MainWindow *window, void (MainWindow::*slot)(Args...))
{
    return [window, slot](Args... args) {
        try {
            (window->*slot)(args...);
        } catch (...) {
            except_logger::exceptHook(std::current_exception());
        }
    };
}

} // namespace

MainWindow::MainWindow()
    : QMainWindow(nullptr), _session(new PortSession(this)), serialport(_session->port()),
      readerThread(_session->reader()), loopSendThread(_session->loop()),
      writerThread(_session->writer())
{
    setupUi(this);
    setCorner(Qt::TopLeftCorner, Qt::LeftDockWidgetArea);
    setCorner(Qt::BottomLeftCorner, Qt::LeftDockWidgetArea);

    const QFont editorFont(EDITOR_FONT, 9);
    // The pane draws its plain rows unshaped by itself.
    txtEdtOutput->setFont(editorFont);
    txtEdtInput->setFont(editorFont);

    setupMenu();
    setupFlatUi();

    txtEdtInput->setLineEndingBox(cmbLineEnding);
    // The list and the closed box show the whole names; the free space before the period
    // gives way first, so that the box keeps its width.
    fixComboViewSize(cmbLineEnding);
    horizontalSpacer->changeSize(0, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    txtEdtInput->setFormButtons(rdoHEX, rdoASC);
    // Only text sends take a line ending.
    cmbLineEnding->setEnabled(rdoASC->isChecked());
    connect(rdoASC, &QRadioButton::toggled, cmbLineEnding, &QWidget::setEnabled);
    // Whatever the button does now: send, start or stop the loop.
    connect(txtEdtInput, &SendBox::sendRequested, btnSend, &QToolButton::click);

    const QIcon icon(QStringLiteral(":/nerolith-icon/nerolith.ico"));
    setWindowIcon(icon);
    actionAbout->setIcon(icon);
    defaultStyleWidget = new QWidget();
    defaultStyleWidget->setWindowIcon(icon);
    actionAbout_Qt->setIcon(QIcon(QStringLiteral(":/qt_logo_16.ico")));

    const PaneLine paneLine = [this](const QString &text) { appendLine(text); };
    captureController = new CaptureController(_session, txtEdtOutput, statusbar, cmbPort,
                                              defaultStyleWidget, this);
    linesController = new LinesController(_session, statusbar, this, menuMenu, paneLine, this);
    reopenController = new ReopenController(_session, cmbPort, statusbar, paneLine, this);
    networkController = new NetworkController(_session, this, this);
    connect(reopenController, &ReopenController::reopened, this, [this](const QString &device) {
        asbtnOpen->setChecked(true);
        // The box names what is open, also when the adapter came back under another name.
        cmbPort->setCurrentText(device);
        showPortOpen();
    });

    _viewGroup = new QActionGroup(this);
    _viewGroup->addAction(actionAscii);
    _viewGroup->addAction(actionHex_lowercase);
    _viewGroup->addAction(actionHEX_UPPERCASE);
    _viewGroup->addAction(actionHex_Dump);
    _viewGroup->setExclusive(true);
    lineViewController = new LineViewController(
        _session, txtEdtOutput, actionHex_lowercase, actionHEX_UPPERCASE,
        [this] { return _is_timestamp; }, [this] { onTimestamp(); }, defaultStyleWidget, this);

    connect(actionOpen_Cmd_File, &QAction::triggered, this, &MainWindow::openQuickSend);
    connect(actionSave_Log, &QAction::triggered, this, &MainWindow::onSaveLog);
    connect(actionExit, &QAction::triggered, this, &MainWindow::onExit);
    connect(actionQuick_Send_Panel, &QAction::triggered, this, &MainWindow::onToggleQckSndPnl);
    connect(actionSend_Hex_Panel, &QAction::triggered, this, &MainWindow::onToggleHexPnl);
    connect(dockWidget_QuickSend, &QDockWidget::visibilityChanged, this,
            &MainWindow::onVisibleQckSndPnl);
    connect(dockWidget_SendHex, &QDockWidget::visibilityChanged, this, &MainWindow::onVisibleHexPnl);
    for (QAction *view : {actionAscii, actionHex_lowercase, actionHEX_UPPERCASE, actionHex_Dump})
        connect(view, &QAction::triggered, this, &MainWindow::onViewChanged);
    connect(actionAbout, &QAction::triggered, this, &MainWindow::onAbout);
    connect(actionAbout_Qt, &QAction::triggered, this, &MainWindow::onAboutQt);
    connect(cmbBaudRate, &QComboBox::currentTextChanged, this,
            failuresToHook(this, &MainWindow::onBaudRateChanged));
    connect(cmbDataBits, &QComboBox::currentTextChanged, this,
            failuresToHook(this, &MainWindow::onDataBitsChanged));
    connect(cmbStopBits, &QComboBox::currentTextChanged, this,
            failuresToHook(this, &MainWindow::onStopBitsChanged));
    connect(cmbParity, &QComboBox::currentTextChanged, this,
            failuresToHook(this, &MainWindow::onParityChanged));
    connect(chkRTSCTS, &QCheckBox::stateChanged, this,
            failuresToHook(this, &MainWindow::onRTSCTSChanged));
    connect(chkXonXoff, &QCheckBox::stateChanged, this,
            failuresToHook(this, &MainWindow::onXonXoffChanged));
    connect(btnClear, &QPushButton::clicked, this, &MainWindow::onClear);
    connect(btnSaveLog, &QPushButton::clicked, this, &MainWindow::onSaveLog);
    connect(btnSend, &QToolButton::clicked, this, failuresToHook(this, &MainWindow::onSend));
    connect(_session, &PortSession::loopTick, this, &MainWindow::onPeriodTrigger);
    connect(_session, &PortSession::readFailed, this, &MainWindow::onReaderExcept);
    connect(_session, &PortSession::writeProgress, this, &MainWindow::showWriteProgress);
    connect(_session, &PortSession::writeProgressEnded, statusbar, &QStatusBar::clearMessage);

    _signalMapQuickSendOpt = new QSignalMapper(this);
    connect(_signalMapQuickSendOpt, &QSignalMapper::mappedInt, this, &MainWindow::onQuickSendOptions);
    _signalMapQuickSend = new QSignalMapper(this);
    connect(_signalMapQuickSend, &QSignalMapper::mappedInt, this, &MainWindow::onQuickSend);

    findController = new FindController(txtEdtOutput, verticalLayout_2, btnHold, chkbtn_SSTemplate,
                                        actionAscii, this, this);
    logSaveController = new LogSaveController(txtEdtOutput, statusbar, this);
    autoResponseController = new AutoResponseController(this, _session, paneLine, this);
    paceController = new PaceController(statusbar, defaultStyleWidget, [this] {
        if (_is_loop_sending)
            stopLoopSend();
        writerThread->cancel(WRITE_ONCE);
    }, this);
    textViewController = new TextViewController(readerThread, this);
#ifdef NEROLITH_TERMINAL
    terminalController = new TerminalController(_session, _viewGroup, txtEdtOutput, verticalLayout_2,
                                                findController->findBar, findController->actionFind,
                                                btnClear, statusbar, defaultStyleWidget, this);
    connect(terminalController->actionTerminal, &QAction::triggered, this, &MainWindow::onViewChanged);
#endif
#ifdef NEROLITH_PLOT
    plotController = new PlotController(_session, this, statusbar, defaultStyleWidget, this);
#endif
    buildFileMenu();
    setTabWidth(4);

    actionHEX_UPPERCASE->setChecked(true);
    readerThread->setViewMode(VIEWMODE_HEX_UPPERCASE);

    initQuickSend();
    restoreLayout();
    moveScreenCenter();
    syncMenu();
    setPortCfgBarVisible(false);
    rdoHEX->setChecked(true);
    _is_loop_mode = false;
    spnPeriod->setEnabled(false);
    setMaximizeButton(isMaximized() ? QStringLiteral("restore") : QStringLiteral("maximize"));
    loadSettings();
    loadSendHistory();
    autoResponseController->load();
    // A saved port whose adapter is unplugged at start stays the box's text, so that it
    // is not lost at the next close; later listings treat it like a typed name.
    const QString savedPort = cmbPort->currentText();
    onEnumPorts();
    if (cmbPort->currentText().isEmpty() && !savedPort.isEmpty())
        cmbPort->setCurrentText(savedPort);

    _starting = false;
    // Once the window is on screen, which the caller does next.
    if (!_startNotice.isEmpty())
        QTimer::singleShot(0, this, &MainWindow::showRefusedFilesNotice);
}

MainWindow::~MainWindow()
{
    // The port's workers first, while everything they hand results to still exists.
    // `serialport` and the worker fields are not used after this.
    delete _session;
    _session = nullptr;
    // ~QWidget runs after this body and hides the children, and a dock being hidden
    // emits visibilityChanged: a slot of ours must not run on a window that is no
    // longer a MainWindow.
    for (QObject *child : findChildren<QObject *>())
        disconnect(child, nullptr, this, nullptr);
    delete defaultStyleWidget;
    delete menuMenu;
    delete sendOptMenu;
}

void MainWindow::setTabWidth(int n)
{
    // The exact advance, not the one rounded to whole pixels: at sizes where a blank is
    // 7.8125 pixels a rounded stop is 32, and a tab after four characters would be less
    // than a pixel wide.
    const auto blank = [](QWidget *editor) {
        return QFontMetricsF(editor->font(), editor).horizontalAdvance(QLatin1Char(' '));
    };
    txtEdtOutput->setTabStopDistance(n * blank(txtEdtOutput));
    txtEdtInput->setTabStopDistance(n * blank(txtEdtInput));
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // The log being saved is the user's too: the window closes once it is written.
    if (logSaveController->isSaving()) {
        logSaveController->closeWhenSaved(this);
        event->ignore();
        return;
    }
    _saveFailures.clear();
    if (serialport.isOpen())
        closePort();
    saveLayout();
    saveQuickSend();
    // A value the settings file cannot hold is logged like any unhandled failure; the
    // window closes all the same.
    try {
        saveSettings();
    } catch (...) {
        except_logger::exceptHook(std::current_exception());
    }
    saveSendHistory();
    autoResponseController->save();
    // While the window is still there: a diagnostic line alone goes unseen.
    showSaveFailures();
    event->accept();
}
