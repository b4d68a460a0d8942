#pragma once
// Reopening a port whose device returns, on the window's side: the menu entry, what the
// window shows of the session's wait (a line in the pane, the status bar's notice, a
// balloon when the port came back but refused to open), and the setting. The session
// does the waiting and the opening.

#include <QList>
#include <QObject>
#include <QString>

#include "mainwindow/paneline.h"

class ElidedLabel;
class PortSession;
class QAction;
class QComboBox;
class QLabel;
class QStatusBar;
struct SettingsValues;

class ReopenController : public QObject {
    Q_OBJECT
public:
    // A port chosen in `portBox` by the user ends a wait; refusals point at it.
    ReopenController(PortSession *session, QComboBox *portBox, QStatusBar *statusbar,
                     PaneLine paneLine, QObject *parent);

    QList<QAction *> menuEntries() const;

    // The user's word ends a wait for the lost port, quietly: a line in the pane says so,
    // followed by `note` ("; trying to open it once").
    void stopWaiting(const QString &note = QString());

    void load(const SettingsValues &v);
    // Only the user's own choice is kept: a --reopen of one run is not.
    void save(SettingsValues &v) const;

    QAction *actionReopen = nullptr;
    ElidedLabel *lblWaiting = nullptr;

signals:
    // The lost port is open again, on `device`; the window shows it open.
    void reopened(const QString &device);

private:
    void onPortWaiting(const QString &port);
    void onPortReopened(const QString &device);
    void onReopenFailed(const QString &text);
    void onWaitEnded();

    PortSession *_session;
    QComboBox *_portBox;
    PaneLine _paneLine;
    bool _reopenSaved = false;
    QString _waitedPort;
    bool _outcomeShown = false;   // the port's return has been told: the end of the wait with it
    QString _endNote;
};
