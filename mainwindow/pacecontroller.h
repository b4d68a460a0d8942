#pragma once
// Send Pace on the window's side: the "Send Pace…" entry and its dialog, the pace that the
// send box, quick-send rows and file sends go out with (applyTo), the status bar's note of
// a pace other than none with a Stop button while a paced send runs, and the setting.

#include <functional>
#include <optional>

#include <QList>
#include <QObject>

#include "formats/pacesetting.h"

class ElidedLabel;
class PortSession;
class QAction;
class QStatusBar;
class QToolButton;
class QWidget;
struct SettingsValues;
struct WriteRequest;

class PaceController : public QObject {
    Q_OBJECT
public:
    // `stopSending` ends every send under way, the loop's too.
    PaceController(QStatusBar *statusbar, QWidget *dialogParent, std::function<void()> stopSending,
                   QObject *parent);

    QList<QAction *> menuEntries() const;

    const PaceSetting &pace() const { return _pace; }
    void setPace(const PaceSetting &pace);
    // Gives the request the pace chosen; a paced one shows the Stop button while it runs.
    void applyTo(WriteRequest &request);

    void onSendPace();

    void load(const SettingsValues &v);
    // The defaults are left out, so that a file stays as it was until the user chooses.
    void save(SettingsValues &v) const;

    // The dialog. Tests put something in its place: a modal dialog waits for an answer
    // that never comes.
    static std::function<std::optional<PaceSetting>(QWidget *parent, const PaceSetting &pace)> askPace;

    QAction *actionSendPace = nullptr;
    ElidedLabel *lblPace = nullptr;
    QToolButton *btnStopSend = nullptr;

private:
    void updateStatus();

    QWidget *_dialogParent;
    std::function<void()> _stopSending;
    PaceSetting _pace;
    int _pacedUnderWay = 0;
};
