/*
 * Runs saves of the pane's log, shows the latest one's progress in the status bar and can hold
 * back a window's closing until the saves are over. A LogSave made by save() stays in _saves until
 * its ended signal reaches onEnded(), which removes and deletes it. One timer serves all saves and
 * stops when the list is empty. closeWhenSaved() only remembers the window and onEnded() closes
 * it, so it has to be called while a save is running.
 */
#include "mainwindow/logsavecontroller.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>

#include "formats/diagnostic.h"
#include "widgets/elidedlabel.h"
#include "widgets/outputview.h"

namespace {

// A save that ends sooner shows nothing; later, the note comes up to date this often.
constexpr qint64 PROGRESS_AFTER_MS = 1000;
constexpr int PROGRESS_EVERY_MS = 250;
// How long the status bar says that a save was cancelled.
constexpr int CANCELLED_NOTE_MS = 5000;

} // namespace

LogSaveController::LogSaveController(OutputView *pane, QStatusBar *statusbar, QObject *parent)
    : QObject(parent), _pane(pane), _statusbar(statusbar)
{
    lblSaving = new ElidedLabel(statusbar);
    lblSaving->setObjectName(QStringLiteral("lblSaving"));
    lblSaving->setElideMode(Qt::ElideMiddle);   // the percentage ends it
    lblSaving->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    btnCancelSave = new QToolButton(statusbar);
    btnCancelSave->setObjectName(QStringLiteral("btnCancelSave"));
    btnCancelSave->setText(QStringLiteral("Cancel"));
    btnCancelSave->setToolTip(QStringLiteral("Stop saving; the file stays as it was"));
    statusbar->addWidget(lblSaving);
    statusbar->addWidget(btnCancelSave);
    lblSaving->hide();
    btnCancelSave->hide();
    connect(btnCancelSave, &QToolButton::clicked, this, &LogSaveController::cancel);
    _progressTimer = new QTimer(this);
    _progressTimer->setInterval(PROGRESS_EVERY_MS);
    connect(_progressTimer, &QTimer::timeout, this, &LogSaveController::showProgress);
}

void LogSaveController::save(const QString &path)
{
    auto *save = new LogSave(_pane->store(), path, this);
    // Connected before start(), so that even a save that ends at once is noticed.
    connect(save, &LogSave::ended, this,
            [this, save](LogSave::Outcome outcome, const QString &error) {
                onEnded(save, outcome, error);
            });
    Running running{save, QElapsedTimer()};
    running.since.start();
    _saves.append(running);
    save->start();
    _progressTimer->start();
}

// Cancels all running saves, not only the one the note names. They leave the list in onEnded().
void LogSaveController::cancel()
{
    for (const Running &running : qAsConst(_saves))
        running.save->cancel();
}

void LogSaveController::closeWhenSaved(QWidget *window)
{
    _closeWhenSaved = window;
    showProgress();
}

void LogSaveController::showProgress()
{
    // Only the newest save's age counts: when a second save starts, the note stays as it was until
    // that save is a second old.
    if (_saves.isEmpty() || _saves.last().since.elapsed() < PROGRESS_AFTER_MS) {
        // A window waiting to close says why at once.
        if (!_closeWhenSaved || _saves.isEmpty())
            return;
    }
    const LogSave *save = _saves.last().save;
    QString text = QStringLiteral("Saving %1: %2 %")
                       .arg(QFileInfo(save->path()).fileName())
                       .arg(save->percent());
    if (_closeWhenSaved)
        text += QStringLiteral("; the window closes once it is saved");
    lblSaving->setText(text);
    lblSaving->setToolTip(save->path());
    lblSaving->show();
    btnCancelSave->show();
}

void LogSaveController::onEnded(LogSave *save, LogSave::Outcome outcome, const QString &error)
{
    for (int i = 0; i < _saves.size(); ++i)
        if (_saves[i].save == save)
            _saves.removeAt(i--);
    // Copied now, as `save` is deleted before the path is last used.
    const QString path = save->path();
    // Its thread is at its end: the wait in the destructor is over at once.
    delete save;
    if (outcome == LogSave::Outcome::Failed)
        printDiagnostic(__LINE__, error);
    else if (outcome == LogSave::Outcome::Cancelled)
        _statusbar->showMessage(
            QStringLiteral("Saving %1 cancelled; the file is as it was before")
                .arg(QFileInfo(path).fileName()),
            CANCELLED_NOTE_MS);
    if (_saves.isEmpty()) {
        _progressTimer->stop();
        lblSaving->hide();
        btnCancelSave->hide();
    } else {
        showProgress();
    }
    // Emitted once the list and the status bar are up to date. A receiver may start another save,
    // so the list is checked again before the window is closed.
    emit ended(path, outcome);
    if (_saves.isEmpty() && _closeWhenSaved) {
        QWidget *window = _closeWhenSaved;
        // Cleared before close(), which runs the window's close handling at once and may ask for a
        // new wait.
        _closeWhenSaved = nullptr;
        window->close();
    }
}
