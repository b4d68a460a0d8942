// The output pane: received chunks, coloured lines, timestamps, clearing and saving.

#include <QDir>
#include <QFileDialog>
#include <QPushButton>

#include "mainwindow/lineviewcontroller.h"
#include "mainwindow/logsavecontroller.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/theme.h"
#include "session/capture.h"

// Received lines reach the pane through lineViewController, which cuts and stamps them.
void MainWindow::onReceive(const QString &chunk) { appendLine(chunk, Qt::black); }

// Adds no line break or stamp itself; callers put them in the text. The colour reaches the pane
// alone, the capture gets just the characters.
void MainWindow::appendOutputText(const QString &text, const QColor &color)
{
    // The pane moves its cursor to the end, ends any selection and scrolls there.
    txtEdtOutput->append(text, color);
    _session->capture()->appendText(text);
}

void MainWindow::appendLine(const QString &text, const QColor &color)
{
    // The break leads instead of trailing: with stamps off "ok" becomes "\nok", so the line stays
    // open and later appended text can continue it.
    appendOutputText(QStringLiteral("\n") + timestamp() + text, color);
}

void MainWindow::appendEchoLine(const QString &text)
{
    lineViewController->markSend();
    appendLine(text);
}

QString MainWindow::timestamp() const
{
    return _is_timestamp ? lineViewController->stampNow() : QString();
}

void MainWindow::onTimestamp()
{
    _is_timestamp = !_is_timestamp;
    btnTimestamp->setStyleSheet(theme::toggleButtonStyle(chkbtn_SSTemplate, _is_timestamp));
}

// In the Terminal view the eraser clears the terminal (its controller does so), not the
// pane out of sight behind it.
void MainWindow::onClear()
{
    if (!txtEdtOutput->isHidden())
        txtEdtOutput->clear();
}

void MainWindow::onSaveLog()
{
    const QString name = QFileDialog::getSaveFileName(
        defaultStyleWidget, QStringLiteral("Save log as"), QDir::currentPath(),
        QStringLiteral("Log files (*.log);;Text files (*.txt);;All files (*.*)"));
    // A cancelled dialog gives an empty name.
    if (name.isEmpty())
        return;
    saveLog(name);
}

void MainWindow::saveLog(const QString &fileName) { logSaveController->save(fileName); }
