// Loading and saving the quick-send table as CSV.

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QTableWidget>

#include "formats/configpath.h"
#include "formats/diagnostic.h"
#include "formats/csv.h"
#include "formats/errors.h"
#include "formats/localetext.h"
#include "formats/quicksendrules.h"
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

    const int oldRows = quickSendTable->rowCount();
    quickSendTable->setRowCount(quickSendRowsAfterLoad(oldRows, records));
    for (int row = oldRows; row < quickSendTable->rowCount(); ++row) {
        const QStringList fields = defaultQuickSendRecord(row);
        initQuickSendButton(row, fields.at(0), fields.at(1), fields.at(2));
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
    saveConfigTextFile(QUICKSEND_FILE, writeCsv(records));
}
