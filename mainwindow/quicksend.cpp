// The quick-send table: rows of stored entries, each sent with one click.

#include <algorithm>
#include <memory>
#include <utility>

#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QSignalMapper>
#include <QTableWidget>
#include <QToolButton>

#include "formats/configpath.h"
#include "formats/diagnostic.h"
#include "formats/errors.h"
#include "formats/localetext.h"
#include "formats/quicksendrules.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/pacecontroller.h"
#include "widgets/balloontip.h"

namespace {

constexpr int QUICKSEND_ROWS = 50;
constexpr int QUICKSEND_ROW_HEIGHT = 20;
constexpr int BUTTON_TEXT_ROLE = Qt::UserRole;   // a button cell's text, kept in its item
constexpr int SPARE_ROWS = 4;   // rows beyond the visible ones that get buttons too

// The label and form cells hold a button only while their row is in view; their item
// keeps the text. A cell is as wide as a button with that text, so that the columns fit
// their buttons whether these exist yet or not.
class ButtonCellDelegate : public QStyledItemDelegate {
public:
    explicit ButtonCellDelegate(QTableWidget *table)
        : QStyledItemDelegate(table), _sample(new QToolButton(table->viewport()))
    {
        _sample->hide();
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        _sample->setText(index.data(BUTTON_TEXT_ROLE).toString());
        return QStyledItemDelegate::sizeHint(option, index).expandedTo(_sample->sizeHint());
    }

private:
    QToolButton *_sample;   // styled like the cell buttons: a child of the same viewport
};

QToolButton *cellButton(QTableWidget *table, int row, int column)
{
    return qobject_cast<QToolButton *>(table->cellWidget(row, column));
}

} // namespace

void MainWindow::initQuickSend()
{
    auto *delegate = new ButtonCellDelegate(quickSendTable);
    quickSendTable->setItemDelegateForColumn(0, delegate);
    quickSendTable->setItemDelegateForColumn(1, delegate);
    connect(quickSendTable->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &MainWindow::scheduleQuickSendButtons);
    connect(quickSendTable->verticalScrollBar(), &QScrollBar::rangeChanged, this,
            &MainWindow::scheduleQuickSendButtons);

    // New rows come at their height: setting it row by row costs a pass over all rows
    // each, which a file of many thousand rows cannot afford.
    quickSendTable->verticalHeader()->setDefaultSectionSize(QUICKSEND_ROW_HEIGHT);
    quickSendTable->setRowCount(QUICKSEND_ROWS);
    quickSendTable->setColumnCount(3);
    for (int row = 0; row < QUICKSEND_ROWS; ++row) {
        const QStringList fields = defaultQuickSendRecord(row);
        initQuickSendButton(row, fields.at(0), fields.at(1), fields.at(2));
    }
    const QString path = configpath::get_config_path(QUICKSEND_FILE);
    if (QFileInfo::exists(path))
        loadQuickSend(path);
    quickSendTable->resizeColumnsToContents();
    scheduleQuickSendButtons();
}

void MainWindow::initQuickSendButton(int row, const QString &cmd, const QString &opt,
                                     const QString &dat)
{
    for (const auto &[column, text] : {std::pair<int, const QString &>{0, cmd}, {1, opt}}) {
        QTableWidgetItem *item = quickSendTable->item(row, column);
        if (!item) {
            item = new QTableWidgetItem();
            quickSendTable->setItem(row, column, item);
        }
        item->setData(BUTTON_TEXT_ROLE, text);
        if (QToolButton *existing = cellButton(quickSendTable, row, column))
            existing->setText(text);
    }
    if (QTableWidgetItem *item = quickSendTable->item(row, 2))
        item->setText(dat);
    else
        quickSendTable->setItem(row, 2, new QTableWidgetItem(dat));
    quickSendTable->setRowHeight(row, QUICKSEND_ROW_HEIGHT);
}

QString MainWindow::quickSendText(int row, int column) const
{
    const QTableWidgetItem *item = quickSendTable->item(row, column);
    return item ? item->data(BUTTON_TEXT_ROLE).toString() : QString();
}

QToolButton *MainWindow::quickSendButton(int row, int column)
{
    if (row < 0 || row >= quickSendTable->rowCount() || (column != 0 && column != 1))
        return nullptr;
    if (_quickSendButtonRows.insert(row).second) {
        const struct {
            int column;
            QSignalMapper *mapper;
        } buttons[] = {{0, _signalMapQuickSend}, {1, _signalMapQuickSendOpt}};
        for (const auto &b : buttons) {
            auto *button = new QToolButton();
            button->setText(quickSendText(row, b.column));
            button->setCursor(Qt::PointingHandCursor);
            connect(button, &QToolButton::clicked, b.mapper, qOverload<>(&QSignalMapper::map));
            b.mapper->setMapping(button, row);
            quickSendTable->setCellWidget(row, b.column, button);
        }
    }
    return cellButton(quickSendTable, row, column);
}

