/*
 * Gathers numbers from received data and shows them in a dock panel, with the menu that sets axes,
 * limits and exports. Collecting starts when the panel first becomes visible, and hiding it does
 * not end it; until then onBytes and addLine drop what they get. Both hand their data to _feed,
 * whose store the view draws from, then tell the view of new samples. The status text is rebuilt
 * at once after a user's action but at intervals while data streams. A CSV is written from a copy
 * of the samples on a thread of its own, which reports back through the application's event loop.
 */
#include "mainwindow/plotcontroller.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QLocale>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QStatusBar>
#include <QToolButton>

#include "formats/errors.h"
#include "formats/localetext.h"
#include "formats/settingsdoc.h"
#include "session/portsession.h"
#include "widgets/balloontip.h"
#include "widgets/plotview.h"

namespace {

const QString CSV_FILTER = QStringLiteral("CSV files (*.csv);;All files (*)");
const QString PNG_FILTER = QStringLiteral("PNG images (*.png);;All files (*)");
constexpr int STATUS_EVERY_MS = 250;
// How long the window, when it goes, waits for a CSV still being written.
constexpr int EXPORT_WAIT_MS = 10000;

// The exports that run beside the window's thread, for the window's end to wait for.
struct Exports {
    // Guards running, which is read and changed only with it held; ended is signalled when an
    // export finishes.
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
};

Exports &exports()
{
    static Exports *all = new Exports();   // never destroyed: a late export may still end
    return *all;
}

} // namespace

std::function<QString(QWidget *, const QString &, const QString &, const QString &)>
    PlotController::askSaveFile = [](QWidget *parent, const QString &title, const QString &suggested,
                                     const QString &filter) {
        return QFileDialog::getSaveFileName(parent, title, suggested, filter);
    };

std::function<std::optional<qint64>(QWidget *, qint64)> PlotController::askSampleLimit =
    [](QWidget *parent, qint64 current) -> std::optional<qint64> {
    bool ok = false;
    const int limit = QInputDialog::getInt(parent, QStringLiteral("Samples Kept per Series"),
                                           QStringLiteral("Samples kept per series (past it, the oldest are dropped):"),
                                           int(current), int(SampleStore::kMinLimit),
                                           int(SampleStore::kMaxLimit), 1000, &ok);
    // On Cancel getInt returns the value it started with, so only ok tells a Cancel from an answer
    // left unchanged.
    return ok ? std::optional<qint64>(limit) : std::nullopt;
};

std::function<std::optional<std::pair<double, double>>(QWidget *, double, double)>
    PlotController::askFixedYRange = [](QWidget *parent, double low, double high)
    -> std::optional<std::pair<double, double>> {
    // On the stack and the parent of the widgets made with new below, which go when it does.
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Fixed Y Range"));
    auto *form = new QFormLayout(&dialog);
    const auto box = [&dialog](double value) {
        auto *spin = new QDoubleSpinBox(&dialog);
        // Range and decimals before the value: a QDoubleSpinBox starts with 0 to 99.99 and two
        // decimals, and would cut 1234.5 down to 99.99.
        spin->setRange(-1e15, 1e15);
        spin->setDecimals(6);
        spin->setValue(value);
        return spin;
    };
    QDoubleSpinBox *lowest = box(low), *highest = box(high);
    form->addRow(QStringLiteral("Lowest:"), lowest);
    form->addRow(QStringLiteral("Highest:"), highest);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    // Two equal values count as Cancel, since a range without height has nothing to draw in.
    if (dialog.exec() != QDialog::Accepted || lowest->value() == highest->value())
        return std::nullopt;
    return std::make_pair(lowest->value(), highest->value());
};

