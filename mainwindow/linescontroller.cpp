/*
 * Builds the status bar's line display and the menu entries for the serial control lines, and
 * turns clicks on them into calls on the session. The checked menu entries are themselves the
 * store of the chosen options: the getters, save() and load() work on the marks, and no copy is
 * kept beside them. Requests go down to the session, and its signals come back to refresh the bar,
 * the enabled entries and the failure balloons.
 */
#include "mainwindow/linescontroller.h"

#include <utility>
#include <vector>

#include <QActionGroup>
#include <QMenu>
#include <QStatusBar>
#include <QToolButton>

#include "formats/diagnostic.h"
#include "formats/settingsdoc.h"
#include "session/portsession.h"
#include "widgets/balloontip.h"
#include "widgets/linesbar.h"

namespace {

// A group of exclusive, checkable entries in `menu`, each carrying its value as data.
QActionGroup *addChoices(QObject *owner, QMenu *menu,
                         const std::vector<std::pair<QString, int>> &choices, int checked)
{
    // The group belongs to `owner`, while the entries made below belong to the menu.
    auto *group = new QActionGroup(owner);
    group->setExclusive(true);
    for (const auto &[text, value] : choices) {
        QAction *action = menu->addAction(text);
        action->setCheckable(true);
        action->setData(value);
        // A `checked` that matches no choice leaves the group without a mark, and checkedValue()
        // then gives 0.
        action->setChecked(value == checked);
        group->addAction(action);
    }
    return group;
}

int checkedValue(const QActionGroup *group)
{
    const QAction *checked = group->checkedAction();
    return checked ? checked->data().toInt() : 0;
}

// A value that no entry carries changes nothing: the loop finds no match and the earlier mark
// stays. Marking one entry clears the one marked before, as the groups are exclusive.
void checkValue(QActionGroup *group, int value)
{
    for (QAction *action : group->actions())
        if (action->data().toInt() == value)
            action->setChecked(true);
}

// Each entry carries the enum value as an int, which dtrAtOpen() and rtsAtOpen() cast back.
std::vector<std::pair<QString, int>> atOpenChoices(const QString &line)
{
    return {{QStringLiteral("%1: Leave Unchanged").arg(line), int(LineAtOpen::Leave)},
            {QStringLiteral("%1: Set").arg(line), int(LineAtOpen::Set)},
            {QStringLiteral("%1: Clear").arg(line), int(LineAtOpen::Clear)}};
}

// Text and value come from the same number: "Pulse" with a length of 100 gives the entry "Pulse
// 100 ms" carrying 100.
std::vector<std::pair<QString, int>> lengthChoices(const QString &what, const QList<int> &lengths)
{
    std::vector<std::pair<QString, int>> choices;
    for (int ms : lengths)
        choices.emplace_back(QStringLiteral("%1 %2 ms").arg(what).arg(ms), ms);
    return choices;
}

QAction *namedAction(QObject *owner, const QString &text, const char *name, const QString &tip)
{
    auto *action = new QAction(text, owner);
    action->setObjectName(QString::fromLatin1(name));
    action->setStatusTip(tip);
    return action;
}

} // namespace

