// Loading and saving the quick-send table as CSV.

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QTableWidget>

#include "app/configpath.h"
#include "app/constants.h"
#include "app/errors.h"
#include "formats/csv.h"
#include "formats/localetext.h"
#include "mainwindow/mainwindow.h"

void MainWindow::loadQuickSend(const QString &path, bool notifyExcept)
{
    QList<QStringList> records;
    try {
        // Line ends are left to the reader: inside a quoted cell they are the cell's own.
        records = parseCsv(decodeLocale(readWholeFile(path), path));
    } catch (const std::exception &e) {
        // The table is saved over the settings folder's file at close, never over another;
        // that file may have been opened from the menu under another name.
        QString kept;
        try {
            const QString own = configpath::get_config_path(QUICKSEND_FILE);
            if (QFileInfo(path) == QFileInfo(own))
                kept = noteRefusedFile(own, failureText(e));
        } catch (const std::exception &) {
            // No settings folder: nothing in it to keep.
        }
        printDiagnostic(__LINE__, failureText(e) + kept);
        if (notifyExcept)
            QMessageBox::critical(defaultStyleWidget, QStringLiteral("Load failed"), failureText(e),
                                  QMessageBox::Close);
        return;
    }

    // A file longer than the table gets ten spare rows after its records, unless it
    // ends in a default row: such a file carries its spare rows already, the way the
    // program saves them, and adding ten more would grow the table at every start.
    const int oldRows = quickSendTable->rowCount();
    if (records.size() > oldRows) {
        const QStringList &last = records.last();
        const bool endsInDefaultRow = last.size() >= 3 &&
                                      last.at(0) == QString::number(records.size()) &&
                                      last.at(1) == QLatin1String("H") && last.at(2).isEmpty();
        quickSendTable->setRowCount(records.size() + (endsInDefaultRow ? 0 : 10));
        for (int row = oldRows; row < quickSendTable->rowCount(); ++row)
            initQuickSendButton(row, QString::number(row + 1), QStringLiteral("H"), QString());
    }
    for (int row = 0; row < records.size(); ++row) {
        const QStringList &fields = records.at(row);
        if (fields.size() >= 3)
            initQuickSendButton(row, fields.at(0), fields.at(1), fields.at(2));
    }
    quickSendTable->resizeColumnsToContents();
}

void MainWindow::openQuickSend()
{
    const QString name =
        QFileDialog::getOpenFileName(defaultStyleWidget, QStringLiteral("Select a file"),
                                     QDir::currentPath(), QStringLiteral("CSV Files (*.csv)"));
    if (!name.isEmpty())
        loadQuickSend(name, true);
}

void MainWindow::saveQuickSend()
{
    QList<QStringList> records;
    for (int row = 0; row < quickSendTable->rowCount(); ++row) {
        QStringList fields;
        for (int column : {0, 1})
            fields << quickSendText(row, column);
        const QTableWidgetItem *item = quickSendTable->item(row, 2);
        fields << (item ? item->text() : QString());
        records << fields;
    }
    try {
        const QString path = configpath::get_config_path(QUICKSEND_FILE);
        const QByteArray bytes = encodeLocaleTextFile(writeCsv(records), path);
        keepRefusedFile(path);
        replaceFile(path, bytes);
    } catch (const std::exception &e) {
        printDiagnostic(__LINE__, e);
    }
}
