#include "widgets/sendbox.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QRadioButton>
#include <QTextCursor>

#include "widgets/typedtext.h"

namespace {

// An entry as one line of the history menu: its text, and how it went out where known,
// since the same text may have gone out both ways.
QString menuLabel(const SendEntry &entry)
{
    constexpr int MAX_CHARS = 60;
    QString label = entry.text.left(MAX_CHARS + 1);
    label.replace(QLatin1Char('\n'), QChar(0x21b5));   // ↵
    label.replace(QLatin1Char('\t'), QLatin1Char(' '));
    if (label.size() > MAX_CHARS)
        label = label.left(MAX_CHARS - 1) + QChar(0x2026);   // …
    // A single ampersand would mark a shortcut letter.
    label.replace(QLatin1Char('&'), QLatin1String("&&"));
    // After a tab, the menu sets it apart at the right, where shortcuts go.
    const QString form = sendFormName(entry);
    return form.isEmpty() ? label : label + QLatin1Char('\t') + form;
}

} // namespace

SendBox::SendBox(QWidget *parent) : QTextEdit(parent)
{
    connect(this, &QTextEdit::textChanged, this, [this] {
        if (!_recalling)
            _history.endWalk();
    });
    // The history is offered in the box's own context menu: a button for it would widen
    // the Send dock past the width the default layout gives it.
    _historyMenu = new QMenu(QStringLiteral("Send History"), this);
    connect(_historyMenu, &QMenu::aboutToShow, this, &SendBox::fillHistoryMenu);
}

void SendBox::setLineEndingBox(QComboBox *box)
{
    _lineEndingBox = box;
    box->addItems(lineEndingNames());
    // Closed, the box says what it is about also when it adds nothing.
    box->setItemText(int(LineEnding::None), NO_LINE_ENDING);
    box->setCurrentIndex(int(LineEnding::None));
    // Narrow, so that the Send dock keeps the width the default layout gives it, yet as
    // wide as its longest name.
    box->setStyleSheet(QStringLiteral("QComboBox::drop-down { width: 11px; }"));
}

LineEnding SendBox::lineEnding() const
{
    // The choice lists the endings in the order of the enum.
    const int index = _lineEndingBox ? _lineEndingBox->currentIndex() : -1;
    return index < 0 ? LineEnding::None : LineEnding(index);
}

void SendBox::setFormButtons(QRadioButton *hex, QRadioButton *asc)
{
    _hexButton = hex;
    _ascButton = asc;
}

std::optional<SendBoxForm> SendBox::form() const
{
    if (_hexButton && _hexButton->isChecked())
        return SendBoxForm::Hex;
    if (_ascButton && _ascButton->isChecked())
        return SendBoxForm::Asc;
    return std::nullopt;
}

SendEntry SendBox::currentEntry() const
{
    const std::optional<SendBoxForm> chosen = form();
    return {sendBoxText(*this), chosen,
            chosen == SendBoxForm::Asc ? lineEnding() : LineEnding::None};
}

void SendBox::keyPressEvent(QKeyEvent *event)
{
    // The Enter of the keypad comes with the keypad modifier.
    if ((event->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            emit sendRequested();
            return;
        case Qt::Key_Up:
            recallOlder();
            return;
        case Qt::Key_Down:
            recallNewer();
            return;
        default:
            break;
        }
    }
    QTextEdit::keyPressEvent(event);
}

void SendBox::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createStandardContextMenu(event->pos());
    menu->addSeparator();
    menu->addMenu(_historyMenu);
    menu->exec(event->globalPos());
    delete menu;
}

void SendBox::recallEntry(const SendEntry &entry)
{
    _recalling = true;
    // Through the cursor, so that Ctrl+Z brings back what the box held.
    QTextCursor cursor(document());
    cursor.select(QTextCursor::Document);
    cursor.insertText(entry.text);
    setTextCursor(cursor);
    if (entry.form == SendBoxForm::Hex && _hexButton) {
        _hexButton->setChecked(true);
    } else if (entry.form == SendBoxForm::Asc && _ascButton) {
        _ascButton->setChecked(true);
        if (_lineEndingBox)
            _lineEndingBox->setCurrentIndex(int(entry.ending));
    }
    _recalling = false;
}

void SendBox::recallOlder()
{
    if (const std::optional<SendEntry> entry = _history.older(currentEntry()))
        recallEntry(*entry);
}

void SendBox::recallNewer()
{
    if (const std::optional<SendEntry> entry = _history.newer())
        recallEntry(*entry);
}

void SendBox::fillHistoryMenu()
{
    _historyMenu->clear();
    const QVector<SendEntry> &entries = _history.entries();
    if (entries.isEmpty()) {
        _historyMenu->addAction(QStringLiteral("Nothing sent yet"))->setEnabled(false);
        return;
    }
    for (int i = entries.size() - 1; i >= 0; --i) {
        const SendEntry entry = entries.at(i);
        connect(_historyMenu->addAction(menuLabel(entry)), &QAction::triggered, this,
                [this, entry] {
                    _history.endWalk();
                    recallEntry(entry);
                    setFocus();
                });
    }
    _historyMenu->addSeparator();
    connect(_historyMenu->addAction(QStringLiteral("Clear History")), &QAction::triggered, this,
            [this] { _history.clear(); });
}
