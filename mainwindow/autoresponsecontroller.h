#pragma once
// Automatic responses on the window's side: the "Auto Response…" entry and its window of
// rules, the rules file of the settings folder, the answers' echo lines in the pane
// (marked "[auto N]", N the rule's number), and the balloons of a rule turned off by the
// storm guard or an answer that failed. The responder (session/autoresponder) matches and
// answers.

#include <QList>
#include <QObject>

#include "mainwindow/paneline.h"

class AutoResponder;
class AutoResponseDialog;
class AutoRuleModel;
class MainWindow;
class PortSession;
class QAction;

class AutoResponseController : public QObject {
    Q_OBJECT
public:
    AutoResponseController(MainWindow *window, PortSession *session, PaneLine paneLine,
                           QObject *parent);

    QList<QAction *> menuEntries() const;

    // The rules file: read while the window is built (one it cannot read is kept aside at
    // the next save and the table starts empty), written when it closes, unless there
    // never were rules.
    void load();
    void save();

    void onAutoResponse();

    AutoResponder *responder = nullptr;
    AutoRuleModel *model = nullptr;
    AutoResponseDialog *dialog = nullptr;   // made when first opened
    QAction *actionAutoResponse = nullptr;

private:
    void showBalloon(const QString &title, const QString &message);

    MainWindow *_window;
    PaneLine _paneLine;
    bool _fileSeen = false;   // a rules file was there at the start
};
