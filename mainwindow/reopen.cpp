// Reopening a port whose device returns: the menu entry, and what the window shows of the
// session's wait (the session does the waiting and the opening).

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStatusBar>
#include <QTime>

#include "formats/diagnostic.h"
#include "mainwindow/mainwindow.h"
#include "serial/permissionhint.h"
#include "widgets/animationswitchbutton.h"
#include "widgets/balloontip.h"
#include "widgets/combo.h"

namespace {

QString timeOfDay() { return QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz")); }

} // namespace

void MainWindow::setupReopen()
{
    actionReopen = new QAction(QStringLiteral("Reopen When the Port Returns"), this);
    actionReopen->setObjectName(QStringLiteral("actionReopen"));
    actionReopen->setCheckable(true);
    actionReopen->setStatusTip(QStringLiteral("Open the port again by itself when its device "
                                              "is back after a reset or a replug"));
    // With the port entries' own group, between the view choice and About.
    QAction *before = nullptr;
    const QList<QAction *> entries = menuMenu->actions();
    for (int i = entries.indexOf(actionAbout) - 1; i >= 0 && !before; --i)
        if (entries[i]->isSeparator())
            before = entries[i];
    menuMenu->insertSeparator(before);
    menuMenu->insertAction(before, actionReopen);

    // Only the user's own choice is kept in the settings file: --reopen is for one run.
    connect(actionReopen, &QAction::triggered, this, [this](bool on) { _reopenSaved = on; });
    connect(actionReopen, &QAction::toggled, _session, &PortSession::setReopen);

    lblWaiting = new QLabel(this);
    lblWaiting->setObjectName(QStringLiteral("lblWaiting"));
    statusbar->addWidget(lblWaiting);
    lblWaiting->hide();

    connect(_session, &PortSession::waiting, this, &MainWindow::onPortWaiting);
    connect(_session, &PortSession::reopened, this, &MainWindow::onPortReopened);
    connect(_session, &PortSession::reopenFailed, this, &MainWindow::onReopenFailed);
    connect(_session, &PortSession::waitEnded, lblWaiting, &QLabel::hide);

    // Another port chosen by the user (picked from the list or typed) ends the wait; the
    // list rebuilt under the user's press changes the text without that meaning.
    connect(cmbPort, &QComboBox::textActivated, _session, &PortSession::stopWaiting);
    if (QLineEdit *edit = cmbPort->lineEdit())
        connect(edit, &QLineEdit::textEdited, _session, &PortSession::stopWaiting);
}

void MainWindow::onPortWaiting(const QString &port)
{
    _waitedPort = port;
    appendOutputText(QStringLiteral("\n%1Port %2 lost at %3; waiting for it to return")
                         .arg(timestamp(), port, timeOfDay()),
                     Qt::blue);
    lblWaiting->setText(QStringLiteral("Waiting for %1…").arg(port));
    lblWaiting->show();
}

void MainWindow::onPortReopened(const QString &device)
{
    asbtnOpen->setChecked(true);
    showOpenTitle();
    // The box names what is open, also when the adapter came back under another name.
    cmbPort->setCurrentText(device);
    cmbPort->setEnabled(false);
    showPortLines(true);
    const QString what = device == _waitedPort
                             ? device
                             : QStringLiteral("%1 (the adapter of %2)").arg(device, _waitedPort);
    appendOutputText(QStringLiteral("\n%1Reopened %2 at %3").arg(timestamp(), what, timeOfDay()),
                     Qt::blue);
}

void MainWindow::onReopenFailed(const QString &text)
{
    appendOutputText(QStringLiteral("\n%1Port %2 returned at %3 but could not be opened; no "
                                    "longer waiting")
                         .arg(timestamp(), _waitedPort, timeOfDay()),
                     Qt::blue);
    // As a refused open from the switch is shown.
    QString message = text;
    if (message.contains(QLatin1String("Permission denied")))
        message += permissionHint(_waitedPort);
    BalloonTip::showBalloon(QIcon(), QStringLiteral("Open port failed"), message, portAnchor(),
                            BALLOON_TIMEOUT_MS);
    printDiagnostic(__LINE__, text);
}
