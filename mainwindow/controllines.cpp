// The control lines: DTR and RTS by hand, the input lines shown live, pulses, breaks, and
// what DTR and RTS do when the port opens.

#include <QActionGroup>
#include <QMenu>
#include <QStatusBar>
#include <QToolButton>

#include "mainwindow/mainwindow.h"
#include "widgets/balloontip.h"
#include "widgets/linesbar.h"

namespace {

// A group of exclusive, checkable entries in `menu`, each carrying its value as data.
QActionGroup *addChoices(QObject *owner, QMenu *menu,
                         const std::vector<std::pair<QString, int>> &choices, int checked,
                         const QString &statusTip = QString())
{
    auto *group = new QActionGroup(owner);
    // Checking one entry unchecks the one before, which is why checkValue only ever sets a check
    // mark.
    group->setExclusive(true);
    for (const auto &[text, value] : choices) {
        QAction *action = menu->addAction(text);
        action->setCheckable(true);
        action->setData(value);
        // If `checked` is not among the choices, no entry starts out checked and checkedValue
        // gives 0 for the group.
        action->setChecked(value == checked);
        if (!statusTip.isEmpty())
            action->setStatusTip(statusTip.arg(value));
        group->addAction(action);
    }
    return group;
}

// Reads the value that addChoices stored with the checked entry. 0 stands for a group with nothing
// checked.
int checkedValue(const QActionGroup *group)
{
    const QAction *checked = group->checkedAction();
    return checked ? checked->data().toInt() : 0;
}

// A value without an entry of its own changes nothing: the choice made before stays. A stored
// length that the menu does not offer therefore leaves the current one in force.
void checkValue(QActionGroup *group, int value)
{
    for (QAction *action : group->actions())
        if (action->data().toInt() == value)
            action->setChecked(true);
}

// The enumerators travel as int in the entries' data; dtrAtOpen and rtsAtOpen cast them back, and
// the setters look them up the same way.
std::vector<std::pair<QString, int>> atOpenChoices(const QString &line)
{
    return {{QStringLiteral("%1: Leave as the System Does").arg(line), int(LineAtOpen::Leave)},
            {QStringLiteral("%1: Set").arg(line), int(LineAtOpen::Set)},
            {QStringLiteral("%1: Clear").arg(line), int(LineAtOpen::Clear)}};
}

// Builds the text and the value from the same number: "Pulse" with a length of 100 gives the entry
// "Pulse 100 ms" carrying 100.
std::vector<std::pair<QString, int>> lengthChoices(const QString &what, const QList<int> &lengths)
{
    std::vector<std::pair<QString, int>> choices;
    for (int ms : lengths)
        choices.emplace_back(QStringLiteral("%1 %2 ms").arg(what).arg(ms), ms);
    return choices;
}

} // namespace