PlotController::PlotController(PortSession *session, QMainWindow *window, QStatusBar *statusbar,
                               QWidget *dialogParent, QObject *parent)
    : QObject(parent), _session(session), _statusbar(statusbar), _dialogParent(dialogParent)
{
    plotView = new PlotView();
    // The view is given the address of the feed's own store, so later it only has to be told that
    // samples changed.
    plotView->setStore(&_feed.store());
    dockWidget_Plot = new QDockWidget(QStringLiteral("Plot"), window);
    dockWidget_Plot->setObjectName(QStringLiteral("dockWidget_Plot"));
    dockWidget_Plot->setContextMenuPolicy(Qt::PreventContextMenu);
    dockWidget_Plot->setWidget(plotView);
    window->addDockWidget(Qt::BottomDockWidgetArea, dockWidget_Plot);
    // Hidden until asked for: the first start's layout stays as it was.
    dockWidget_Plot->hide();

    actionPlot = new QAction(QStringLiteral("Plot"), this);
    actionPlot->setObjectName(QStringLiteral("actionPlot"));
    actionPlot->setCheckable(true);
    actionPlot->setStatusTip(QStringLiteral("Show or hide the Plot panel: the numbers of the received lines, drawn"));
    // Bound to triggered, which comes from the user and not from setChecked. The handler below can
    // thus tick the entry to follow the dock without setting the dock's visibility again.
    connect(actionPlot, &QAction::triggered, dockWidget_Plot, &QDockWidget::setVisible);
    connect(dockWidget_Plot, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        actionPlot->setChecked(visible);
        if (visible) {
            // Called each time the panel appears; all calls after the first return at once. The
            // status is brought up to date here because scheduleStatus skips it while the panel is
            // not visible.
            startCollecting();
            updateStatus();
        }
    });

    const auto action = [this](const char *name, const QString &text, const QString &tip) {
        auto *a = new QAction(text, this);
        a->setObjectName(QString::fromLatin1(name));
        a->setStatusTip(tip);
        return a;
    };
    actionPlotBySample = action("actionPlotBySample", QStringLiteral("X Axis by Sample"),
                                QStringLiteral("Number the lines that gave samples along x"));
    actionPlotByTime = action("actionPlotByTime", QStringLiteral("X Axis by Receive Time"),
                              QStringLiteral("Place samples along x at the time their line was received"));
    // A QActionGroup is exclusive unless told otherwise: ticking one axis unticks the other, which
    // setAxis relies on.
    _axisGroup = new QActionGroup(this);
    for (QAction *a : {actionPlotBySample, actionPlotByTime}) {
        a->setCheckable(true);
        _axisGroup->addAction(a);
    }
    actionPlotBySample->setChecked(true);
    connect(actionPlotBySample, &QAction::triggered, this, [this] { setAxis(PlotAxis::Sample); });
    connect(actionPlotByTime, &QAction::triggered, this, [this] { setAxis(PlotAxis::Time); });
    actionPlotAutomaticY = action("actionPlotAutomaticY", QStringLiteral("Automatic Y Range"),
                                  QStringLiteral("Scale y to the samples shown"));
    actionPlotAutomaticY->setCheckable(true);
    // The entry's new tick is passed along as the argument, so unticking it turns automatic
    // scaling off.
    connect(actionPlotAutomaticY, &QAction::triggered, plotView, &PlotView::setAutomaticYRange);
    actionPlotFixedY = action("actionPlotFixedY", QStringLiteral("Fixed Y Range…"),
                              QStringLiteral("Keep y between two values you give"));
    connect(actionPlotFixedY, &QAction::triggered, this, &PlotController::askYRange);
    actionPlotLimit = action("actionPlotLimit", QStringLiteral("Samples Kept per Series…"),
                             QStringLiteral("How many samples each series keeps; past it, the oldest are dropped"));
    connect(actionPlotLimit, &QAction::triggered, this, &PlotController::askLimit);
    actionPlotExportCsv = action("actionPlotExportCsv", QStringLiteral("Export Samples as CSV…"),
                                 QStringLiteral("Write every sample kept to a CSV file, a line a row"));
    connect(actionPlotExportCsv, &QAction::triggered, this, &PlotController::exportCsv);
    actionPlotExportPng = action("actionPlotExportPng", QStringLiteral("Export Picture as PNG…"),
                                 QStringLiteral("Save the plot as it is shown to a PNG image"));
    connect(actionPlotExportPng, &QAction::triggered, this, &PlotController::exportPng);
    QMenu *more = plotView->btnPlotMore->menu();
    more->addActions({actionPlotBySample, actionPlotByTime});
    more->addSeparator();
    more->addActions({actionPlotAutomaticY, actionPlotFixedY});
    more->addSeparator();
    more->addAction(actionPlotLimit);
    more->addSeparator();
    more->addActions({actionPlotExportCsv, actionPlotExportPng});
    // The mouse may have zoomed y since.
    connect(more, &QMenu::aboutToShow, this,
            [this] { actionPlotAutomaticY->setChecked(plotView->hasAutomaticYRange()); });

    plotView->edtPlotPattern->hide();
    // Bound to activated, which comes only when the user picks an entry. The setCurrentIndex in
    // load therefore does not run onModeChosen, which could move the keyboard focus or raise a
    // balloon.
    connect(plotView->cmbPlotMode, qOverload<int>(&QComboBox::activated), this, &PlotController::onModeChosen);
    // Taken on Enter, not at each key, as a half-typed pattern would be reported as a failure.
    connect(plotView->edtPlotPattern, &QLineEdit::returnPressed, this, &PlotController::applyPattern);
    connect(plotView->btnPlotClear, &QToolButton::clicked, this, [this] {
        _feed.clear();
        plotView->samplesChanged();
        updateStatus();
    });
    connect(plotView, &PlotView::pausedChanged, this, &PlotController::updateStatus);

    connect(_session, &PortSession::receivedBytes, this, &PlotController::onBytes);
    // The user's open drops what the device sent before it: the first bytes may end a line.
    connect(_session, &PortSession::portOpened, this, [this](bool returned) {
        // The argument is true where the first line to come may be cut short: returned false gives
        // true, returned true gives false. Without collecting there is nothing to restart, and
        // startCollecting does it when its time comes.
        if (_collecting)
            _feed.restartLines(!returned);
    });
    _statusTimer.setSingleShot(true);
    connect(&_statusTimer, &QTimer::timeout, this, &PlotController::updateStatus);
}