// Buttons are made for the rows that come into view once the view has settled, one
// pass for any number of scroll steps and resizes in between.
void MainWindow::scheduleQuickSendButtons()
{
    if (_quickSendSyncPending)
        return;
    _quickSendSyncPending = true;
    QMetaObject::invokeMethod(this, &MainWindow::syncQuickSendButtons, Qt::QueuedConnection);
}

void MainWindow::syncQuickSendButtons()
{
    _quickSendSyncPending = false;
    const int rows = quickSendTable->rowCount();
    int first = quickSendTable->rowAt(0);
    int last = quickSendTable->rowAt(quickSendTable->viewport()->height() - 1);
    if (first < 0)
        first = 0;
    if (last < 0)
        last = rows - 1;
    first = std::max(0, first - SPARE_ROWS);
    last = std::min(rows - 1, last + SPARE_ROWS);
    for (auto it = _quickSendButtonRows.begin(); it != _quickSendButtonRows.end();) {
        if (*it >= first && *it <= last) {
            ++it;
            continue;
        }
        quickSendTable->removeCellWidget(*it, 0);
        quickSendTable->removeCellWidget(*it, 1);
        it = _quickSendButtonRows.erase(it);
    }
    for (int row = first; row <= last; ++row)
        quickSendButton(row, 0);
}

void MainWindow::onQuickSendOptions(int row)
{
    _quickSendOptRow = row;
    QToolButton *button = quickSendButton(row, 1);
    sendOptMenu->popup(button->mapToGlobal(QPoint(button->width(), button->height())));
}

void MainWindow::setQuickSendForm(SendForm form)
{
    const QString code = sendFormCode(form);
    if (QTableWidgetItem *item = quickSendTable->item(_quickSendOptRow, 1))
        item->setData(BUTTON_TEXT_ROLE, code);
    if (QToolButton *button = cellButton(quickSendTable, _quickSendOptRow, 1))
        button->setText(code);
}

void MainWindow::onSetSendHex() { setQuickSendForm(SendForm::Hex); }
void MainWindow::onSetSendAsc() { setQuickSendForm(SendForm::Ascii); }
void MainWindow::onSetSendAscS() { setQuickSendForm(SendForm::AsciiEscaped); }
void MainWindow::onSetSendHF() { setQuickSendForm(SendForm::HexFile); }
void MainWindow::onSetSendAF() { setQuickSendForm(SendForm::AsciiFile); }
void MainWindow::onSetSendBF() { setQuickSendForm(SendForm::BinaryFile); }

void MainWindow::onQuickSend(int row)
{
    if (!serialport.isOpen())
        return;
    const QTableWidgetItem *item = quickSendTable->item(row, 2);
    if (!item)
        return;
    QPointer<QToolButton> formButton = quickSendButton(row, 1);
    const QString entry = item->text();
    const QString form = quickSendText(row, 1);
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
    paceController->applyTo(request);
    try {
        const std::optional<SendForm> sendForm = sendFormFromCode(form);
        if (sendForm == SendForm::Hex)
            transmitHex(entry, true, request);
        else if (sendForm == SendForm::Ascii)
            transmitAsc(entry, true, request);
        else if (sendForm == SendForm::AsciiEscaped)
            transmitAscS(entry, true, request);
        else   // the file forms, and any other text that a loaded file put there
            transmitFile(entry, form,
                         [failed](const QString &message) { failed(__LINE__, message); });
    } catch (const std::exception &e) {
        failed(__LINE__, failureText(e));
    }
}

void MainWindow::transmitFile(const QString &filepath, const QString &form,
                              const std::function<void(const QString &)> &failed)
{
    const std::optional<SendForm> sendForm = sendFormFromCode(form);
    const bool raw = sendForm == SendForm::BinaryFile;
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
        appendLine(QStringLiteral("sending %1 [%2]").arg(filepath, form));
    };
    const auto bytesSent = [this](qint64 count) {
        appendLine(QStringLiteral("%1 bytes sent").arg(count));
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
    paceController->applyTo(request);
    try {
        std::optional<qint64> queued;
        if (sendForm == SendForm::HexFile)
            queued = transmitHex(text, false, request);
        else if (sendForm == SendForm::AsciiFile)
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
