// The send box as people use it: a line ending after text sends, the history of what was
// sent with its keys and menu, and Ctrl+Enter to send.

#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QTextCursor>

#include "formats/configpath.h"
#include "formats/diagnostic.h"
#include "formats/errors.h"
#include "formats/localetext.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/typedtext.h"

namespace {

// Keys of the send box; everything else, Enter without Ctrl among it, goes on to it.
class SendBoxKeys : public QObject {
public:
    explicit SendBoxKeys(MainWindow *window) : QObject(window), _window(window) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        const auto *key = static_cast<QKeyEvent *>(event);
        // The Enter of the keypad comes with the keypad modifier.
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::ControlModifier)
            return false;
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Whatever the button does now: send, start or stop the loop.
            _window->btnSend->click();
            return true;
        case Qt::Key_Up:
            _window->recallOlder();
            return true;
        case Qt::Key_Down:
            _window->recallNewer();
            return true;
        default:
            return false;
        }
    }

private:
    MainWindow *_window;
};

// An entry as one line of the history menu.
QString menuLabel(const QString &entry)
{
    constexpr int MAX_CHARS = 60;
    QString label = entry.left(MAX_CHARS + 1);
    label.replace(QLatin1Char('\n'), QChar(0x21b5));   // ↵
    label.replace(QLatin1Char('\t'), QLatin1Char(' '));
    if (label.size() > MAX_CHARS)
        label = label.left(MAX_CHARS - 1) + QChar(0x2026);   // …
    // A single ampersand would mark a shortcut letter.
    label.replace(QLatin1Char('&'), QLatin1String("&&"));
    return label;
}

} // namespace

void MainWindow::setupSendBox()
{
    cmbLineEnding->addItems(lineEndingNames());
    cmbLineEnding->setCurrentIndex(int(LineEnding::None));
    // Narrow, so that the Send dock keeps the width the default layout gives it; the list
    // shows the whole names.
    cmbLineEnding->setStyleSheet(QStringLiteral("QComboBox::drop-down { width: 11px; }"));
    // Only text sends take it.
    cmbLineEnding->setEnabled(rdoASC->isChecked());
    connect(rdoASC, &QRadioButton::toggled, cmbLineEnding, &QWidget::setEnabled);

    txtEdtInput->installEventFilter(new SendBoxKeys(this));
    connect(txtEdtInput, &QTextEdit::textChanged, this, [this] {
        if (!_recalling)
            _sendHistory.endWalk();
    });

    // The history is offered in the send box's own context menu: a button for it would
    // widen the Send dock past the width the default layout gives it.
    historyMenu = new QMenu(QStringLiteral("Send History"), this);
    connect(historyMenu, &QMenu::aboutToShow, this, &MainWindow::fillHistoryMenu);
    txtEdtInput->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(txtEdtInput, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        QMenu *menu = txtEdtInput->createStandardContextMenu(pos);
        menu->addSeparator();
        menu->addMenu(historyMenu);
        menu->exec(txtEdtInput->viewport()->mapToGlobal(pos));
        delete menu;
    });
}

LineEnding MainWindow::lineEnding() const
{
    const int index = cmbLineEnding->currentIndex();
    return index < 0 ? LineEnding::None : LineEnding(index);
}

std::optional<qint64> MainWindow::transmitAscLine(const QString &text, const WriteRequest &request)
{
    const LineEnding ending = lineEnding();
    // An empty box sends nothing, with an ending or without.
    if (ending == LineEnding::None || text.isEmpty())
        return transmitAsc(text, true, request);
    // The ending shows by name: as real characters, the pane would end the echo line
    // with them and leave an empty line after every send.
    appendOutputText(QStringLiteral("\n") + timestamp() + text + lineEndingEcho(ending), Qt::blue);
    return transmitAsc(text + lineEndingChars(ending), false, request);
}

void MainWindow::recallEntry(const QString &text)
{
    _recalling = true;
    // Through the cursor, so that Ctrl+Z brings back what the box held.
    QTextCursor cursor(txtEdtInput->document());
    cursor.select(QTextCursor::Document);
    cursor.insertText(text);
    txtEdtInput->setTextCursor(cursor);
    _recalling = false;
}

void MainWindow::recallOlder()
{
    if (const std::optional<QString> text = _sendHistory.older(sendBoxText(*txtEdtInput)))
        recallEntry(*text);
}

void MainWindow::recallNewer()
{
    if (const std::optional<QString> text = _sendHistory.newer())
        recallEntry(*text);
}

void MainWindow::fillHistoryMenu()
{
    historyMenu->clear();
    const QStringList &entries = _sendHistory.entries();
    if (entries.isEmpty()) {
        historyMenu->addAction(QStringLiteral("Nothing sent yet"))->setEnabled(false);
        return;
    }
    for (int i = entries.size() - 1; i >= 0; --i) {
        const QString entry = entries.at(i);
        connect(historyMenu->addAction(menuLabel(entry)), &QAction::triggered, this,
                [this, entry] {
                    _sendHistory.endWalk();
                    recallEntry(entry);
                    txtEdtInput->setFocus();
                });
    }
    historyMenu->addSeparator();
    connect(historyMenu->addAction(QStringLiteral("Clear History")), &QAction::triggered, this,
            [this] { _sendHistory.clear(); });
}

void MainWindow::loadSendHistory()
{
    QString path;
    try {
        path = configpath::get_config_path(SEND_HISTORY_FILE);
        const QFileInfo info(path);
        if (!info.isFile())
            return;
        if (info.size() > SendHistory::MAX_FILE_BYTES)
            throw ValueError(QStringLiteral("The send history is larger than %1 bytes")
                                 .arg(SendHistory::MAX_FILE_BYTES));
        _sendHistory.setEntries(parseSendHistory(readWholeFile(path)));
    } catch (const std::exception &e) {
        printDiagnostic(__LINE__, failureText(e) + noteRefusedFile(path, failureText(e)));
    }
}

void MainWindow::saveSendHistory()
{
    saveConfigFile(SEND_HISTORY_FILE, writeSendHistory(_sendHistory.entries()));
}
