// The output pane: received chunks, coloured lines, timestamps, clearing and saving.

#include <QFile>
#include <QPushButton>
#include <QFileDialog>
#include <QDir>

#include "formats/diagnostic.h"
#include "formats/errors.h"
#include "formats/timestamp.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/theme.h"
#include "session/capture.h"

void MainWindow::onReceive(const QString &chunk) { appendLine(chunk, Qt::black); }

void MainWindow::appendOutputText(const QString &text, const QColor &color)
{
    // The pane moves its cursor to the end, ends any selection and scrolls there.
    txtEdtOutput->append(text, color);
    _session->capture()->appendText(text);
}

void MainWindow::appendLine(const QString &text, const QColor &color)
{
    appendOutputText(QStringLiteral("\n") + timestamp() + text, color);
}

QString MainWindow::timestamp() const { return _is_timestamp ? currentTimestamp() : QString(); }

void MainWindow::onTimestamp()
{
    _is_timestamp = !_is_timestamp;
    btnTimestamp->setStyleSheet(theme::toggleButtonStyle(chkbtn_SSTemplate, _is_timestamp));
}

void MainWindow::onClear() { txtEdtOutput->clear(); }

void MainWindow::onSaveLog()
{
    const QString name = QFileDialog::getSaveFileName(
        defaultStyleWidget, QStringLiteral("Save log as"), QDir::currentPath(),
        QStringLiteral("Log files (*.log);;Text files (*.txt);;All files (*.*)"));
    if (name.isEmpty())
        return;
    saveLog(name);
}

void MainWindow::saveLog(const QString &fileName)
{
    try {
        QFile file(fileName);
        // Binary mode: line feeds stay single on every platform; UTF-8 without a mark.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw FileError(QStringLiteral("%1: %2").arg(fileName, file.errorString()));
        // Every character as it is, no-break spaces (byte A0 in the text view) too.
        if (!txtEdtOutput->writeUtf8(&file) || !file.flush())
            throw FileError(QStringLiteral("%1: %2").arg(fileName, file.errorString()));
    } catch (const std::exception &e) {
        printDiagnostic(__LINE__, e);
    }
}
