#pragma once
// The Plot dock on the window's side: the dock and its View entry, where the plot's lines
// come from, the dock's choices (how numbers are found, the x axis, samples kept, a fixed
// y range), its exports, its status text and its settings. The numbers are picked and kept
// by PlotFeed; PlotView draws them.
//
// When samples are taken: from the first time the dock is shown in a run, every received
// line, also while the dock is hidden or paused; before that, the received bytes are not
// even handed over, so a run that never plots pays nothing for it. Drawing happens only
// while the dock is visible (PlotView).

#include <functional>
#include <optional>
#include <utility>

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include "formats/plotfeed.h"

class PortSession;
class PlotView;
class QAction;
class QActionGroup;
class QDockWidget;
class QMainWindow;
class QMenu;
class QStatusBar;
class QWidget;
struct SettingsValues;

class PlotController : public QObject {
    Q_OBJECT
public:
    // The dock goes into `window`'s bottom area, hidden; dialogs are parented to
    // `dialogParent`.
    PlotController(PortSession *session, QMainWindow *window, QStatusBar *statusbar,
                   QWidget *dialogParent, QObject *parent);
    ~PlotController() override;

    // Its entry, for the end of the View submenu.
    QList<QAction *> menuEntries() const { return {actionPlot}; }
    // The entry's check mark from the dock, once the layout has been restored.
    void syncMenu();

    void load(const SettingsValues &v);
    void save(SettingsValues &v) const;

    // Takes one line of received text, without its line end, as if it had come in the
    // received bytes: for a framing of the text that cuts its own lines.
    void addLine(const QByteArray &line);

    bool isCollecting() const { return _collecting; }
    const PlotFeed &feed() const { return _feed; }

    // Exports; the dialogs ask where. Each says in the status bar, or in a balloon when it
    // failed, how it went.
    void exportCsv();
    void exportPng();
    void askLimit();
    void askYRange();

    // The dialogs. Tests put something in their place: a modal dialog waits for an answer
    // that never comes.
    static std::function<QString(QWidget *parent, const QString &title, const QString &suggested,
                                 const QString &filter)>
        askSaveFile;
    static std::function<std::optional<qint64>(QWidget *parent, qint64 current)> askSampleLimit;
    static std::function<std::optional<std::pair<double, double>>(QWidget *parent, double low, double high)>
        askFixedYRange;

    QDockWidget *dockWidget_Plot = nullptr;
    PlotView *plotView = nullptr;
    QAction *actionPlot = nullptr;
    QAction *actionPlotBySample = nullptr;
    QAction *actionPlotByTime = nullptr;
    QAction *actionPlotAutomaticY = nullptr;
    QAction *actionPlotFixedY = nullptr;
    QAction *actionPlotLimit = nullptr;
    QAction *actionPlotExportCsv = nullptr;
    QAction *actionPlotExportPng = nullptr;

signals:
    // A CSV export has been written, or failed (`error` is then its reason).
    void csvExported(const QString &path, const QString &error);

private:
    void startCollecting();
    void onBytes(const QByteArray &bytes);
    void onModeChosen(int index);
    void applyPattern();
    void setAxis(PlotAxis axis);
    void updateStatus();
    void scheduleStatus();
    void showBalloon(const QString &title, const QString &message);
    QString suggestedPath(const QString &suffix) const;
    void onCsvExported(const QString &path, qint64 samples, const QString &error);

    PortSession *_session;
    QStatusBar *_statusbar;
    QWidget *_dialogParent;
    PlotFeed _feed;
    bool _collecting = false;
    QActionGroup *_axisGroup = nullptr;
    QTimer _statusTimer;
    QString _exportFolder;
    // Exports being written beside the window's thread, which the window waits for when it
    // goes (a bounded time: see the destructor).
    QList<QObject *> _exports;
};