PlotController::~PlotController()
{
    // A CSV still being written goes on beside the window; the end waits a while for it.
    Exports &all = exports();
    std::unique_lock<std::mutex> lock(all.mutex);
    // The condition is tested before any waiting, so with no export running this returns at once.
    // The lock is let go during the wait, or the exporting thread could not lower the count. The
    // result is not looked at: an export still running after the ten seconds is left to itself.
    all.ended.wait_for(lock, std::chrono::milliseconds(EXPORT_WAIT_MS), [&all] { return all.running == 0; });
}

// isHidden tells whether the dock itself was hidden, not whether it is on the screen. A dock that
// will appear with a window not shown yet is ticked, where isVisible would still say no.
void PlotController::syncMenu() { actionPlot->setChecked(!dockWidget_Plot->isHidden()); }

void PlotController::startCollecting()
{
    if (_collecting)
        return;
    _collecting = true;
    // Joined while the device prints, the line under way is no whole line.
    _feed.restartLines(_session->isOpen());
    // Asked for last, so that the first bytes to arrive meet the flag already set and the line
    // state already fresh.
    _session->wantBytes(this, true);
}

void PlotController::onBytes(const QByteArray &bytes)
{
    if (!_collecting)
        return;   // another reader of the raw bytes asked for them
    // One clock reading, in milliseconds, goes with the whole chunk, so lines that arrive together
    // have no finer time of their own.
    _feed.addBytes(bytes, QDateTime::currentMSecsSinceEpoch());
    plotView->samplesChanged();
    scheduleStatus();
}

void PlotController::addLine(const QByteArray &line)
{
    if (!_collecting)
        return;
    // The second way in beside onBytes, for data that is already a line. Its length goes along, so
    // the end does not hang on a terminating zero.
    _feed.addLine(line.constData(), line.size(), QDateTime::currentMSecsSinceEpoch());
    plotView->samplesChanged();
    scheduleStatus();
}

void PlotController::onModeChosen(int index)
{
    // Entry 1 of the mode box is the pattern; updateStatus, save and load count on the same
    // position.
    const bool pattern = index == 1;
    plotView->edtPlotPattern->setVisible(pattern);
    if (!pattern) {
        _feed.picker().setAutomatic();
        updateStatus();
        return;
    }
    // With no pattern typed yet the picker stays in the mode it had, and the cursor goes to the
    // box to ask for one. The status then says that numbers are still found automatically.
    if (plotView->edtPlotPattern->text().isEmpty())
        plotView->edtPlotPattern->setFocus();
    else
        applyPattern();
    updateStatus();
}

