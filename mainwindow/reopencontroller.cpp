/*
 * Turns the session's wait for a lost port into pane lines, a status bar notice and a balloon, and
 * passes the user's choices back to it. A wait starts in onPortWaiting, which stores the port name
 * that the later messages use. A return, opened or refused, sets _outcomeShown before the wait's
 * end is handled, so that onWaitEnded adds its "Stopped waiting" line only when no outcome was
 * told.
 */
#include "mainwindow/reopencontroller.h"

#include <utility>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QTime>

#include "formats/diagnostic.h"
#include "formats/settingsdoc.h"
#include "serial/permissionhint.h"
#include "session/portsession.h"
#include "widgets/balloontip.h"
#include "widgets/elidedlabel.h"

namespace {

QString timeOfDay() { return QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz")); }

} // namespace

ReopenController::ReopenController(PortSession *session, QComboBox *portBox,
                                   QStatusBar *statusbar, PaneLine paneLine, QObject *parent)
    : QObject(parent), _session(session), _portBox(portBox), _paneLine(std::move(paneLine))
{
    actionReopen = new QAction(QStringLiteral("Reopen When the Port Returns"), this);
    actionReopen->setObjectName(QStringLiteral("actionReopen"));
    actionReopen->setCheckable(true);
    actionReopen->setStatusTip(QStringLiteral("Open the port again by itself when its device "
                                              "is back after a reset or a replug"));
    // A click emits both triggered and toggled, setChecked() only toggled: a check set by code
    // reaches the session but leaves _reopenSaved alone.
    connect(actionReopen, &QAction::triggered, this, [this](bool on) { _reopenSaved = on; });
    connect(actionReopen, &QAction::toggled, _session, &PortSession::setReopen);

    lblWaiting = new ElidedLabel(statusbar);
    lblWaiting->setObjectName(QStringLiteral("lblWaiting"));
    lblWaiting->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    statusbar->addWidget(lblWaiting);
    lblWaiting->hide();

    connect(_session, &PortSession::waiting, this, &ReopenController::onPortWaiting);
    connect(_session, &PortSession::reopened, this, &ReopenController::onPortReopened);
    connect(_session, &PortSession::reopenFailed, this, &ReopenController::onReopenFailed);
    connect(_session, &PortSession::waitEnded, this, &ReopenController::onWaitEnded);

    // Another port chosen by the user (picked from the list or typed) ends the wait; the
    // list rebuilt under the user's press changes the text without that meaning.
    connect(_portBox, &QComboBox::textActivated, this, [this] { stopWaiting(); });
    if (QLineEdit *edit = _portBox->lineEdit())
        connect(edit, &QLineEdit::textEdited, this, [this] { stopWaiting(); });
}

void ReopenController::stopWaiting(const QString &note)
{
    // Without a wait there may be no end to use up the note, and it would turn up in a later
    // wait's line.
    if (!_session->isWaiting())
        return;
    // Stored before the call, as onWaitEnded may run inside it.
    _endNote = note;
    _session->stopWaiting();
}

// However the wait ended without the port's return (the user's word, the option turned
// off), the pane says so.
void ReopenController::onWaitEnded()
{
    lblWaiting->hide();
    // Note and flag are both reset before the early return, so neither carries over into the next
    // wait.
    const QString note = std::exchange(_endNote, QString());
    if (std::exchange(_outcomeShown, false))
        return;
    _paneLine(QStringLiteral("Stopped waiting for %1 at %2%3").arg(_waitedPort, timeOfDay(), note));
}

QList<QAction *> ReopenController::menuEntries() const { return {actionReopen}; }

void ReopenController::onPortWaiting(const QString &port)
{
    _waitedPort = port;
    _paneLine(QStringLiteral("Port %1 lost at %2; waiting for it to return").arg(port, timeOfDay()));
    lblWaiting->setText(QStringLiteral("Waiting for %1…").arg(port));
    lblWaiting->show();
}

void ReopenController::onPortReopened(const QString &device)
{
    _outcomeShown = true;
    // Directly connected slots run here, before the pane line below is written.
    emit reopened(device);
    // With COM3 lost and COM5 opened this gives "COM5 (the adapter of COM3)"; under the same name,
    // just "COM3".
    const QString what = device == _waitedPort
                             ? device
                             : QStringLiteral("%1 (the adapter of %2)").arg(device, _waitedPort);
    _paneLine(QStringLiteral("Reopened %1 at %2").arg(what, timeOfDay()));
}

void ReopenController::onReopenFailed(const QString &text)
{
    _outcomeShown = true;
    _paneLine(QStringLiteral("Port %1 returned at %2 but could not be opened; no longer waiting")
                  .arg(_waitedPort, timeOfDay()));
    // As a refused open from the switch is shown.
    const QString message = text + refusedOpenHint(_waitedPort, text);
    // The balloon carries the hint as well; the diagnostic below gets the bare error text.
    BalloonTip::showBalloon(QIcon(), QStringLiteral("Open port failed"), message,
                            _portBox->mapToGlobal(QPoint(0, 0)) + QPoint(20, 20),
                            BALLOON_TIMEOUT_MS);
    printDiagnostic(__LINE__, text);
}

void ReopenController::save(SettingsValues &v) const
{
    // When off, v.reopen stays as the caller passed it.
    if (_reopenSaved)
        v.reopen = QStringLiteral("on");
}

void ReopenController::load(const SettingsValues &v)
{
    // Any value but exactly "on" counts as off. The field is set here because setChecked() does
    // not emit triggered; it emits toggled, and so informs the session, only if the state changes.
    _reopenSaved = v.reopen == QLatin1String("on");
    actionReopen->setChecked(_reopenSaved);
}
