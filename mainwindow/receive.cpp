// The output pane: received chunks, coloured lines, timestamps, clearing and saving.

#include <QFile>
#include <QPushButton>
#include <QFileDialog>
#include <QDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

#include "app/errors.h"
#include "formats/formats.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/typedtext.h"
#include "mainwindow/theme.h"

void MainWindow::onReceive(const QString &chunk)
{
    appendOutputText(QStringLiteral("\n") + timestamp() + chunk);
}

void MainWindow::appendOutputText(const QString &text, const QColor &color)
{
    const QColor previous = txtEdtOutput->textColor();
    QTextCursor end(txtEdtOutput->document());
    // Within an edit block the cursor measures its position only once the text has been
    // laid out, rather than measuring the old last line first.
    end.beginEditBlock();
    end.movePosition(QTextCursor::End);
    QTextCharFormat format = end.charFormat();
    format.setForeground(color);
    end.insertText(text, format);
    // The newest line keeps its glyphs after it has been laid out, so that scrolling to
    // it and painting it do not build them again from the text. The next change that
    // reaches it, as the next append does, makes it let go (see the constructor).
    end.block().layout()->setCacheEnabled(true);
    end.endEditBlock();
    // The pane's own cursor goes to the end: this ends a selection and scrolls there.
    txtEdtOutput->setTextCursor(end);
    txtEdtOutput->setTextColor(previous);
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
        // No-break spaces (byte A0 in the text view) stay what they are.
        const QByteArray bytes = typedText(*txtEdtOutput->document()).toUtf8();
        if (file.write(bytes) != bytes.size() || !file.flush())
            throw FileError(QStringLiteral("%1: %2").arg(fileName, file.errorString()));
    } catch (const std::exception &e) {
        printDiagnostic(__LINE__, e);
    }
}