// Needs the status bar, the main menu with actionAbout, the RTS/CTS box and the session to exist
// already. The bar and the three actions are made before the closing showPortLines call, which
// uses them all.
void MainWindow::setupControlLines()
{
    linesBar = new LinesBar(statusbar);
    statusbar->addPermanentWidget(linesBar);
    connect(linesBar, &LinesBar::dtrRequested, this, &MainWindow::onDtrRequested);
    connect(linesBar, &LinesBar::rtsRequested, this, &MainWindow::onRtsRequested);

    actionSend_Break = new QAction(QStringLiteral("Send Break"), this);
    actionSend_Break->setObjectName(QStringLiteral("actionSend_Break"));
    actionSend_Break->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_B));
    actionSend_Break->setStatusTip(QStringLiteral("Hold the line in the break state for a while"));
    // The pulses have no shortcut, so unlike Send Break they need not be added to the window.
    actionPulse_DTR = new QAction(QStringLiteral("Pulse DTR"), this);
    actionPulse_DTR->setObjectName(QStringLiteral("actionPulse_DTR"));
    actionPulse_DTR->setStatusTip(QStringLiteral("Invert DTR for a while, then put it back "
                                                 "(resets many boards)"));
    actionPulse_RTS = new QAction(QStringLiteral("Pulse RTS"), this);
    actionPulse_RTS->setObjectName(QStringLiteral("actionPulse_RTS"));
    actionPulse_RTS->setStatusTip(QStringLiteral("Invert RTS for a while, then put it back "
                                                 "(resets many boards)"));
    // The menu has no parent widget: its shortcut works through the window.
    addAction(actionSend_Break);
    connect(actionSend_Break, &QAction::triggered, this, &MainWindow::onSendBreak);
    connect(actionPulse_DTR, &QAction::triggered, this, &MainWindow::onPulseDtr);
    connect(actionPulse_RTS, &QAction::triggered, this, &MainWindow::onPulseRts);
    // Right on a toggle: its pulse. Not as the button's own action, which would draw a
    // menu arrow on it.
    const std::pair<QToolButton *, QAction *> pulses[] = {{linesBar->btnDTR, actionPulse_DTR},
                                                          {linesBar->btnRTS, actionPulse_RTS}};
    // The lambda copies both pointers under their own names, because C++17 does not let it capture
    // structured bindings directly. The popup shows the same QAction as the main menu, so a pulse
    // disabled by updateLineActions is greyed out here too. The position arrives in the button's
    // coordinates and has to be mapped to the screen.
    for (const auto &[button, pulse] : pulses) {
        button->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(button, &QWidget::customContextMenuRequested, this,
                [button = button, pulse = pulse](const QPoint &pos) {
                    QMenu::exec({pulse}, button->mapToGlobal(pos));
                });
    }

    menuLinesAtOpen = new QMenu(menuMenu);
    menuLinesAtOpen->setObjectName(QStringLiteral("menuLinesAtOpen"));
    menuLinesAtOpen->setTitle(QStringLiteral("Lines at Open"));
    // Both lines share one menu, but each has an action group of its own, so a choice for DTR does
    // not uncheck the one for RTS. The separator only divides them for the eye.
    _dtrAtOpenGroup = addChoices(this, menuLinesAtOpen, atOpenChoices(QStringLiteral("DTR")),
                                 int(LineAtOpen::Leave));
    menuLinesAtOpen->addSeparator();
    _rtsAtOpenGroup = addChoices(this, menuLinesAtOpen, atOpenChoices(QStringLiteral("RTS")),
                                 int(LineAtOpen::Leave));

    menuLineTiming = new QMenu(menuMenu);
    menuLineTiming->setObjectName(QStringLiteral("menuLineTiming"));
    menuLineTiming->setTitle(QStringLiteral("Pulse and Break Length"));
    // The default has to be one of the offered lengths. Otherwise nothing is checked and pulseMs
    // returns 0 until the user picks an entry; the same holds for the break group below.
    _pulseLengthGroup = addChoices(this, menuLineTiming,
                                   lengthChoices(QStringLiteral("Pulse"), pulseLengthsMs()),
                                   DEFAULT_PULSE_MS);
    menuLineTiming->addSeparator();
    _breakLengthGroup = addChoices(this, menuLineTiming,
                                   lengthChoices(QStringLiteral("Break"), breakLengthsMs()),
                                   DEFAULT_BREAK_MS);

    // After the View submenu, in a section of their own.
    menuMenu->insertAction(actionAbout, actionSend_Break);
    // Each insertion goes right before actionAbout, so the order of these calls is the order in
    // the menu.
    menuMenu->insertAction(actionAbout, actionPulse_DTR);
    menuMenu->insertAction(actionAbout, actionPulse_RTS);
    menuMenu->insertMenu(actionAbout, menuLinesAtOpen);
    menuMenu->insertMenu(actionAbout, menuLineTiming);
    menuMenu->insertSeparator(actionAbout);

    connect(_session, &PortSession::linesChanged, linesBar, &LinesBar::showLines);
    connect(_session, &PortSession::linesUnavailable, this, &MainWindow::onLinesUnavailable);
    connect(_session, &PortSession::lineActionEnded, this, &MainWindow::onLineActionEnded);
    // Starts the bar and the actions in the state of a closed port.
    showPortLines(false);
}

// The bar takes its state from `open`, while updateLineActions asks the session. The session
// therefore has to be opened or closed before this is called, or the two disagree.
void MainWindow::showPortLines(bool open)
{
    linesBar->setOpen(open);
    linesBar->setRtsFlowControl(chkRTSCTS->isChecked());
    updateLineActions();
}