void PlotController::applyPattern()
{
    try {
        _feed.picker().setPattern(plotView->edtPlotPattern->text());
    } catch (const ValueError &e) {
        BalloonTip::showBalloon(QIcon(), QStringLiteral("Pattern not taken"), failureText(e),
                                plotView->edtPlotPattern->mapToGlobal(QPoint(20, 20)), BALLOON_TIMEOUT_MS);
    }
    // Also after a failure: the status asks the picker which mode it is really in, not what the
    // box says.
    updateStatus();
}

void PlotController::setAxis(PlotAxis axis)
{
    (axis == PlotAxis::Time ? actionPlotByTime : actionPlotBySample)->setChecked(true);
    // The entry is ticked above because load comes here too, without a click. setChecked sends no
    // triggered signal, so this does not call itself through the menu.
    plotView->setAxis(axis);
}

void PlotController::scheduleStatus()
{
    // A running timer is left alone rather than started anew. With data every 50 ms a restart
    // would push the update off for as long as data flows; this way the text follows at most 250
    // ms after the first change.
    if (!_statusTimer.isActive() && plotView->isVisible())
        _statusTimer.start(STATUS_EVERY_MS);
}

void PlotController::updateStatus()
{
    const SampleStore &store = _feed.store();
    const QLocale locale;
    QStringList parts;
    // The box can say pattern while the picker does not: no pattern was entered, or the one
    // entered was refused.
    if (plotView->cmbPlotMode->currentIndex() == 1 && _feed.picker().mode() != PickMode::Pattern)
        parts << QStringLiteral("no pattern yet: numbers found automatically");
    if (plotView->isPaused())
        parts << QStringLiteral("paused");
    parts << QStringLiteral("%1 series, %2 samples")
                 .arg(store.seriesCount())
                 .arg(locale.toString(store.totalSamples()));
    if (store.refusedValues() > 0)
        parts << QStringLiteral("%1 values of names past the %2th left out")
                     .arg(locale.toString(store.refusedValues()))
                     .arg(SampleStore::kMaxSeries);
    // The parts are joined in the order added, as in "paused; 3 series, 120 samples".
    plotView->setStatusText(parts.join(QStringLiteral("; ")));
}

void PlotController::showBalloon(const QString &title, const QString &message)
{
    BalloonTip::showBalloon(QIcon(), title, message, plotView->mapToGlobal(QPoint(20, 20)), BALLOON_TIMEOUT_MS);
}

QString PlotController::suggestedPath(const QString &suffix) const
{
    // Falls back to the home folder before the first export, when _exportFolder is empty, and when
    // the folder has gone since. The name carries the time to the second, so exports made one
    // after another get different suggestions.
    const QString folder = QFileInfo(_exportFolder).isDir() ? _exportFolder : QDir::homePath();
    return QDir(folder).filePath(QStringLiteral("plot-%1.%2")
                                     .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")),
                                          suffix));
}

void PlotController::exportCsv()
{
    const QString path = askSaveFile(_dialogParent, QStringLiteral("Export samples as CSV"),
                                     suggestedPath(QStringLiteral("csv")), CSV_FILTER);
    if (path.isEmpty())
        return;
    // Kept for the next suggestion, by both exports, even if the writing fails later.
    _exportFolder = QFileInfo(path).absolutePath();
    // The samples as they are now, shared with the store, written beside the window's
    // thread: a million rows take a few seconds.
    StoredSamples samples = _feed.store().samples();
    // Taken at the same moment as the samples. Lines that arrive during the writing do not change
    // the number reported for the file.
    const qint64 count = _feed.store().totalSamples();
    {
        // Counted before the thread exists. Counted inside it, an export just started could be
        // missed by a destructor that runs in between.
        std::lock_guard<std::mutex> lock(exports().mutex);
        ++exports().running;
    }
    // Carried through the thread but tested only in the function posted to the application object,
    // which runs in that object's thread. If the controller is gone by then, the pointer is null
    // and the report is dropped.
    QPointer<PlotController> self(this);
    std::thread([samples = std::move(samples), path, count, self]() mutable {
        QString error;
        // An exception that leaves a thread's function ends the whole program, so a failed write
        // is turned into text for the report.
        try {
            replaceFile(path, samples.csv());
        } catch (const std::exception &e) {
            error = failureText(e);
        }
        // Lets go of this thread's share of the samples once they are written, before the export
        // counts as ended. The lambda is mutable for this.
        samples = StoredSamples();
        // After the window's end has waited its while, there may be no one to tell.
        if (QCoreApplication *app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app,
                [self, path, count, error] {
                    if (self)
                        self->onCsvExported(path, count, error);
                },
                Qt::QueuedConnection);
        // Lowered last, after the report has been posted: a destructor waiting on the count goes
        // on only once this thread is done with the application object.
        std::lock_guard<std::mutex> lock(exports().mutex);
        --exports().running;
        exports().ended.notify_all();
    }).detach();
}

