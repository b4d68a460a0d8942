// The quick-send table: rows of stored entries, each sent with one click.

#include <memory>

#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QSignalMapper>
#include <QTableWidget>
#include <QToolButton>

#include "app/configpath.h"
#include "app/constants.h"
#include "app/errors.h"
#include "formats/localetext.h"
#include "mainwindow/mainwindow.h"
#include "widgets/balloontip.h"

namespace {

constexpr int QUICKSEND_ROWS = 50;
constexpr int QUICKSEND_ROW_HEIGHT = 20;

QToolButton *cellButton(QTableWidget *table, int row, int column)
{
    return qobject_cast<QToolButton *>(table->cellWidget(row, column));
}

} // namespace

void MainWindow::initQuickSend()
{
    quickSendTable->setRowCount(QUICKSEND_ROWS);
    quickSendTable->setColumnCount(3);
    for (int row = 0; row < QUICKSEND_ROWS; ++row)
        initQuickSendButton(row, QString::number(row + 1), QStringLiteral("H"), QString());
    const QString path = configpath::get_config_path(QUICKSEND_FILE);
    if (QFileInfo::exists(path))
        loadQuickSend(path);
    quickSendTable->resizeColumnsToContents();
}

void MainWindow::initQuickSendButton(int row, const QString &cmd, const QString &opt,
                                     const QString &dat)
{
    const struct {
        int column;
        const QString &text;
        QSignalMapper *mapper;
    } buttons[] = {{0, cmd, _signalMapQuickSend}, {1, opt, _signalMapQuickSendOpt}};
    for (const auto &b : buttons) {
        if (QToolButton *existing = cellButton(quickSendTable, row, b.column)) {
            existing->setText(b.text);
            continue;
        }
        auto *button = new QToolButton();
        button->setText(b.text);
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QToolButton::clicked, b.mapper, qOverload<>(&QSignalMapper::map));
        b.mapper->setMapping(button, row);
        quickSendTable->setCellWidget(row, b.column, button);
    }
    if (QTableWidgetItem *item = quickSendTable->item(row, 2))
        item->setText(dat);
    else
        quickSendTable->setItem(row, 2, new QTableWidgetItem(dat));
    quickSendTable->setRowHeight(row, QUICKSEND_ROW_HEIGHT);
}

void MainWindow::onQuickSendOptions(int row)
{
    _quickSendOptRow = row;
    QToolButton *button = cellButton(quickSendTable, row, 1);
    sendOptMenu->popup(button->mapToGlobal(QPoint(button->width(), button->height())));
}

void MainWindow::setQuickSendForm(const QString &code)
{
    if (QToolButton *button = cellButton(quickSendTable, _quickSendOptRow, 1))
        button->setText(code);
}

void MainWindow::onSetSendHex() { setQuickSendForm(QStringLiteral("H")); }
void MainWindow::onSetSendAsc() { setQuickSendForm(QStringLiteral("A")); }
void MainWindow::onSetSendAscS() { setQuickSendForm(QStringLiteral("AS")); }
void MainWindow::onSetSendHF() { setQuickSendForm(QStringLiteral("HF")); }
void MainWindow::onSetSendAF() { setQuickSendForm(QStringLiteral("AF")); }
void MainWindow::onSetSendBF() { setQuickSendForm(QStringLiteral("BF")); }

void MainWindow::onQuickSend(int row)
{
    if (!serialport.isOpen())
        return;
    const QTableWidgetItem *item = quickSendTable->item(row, 2);
    if (!item)
        return;
    QPointer<QToolButton> formButton = cellButton(quickSendTable, row, 1);
    const QString entry = item->text();
    const QString form = formButton->text();
    const auto failed = [this, formButton](int line, const QString &message) {
        printDiagnostic(line, message);
        const QPoint anchor = formButton ? formButton->mapToGlobal(QPoint(30, 10))
                                         : quickSendTable->mapToGlobal(QPoint(30, 10));
        BalloonTip::showBalloon(QIcon(), QStringLiteral("Send Failed"), message, anchor,
                                BALLOON_TIMEOUT_MS);
    };
    // The write itself ends later; its failure is shown the same way.
    WriteRequest request;
    request.done = [failed](const WriterThread::Result &result) {
        if (!result.error.isEmpty())
            failed(__LINE__, result.error);
    };
    try {
        if (form == QLatin1String("H"))
            transmitHex(entry, true, request);
        else if (form == QLatin1String("A"))
            transmitAsc(entry, true, request);
        else if (form == QLatin1String("AS"))
            transmitAscS(entry, true, request);
        else
            transmitFile(entry, form,
                         [failed](const QString &message) { failed(__LINE__, message); });
    } catch (const std::exception &e) {
        failed(__LINE__, failureText(e));
    }
}

void MainWindow::transmitFile(const QString &filepath, const QString &form,
                              const std::function<void(const QString &)> &failed)
{
    const bool raw = form == QLatin1String("BF");
    QByteArray bytes;
    QString text;
    if (raw)
        bytes = readWholeFile(filepath);
    else
        text = readLocaleTextFile(filepath);

    // The file's lines bracket its own write: a file queued behind another write shows
    // its sending line when that one has ended, as if it had waited for it.
    auto shown = std::make_shared<bool>(false);
    const auto sending = [this, shown, filepath, form] {
        *shown = true;
        appendOutputText(QStringLiteral("\n%1sending %2 [%3]").arg(timestamp(), filepath, form),
                         Qt::blue);
    };
    const auto bytesSent = [this](qint64 count) {
        appendOutputText(QStringLiteral("\n%1%2 bytes sent").arg(timestamp()).arg(count),
                         Qt::blue);
    };
    WriteRequest request;
    request.begin = sending;
    request.done = [bytesSent, failed](const WriterThread::Result &result) {
        // A stopped write reports the bytes the port took; a failed one has no such line.
        if (result.error.isEmpty())
            bytesSent(result.written);
        else if (failed)
            failed(result.error);
    };
    try {
        std::optional<qint64> queued;
        if (form == QLatin1String("HF"))
            queued = transmitHex(text, false, request);
        else if (form == QLatin1String("AF"))
            queued = transmitAsc(text, false, request);
        else if (raw)
            queued = transmitBytearray(bytes, request);
        // Nothing to send (empty text, a form that sends nothing) still takes its turn,
        // so that its lines come in order with those of earlier writes.
        if (!queued && !transmitBytearray(QByteArray(), request)) {
            sending();   // the port is closed: there is no turn to wait for
            bytesSent(0);
        }
    } catch (...) {
        // The content could not be turned into bytes: the sending line stays before the
        // failure, as it would have without anything in line before it.
        if (!*shown)
            sending();
        throw;
    }
}