// A break needs just an open port; the pulses also need a port that has control lines. Has to run
// again whenever the port, the availability of the lines or the RTS/CTS box changes.
void MainWindow::updateLineActions()
{
    const bool open = _session->isOpen();
    const bool lines = open && _session->linesAvailable();
    actionSend_Break->setEnabled(open);
    actionPulse_DTR->setEnabled(lines);
    // The driver owns RTS under RTS/CTS flow control.
    actionPulse_RTS->setEnabled(lines && !chkRTSCTS->isChecked());
}

// The group's data goes back to the enum without a check, so the group must hold nothing but
// LineAtOpen values.
LineAtOpen MainWindow::dtrAtOpen() const { return LineAtOpen(checkedValue(_dtrAtOpenGroup)); }
LineAtOpen MainWindow::rtsAtOpen() const { return LineAtOpen(checkedValue(_rtsAtOpenGroup)); }
void MainWindow::setDtrAtOpen(LineAtOpen choice) { checkValue(_dtrAtOpenGroup, int(choice)); }
void MainWindow::setRtsAtOpen(LineAtOpen choice) { checkValue(_rtsAtOpenGroup, int(choice)); }
int MainWindow::pulseMs() const { return checkedValue(_pulseLengthGroup); }
int MainWindow::breakMs() const { return checkedValue(_breakLengthGroup); }
void MainWindow::setPulseMs(int ms) { checkValue(_pulseLengthGroup, ms); }
void MainWindow::setBreakMs(int ms) { checkValue(_breakLengthGroup, ms); }

// Shared by failures of a direct line change and of a timed action; the balloon points at the
// lines bar, where the toggles are.
void MainWindow::showLineFailure(const QString &title, const QString &text)
{
    BalloonTip::showBalloon(QIcon(), title, text,
                            linesBar->mapToGlobal(QPoint(0, 0)) + QPoint(20, 20),
                            BALLOON_TIMEOUT_MS);
}

// setDtr reports a refusal by throwing, at once, so it is caught here. The timed actions report
// theirs later, through onLineActionEnded.
void MainWindow::onDtrRequested(bool on)
{
    try {
        _session->setDtr(on);
    } catch (const std::exception &e) {
        showLineFailure(QStringLiteral("Line change failed"), QString::fromLocal8Bit(e.what()));
    }
}

void MainWindow::onRtsRequested(bool on)
{
    try {
        _session->setRts(on);
    } catch (const std::exception &e) {
        showLineFailure(QStringLiteral("Line change failed"), QString::fromLocal8Bit(e.what()));
    }
}

void MainWindow::onPulseDtr()
{
    _session->pulse(LineAction::PulseDtr, std::chrono::milliseconds(pulseMs()));
}

// RTS/CTS is tested again at the moment of the pulse, since the action's enabled state is only as
// fresh as the last updateLineActions.
void MainWindow::onPulseRts()
{
    if (!chkRTSCTS->isChecked())
        _session->pulse(LineAction::PulseRts, std::chrono::milliseconds(pulseMs()));
}

// The length is read once, so the echo in the output names the same length that was sent. Without
// a true result from sendBreak there is no echo.
void MainWindow::onSendBreak()
{
    const int ms = breakMs();
    if (_session->sendBreak(std::chrono::milliseconds(ms)))
        appendOutputText(QStringLiteral("\n") + timestamp() + breakEcho(ms), Qt::blue);
}

void MainWindow::onLinesUnavailable(const QString &text)
{
    // Told in the bar's tooltips, not in a balloon: a port without lines is what it is,
    // and a device that has gone is reported by the reader.
    linesBar->setUnavailable(text);
    // Greys out the two pulses; Send Break stays usable as long as the port is open.
    updateLineActions();
}

// An empty error means the action ended well, which needs no message. Both pulses share the "Line
// change failed" title.
void MainWindow::onLineActionEnded(LineAction action, qint64, const QString &error)
{
    if (error.isEmpty())
        return;
    showLineFailure(action == LineAction::Break ? QStringLiteral("Send break failed")
                                                : QStringLiteral("Line change failed"),
                    error);
}