LinesController::LinesController(PortSession *session, QStatusBar *statusbar, QWidget *window,
                                 QMenu *menu, PaneLine paneLine, QObject *parent)
    : QObject(parent), _session(session), _paneLine(std::move(paneLine))
{
    linesBar = new LinesBar(statusbar);
    statusbar->addPermanentWidget(linesBar);
    connect(linesBar, &LinesBar::dtrRequested, this, &LinesController::onDtrRequested);
    connect(linesBar, &LinesBar::rtsRequested, this, &LinesController::onRtsRequested);

    actionSend_Break = namedAction(this, QStringLiteral("Send Break"), "actionSend_Break",
                                   QStringLiteral("Hold the line in the break state for a while"));
    actionSend_Break->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_B));
    actionPulse_DTR = namedAction(this, QStringLiteral("Pulse DTR"), "actionPulse_DTR",
                                  QStringLiteral("Invert DTR for a while, then put it back "
                                                 "(resets many boards)"));
    actionPulse_RTS = namedAction(this, QStringLiteral("Pulse RTS"), "actionPulse_RTS",
                                  QStringLiteral("Invert RTS for a while, then put it back "
                                                 "(resets many boards)"));
    // The menu has no parent widget: its shortcut works through the window.
    window->addAction(actionSend_Break);
    connect(actionSend_Break, &QAction::triggered, this, &LinesController::onSendBreak);
    connect(actionPulse_DTR, &QAction::triggered, this, &LinesController::onPulseDtr);
    connect(actionPulse_RTS, &QAction::triggered, this, &LinesController::onPulseRts);
    // Right on a toggle: its pulse. Not as the button's own action, which would draw a
    // menu arrow on it.
    const std::pair<QToolButton *, QAction *> pulses[] = {{linesBar->btnDTR, actionPulse_DTR},
                                                          {linesBar->btnRTS, actionPulse_RTS}};
    for (const auto &[button, pulse] : pulses) {
        button->setContextMenuPolicy(Qt::CustomContextMenu);
        // C++17 does not let a lambda capture structured bindings by plain name, hence the init
        // captures. They copy the two pointers, so the handler does not need the local array once
        // the constructor is done.
        connect(button, &QWidget::customContextMenuRequested, this,
                [button = button, pulse = pulse](const QPoint &pos) {
                    // The position comes in the button's own coordinates, while a menu opens at
                    // screen coordinates. The menu shows the very action the main menu has, so a
                    // pulse that is disabled there is disabled here too.
                    QMenu::exec({pulse}, button->mapToGlobal(pos));
                });
    }

    menuLinesAtOpen = new QMenu(menu);
    menuLinesAtOpen->setObjectName(QStringLiteral("menuLinesAtOpen"));
    menuLinesAtOpen->setTitle(QStringLiteral("Lines at Open"));
    // DTR and RTS share this submenu but have a group each, so that a choice for one line does not
    // clear the other's.
    _dtrAtOpenGroup = addChoices(this, menuLinesAtOpen, atOpenChoices(QStringLiteral("DTR")),
                                 int(LineAtOpen::Leave));
    menuLinesAtOpen->addSeparator();
    _rtsAtOpenGroup = addChoices(this, menuLinesAtOpen, atOpenChoices(QStringLiteral("RTS")),
                                 int(LineAtOpen::Leave));

    menuLineTiming = new QMenu(menu);
    menuLineTiming->setObjectName(QStringLiteral("menuLineTiming"));
    menuLineTiming->setTitle(QStringLiteral("Pulse and Break Length"));
    // The default has to be one of the listed lengths: otherwise the group would start without a
    // mark and pulseMs() would give 0. The same holds for the break lengths below.
    _pulseLengthGroup = addChoices(this, menuLineTiming,
                                   lengthChoices(QStringLiteral("Pulse"), pulseLengthsMs()),
                                   DEFAULT_PULSE_MS);
    menuLineTiming->addSeparator();
    _breakLengthGroup = addChoices(this, menuLineTiming,
                                   lengthChoices(QStringLiteral("Break"), breakLengthsMs()),
                                   DEFAULT_BREAK_MS);

    connect(_session, &PortSession::linesChanged, linesBar, &LinesBar::showLines);
    connect(_session, &PortSession::linesUnavailable, this, &LinesController::onLinesUnavailable);
    connect(_session, &PortSession::lineActionEnded, this, &LinesController::onLineActionEnded);
    // The RTS toggle and pulse follow the flow control, as the port does.
    connect(_session, &PortSession::rtsFlowControlChanged, this, [this](bool on) {
        linesBar->setRtsFlowControl(on);
        updateLineActions();
    });
    // Comes last, as it uses the bar and the three actions made above.
    setPortOpen(false);
}

QList<QAction *> LinesController::menuEntries() const
{
    return {actionSend_Break, actionPulse_DTR, actionPulse_RTS, menuLinesAtOpen->menuAction(),
            menuLineTiming->menuAction()};
}

// `open` reaches only the bar; the entries ask the session itself. The session must therefore be
// in its new state before this is called, or the entries would be set from the old one.
void LinesController::setPortOpen(bool open)
{
    linesBar->setOpen(open);
    linesBar->setRtsFlowControl(_session->rtsFlowControl());
    updateLineActions();
}

// A break needs only an open port, a pulse also needs the control lines, and the RTS pulse is off
// while flow control drives RTS. An open port without lines thus leaves Send Break enabled and
// both pulses disabled.
void LinesController::updateLineActions()
{
    const bool open = _session->isOpen();
    const bool lines = open && _session->linesAvailable();
    actionSend_Break->setEnabled(open);
    actionPulse_DTR->setEnabled(lines);
    actionPulse_RTS->setEnabled(lines && !_session->rtsFlowControl());
}

