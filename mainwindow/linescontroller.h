#pragma once
// The control lines on the window's side: the status bar's lines (DTR and RTS set by a
// click and pulsed from their context menu, the inputs shown live), the menu's pulse,
// break, lines-at-open and length entries, the break's line in the pane, the failure
// balloons and what the settings file keeps. The session sets, pulses and watches the
// lines and keeps their rules.

#include <QList>
#include <QObject>

#include "formats/controllines.h"
#include "mainwindow/paneline.h"
#include "serial/lineactionthread.h"

class LinesBar;
class PortSession;
class QAction;
class QActionGroup;
class QMenu;
class QStatusBar;
class QWidget;
struct SettingsValues;

class LinesController : public QObject {
    Q_OBJECT
public:
    // The menu entries' keys work through `window`; the submenus are children of `menu`.
    LinesController(PortSession *session, QStatusBar *statusbar, QWidget *window, QMenu *menu,
                    PaneLine paneLine, QObject *parent);

    QList<QAction *> menuEntries() const;

    // The bar and the entries follow the port: called when it has opened or closed.
    void setPortOpen(bool open);

    LineAtOpen dtrAtOpen() const;
    LineAtOpen rtsAtOpen() const;
    void setDtrAtOpen(LineAtOpen choice);
    void setRtsAtOpen(LineAtOpen choice);
    int pulseMs() const;
    int breakMs() const;
    void setPulseMs(int ms);
    void setBreakMs(int ms);

    void load(const SettingsValues &v);
    // The defaults are left out, so that a file stays as it was until the user chooses.
    void save(SettingsValues &v) const;

    void onDtrRequested(bool on);
    void onRtsRequested(bool on);
    void onPulseDtr();
    void onPulseRts();
    void onSendBreak();

    LinesBar *linesBar = nullptr;
    QMenu *menuLinesAtOpen = nullptr;
    QMenu *menuLineTiming = nullptr;
    QAction *actionSend_Break = nullptr;
    QAction *actionPulse_DTR = nullptr;
    QAction *actionPulse_RTS = nullptr;

private:
    void updateLineActions();
    void onLinesUnavailable(const QString &text);
    void onLineActionEnded(LineAction action, qint64 ms, const QString &error);
    void showLineFailure(const QString &title, const QString &text);

    PortSession *_session;
    PaneLine _paneLine;
    QActionGroup *_dtrAtOpenGroup = nullptr;
    QActionGroup *_rtsAtOpenGroup = nullptr;
    QActionGroup *_pulseLengthGroup = nullptr;
    QActionGroup *_breakLengthGroup = nullptr;
};
