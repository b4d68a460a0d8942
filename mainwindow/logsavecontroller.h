#pragma once
// Save Log on the window's side: the saves run beside the window's thread (LogSave); a
// save that takes over a second shows its progress in the status bar ("Saving rx.log:
// 41 %") with a button that cancels it; a failure is the diagnostic line, as it always
// was; a window closed during a save closes once the save has ended.

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>

#include "pane/logsave.h"

class ElidedLabel;
class OutputView;
class QStatusBar;
class QTimer;
class QToolButton;
class QWidget;

class LogSaveController : public QObject {
    Q_OBJECT
public:
    LogSaveController(OutputView *pane, QStatusBar *statusbar, QObject *parent);

    // Saves the pane's text as it is now to `path`.
    void save(const QString &path);
    bool isSaving() const { return !_saves.isEmpty(); }
    // Cancels every save that runs; their targets stay as they were.
    void cancel();
    // Closes `window` once no save runs any more.
    void closeWhenSaved(QWidget *window);

    ElidedLabel *lblSaving = nullptr;
    QToolButton *btnCancelSave = nullptr;

signals:
    // A save has ended (saved, failed or cancelled).
    void ended(const QString &path, LogSave::Outcome outcome);

private:
    void onEnded(LogSave *save, LogSave::Outcome outcome, const QString &error);
    void showProgress();

    struct Running {
        LogSave *save;
        QElapsedTimer since;
    };

    OutputView *_pane;
    QStatusBar *_statusbar;
    QTimer *_progressTimer = nullptr;
    QList<Running> _saves;   // oldest first
    QWidget *_closeWhenSaved = nullptr;
};