LineAtOpen LinesController::dtrAtOpen() const { return LineAtOpen(checkedValue(_dtrAtOpenGroup)); }
LineAtOpen LinesController::rtsAtOpen() const { return LineAtOpen(checkedValue(_rtsAtOpenGroup)); }
void LinesController::setDtrAtOpen(LineAtOpen choice) { checkValue(_dtrAtOpenGroup, int(choice)); }
void LinesController::setRtsAtOpen(LineAtOpen choice) { checkValue(_rtsAtOpenGroup, int(choice)); }
int LinesController::pulseMs() const { return checkedValue(_pulseLengthGroup); }
int LinesController::breakMs() const { return checkedValue(_breakLengthGroup); }
void LinesController::setPulseMs(int ms) { checkValue(_pulseLengthGroup, ms); }
void LinesController::setBreakMs(int ms) { checkValue(_breakLengthGroup, ms); }

// A choice equal to its default leaves the field in `v` untouched instead of clearing it, so `v`
// should come in with these four fields unset.
void LinesController::save(SettingsValues &v) const
{
    if (dtrAtOpen() != LineAtOpen::Leave)
        v.dtrAtOpen = lineAtOpenName(dtrAtOpen());
    if (rtsAtOpen() != LineAtOpen::Leave)
        v.rtsAtOpen = lineAtOpenName(rtsAtOpen());
    if (pulseMs() != DEFAULT_PULSE_MS)
        v.pulseMs = QString::number(pulseMs());
    if (breakMs() != DEFAULT_BREAK_MS)
        v.breakMs = QString::number(breakMs());
}

// Each setter is called even when the file has no value for it. The allowed lengths and the
// default go along with the text because checkValue() ignores a length the menu lacks, which would
// leave the previous mark standing.
void LinesController::load(const SettingsValues &v)
{
    setDtrAtOpen(lineAtOpenFromName(v.dtrAtOpen));
    setRtsAtOpen(lineAtOpenFromName(v.rtsAtOpen));
    setPulseMs(lengthFromText(v.pulseMs, pulseLengthsMs(), DEFAULT_PULSE_MS));
    setBreakMs(lengthFromText(v.breakMs, breakLengthsMs(), DEFAULT_BREAK_MS));
}

// The balloon is placed 20 pixels right of and below the bar's top left corner, in screen
// coordinates.
void LinesController::showLineFailure(const QString &title, const QString &text)
{
    BalloonTip::showBalloon(QIcon(), title, text,
                            linesBar->mapToGlobal(QPoint(0, 0)) + QPoint(20, 20),
                            BALLOON_TIMEOUT_MS);
}

void LinesController::onDtrRequested(bool on)
{
    // The session reports a failure by throwing. It is caught here because Qt does not support
    // exceptions passing through its signal delivery.
    try {
        _session->setDtr(on);
    } catch (const std::exception &e) {
        showLineFailure(QStringLiteral("Line change failed"), QString::fromLocal8Bit(e.what()));
    }
}

void LinesController::onRtsRequested(bool on)
{
    try {
        _session->setRts(on);
    } catch (const std::exception &e) {
        showLineFailure(QStringLiteral("Line change failed"), QString::fromLocal8Bit(e.what()));
    }
}

void LinesController::onPulseDtr()
{
    // The length is read at the click, so a new choice in the menu counts from the next pulse. A
    // failure is shown by onLineActionEnded(), not here.
    _session->pulse(LineAction::PulseDtr, std::chrono::milliseconds(pulseMs()));
}

void LinesController::onPulseRts()
{
    _session->pulse(LineAction::PulseRts, std::chrono::milliseconds(pulseMs()));
}

void LinesController::onSendBreak()
{
    // Read once, so that the length echoed in the pane is the length sent. The echo line appears
    // only when the session accepted the break.
    const int ms = breakMs();
    if (_session->sendBreak(std::chrono::milliseconds(ms)))
        _paneLine(breakEcho(ms));
}

void LinesController::onLinesUnavailable(const QString &text)
{
    // Told in the bar's tooltips, not in a balloon: a port without lines is what it is,
    // and a device that has gone is reported by the reader. The system's words are for the
    // diagnostic line.
    linesBar->setUnavailable(text);
    printDiagnostic(__LINE__, text);
    // The lines can be missing while the port is open, so the entries are worked out again: the
    // pulses go off and Send Break may stay.
    updateLineActions();
}

void LinesController::onLineActionEnded(LineAction action, qint64, const QString &error)
{
    // An empty error means the action succeeded, which needs no message. Both pulses share one
    // title for a failure; the break has its own.
    if (error.isEmpty())
        return;
    showLineFailure(action == LineAction::Break ? QStringLiteral("Send break failed")
                                                : QStringLiteral("Line change failed"),
                    error);
}
