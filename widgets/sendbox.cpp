#include "widgets/sendbox.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QTextCursor>

#include "widgets/typedtext.h"

namespace {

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
    box->setCurrentIndex(int(LineEnding::None));
    // Narrow, so that the Send dock keeps the width the default layout gives it; the list
    // shows the whole names.
    box->setStyleSheet(QStringLiteral("QComboBox::drop-down { width: 11px; }"));
}

LineEnding SendBox::lineEnding() const
{
    // The choice lists the endings in the order of the enum.
    const int index = _lineEndingBox ? _lineEndingBox->currentIndex() : -1;
    return index < 0 ? LineEnding::None : LineEnding(index);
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

void SendBox::recallEntry(const QString &text)
{
    _recalling = true;
    // Through the cursor, so that Ctrl+Z brings back what the box held.
    QTextCursor cursor(document());
    cursor.select(QTextCursor::Document);
    cursor.insertText(text);
    setTextCursor(cursor);
    _recalling = false;
}

void SendBox::recallOlder()
{
    if (const std::optional<QString> text = _history.older(sendBoxText(*this)))
        recallEntry(*text);
}

void SendBox::recallNewer()
{
    if (const std::optional<QString> text = _history.newer())
        recallEntry(*text);
}

void SendBox::fillHistoryMenu()
{
    _historyMenu->clear();
    const QStringList &entries = _history.entries();
    if (entries.isEmpty()) {
        _historyMenu->addAction(QStringLiteral("Nothing sent yet"))->setEnabled(false);
        return;
    }
    for (int i = entries.size() - 1; i >= 0; --i) {
        const QString entry = entries.at(i);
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