void PlotController::onCsvExported(const QString &path, qint64 samples, const QString &error)
{
    if (error.isEmpty())
        _statusbar->showMessage(QStringLiteral("Exported %1 samples to %2").arg(QLocale().toString(samples), path),
                                BALLOON_TIMEOUT_MS);
    else
        showBalloon(QStringLiteral("Export failed"), error);
    // Sent for success and failure alike; an empty error means the file was written.
    emit csvExported(path, error);
}

void PlotController::exportPng()
{
    const QString path = askSaveFile(_dialogParent, QStringLiteral("Export picture as PNG"),
                                     suggestedPath(QStringLiteral("png")), PNG_FILTER);
    if (path.isEmpty())
        return;
    _exportFolder = QFileInfo(path).absolutePath();
    // Done at once in the window's thread, unlike the CSV: it takes the picture from a widget, and
    // widgets may be used only there.
    if (plotView->savePng(path))
        _statusbar->showMessage(QStringLiteral("Exported the picture to %1").arg(path), BALLOON_TIMEOUT_MS);
    else
        showBalloon(QStringLiteral("Export failed"), QStringLiteral("%1 could not be written").arg(path));
}

void PlotController::askLimit()
{
    if (const std::optional<qint64> limit = askSampleLimit(_dialogParent, _feed.store().limit())) {
        _feed.store().setLimit(*limit);
        // A lower limit can cost samples already kept, so the drawing and the counts are both
        // refreshed.
        plotView->samplesChanged();
        updateStatus();
    }
}

void PlotController::askYRange()
{
    // The dialog starts from the range on the screen, a zoom by mouse included, so OK without a
    // change holds the view about where it is.
    const QCPRange shown = plotView->plot->yAxis->range();
    if (const auto range = askFixedYRange(_dialogParent, shown.lower, shown.upper))
        plotView->setFixedYRange(range->first, range->second);
}

void PlotController::save(SettingsValues &v) const
{
    // Mode, axis and limit are written only when they differ from the default, leaving v as it was
    // otherwise. The pattern is written in automatic mode too, so the text is there when the user
    // goes back to it.
    if (plotView->cmbPlotMode->currentIndex() == 1)
        v.plotMode = QStringLiteral("Pattern");
    v.plotPattern = plotView->edtPlotPattern->text();
    if (plotView->axis() == PlotAxis::Time)
        v.plotXAxis = QStringLiteral("Time");
    if (_feed.store().limit() != SampleStore::kDefaultLimit)
        v.plotSampleLimit = QString::number(_feed.store().limit());
}

void PlotController::load(const SettingsValues &v)
{
    plotView->edtPlotPattern->setText(v.plotPattern);
    // Anything but exactly this word, a missing value included, means automatic. The box, the text
    // field and the picker are set one by one here, since setting them from code runs none of the
    // handlers for the user's choice.
    const bool pattern = v.plotMode == QLatin1String("Pattern");
    plotView->cmbPlotMode->setCurrentIndex(pattern ? 1 : 0);
    plotView->edtPlotPattern->setVisible(pattern);
    if (pattern) {
        // A pattern that no longer reads leaves the automatic reading, as the status says.
        try {
            _feed.picker().setPattern(v.plotPattern);
        } catch (const ValueError &) {
            _feed.picker().setAutomatic();
        }
    }
    setAxis(v.plotXAxis == QLatin1String("Time") ? PlotAxis::Time : PlotAxis::Sample);
    bool ok = false;
    const qint64 limit = v.plotSampleLimit.toLongLong(&ok);
    // Empty text fails to convert and gives the default, which matches save leaving a default
    // limit out.
    _feed.store().setLimit(ok ? limit : SampleStore::kDefaultLimit);
    updateStatus();
}
