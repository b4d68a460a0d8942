#include "widgets/findbar.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include "widgets/outputview.h"

FindBar::FindBar(OutputView *view, QWidget *parent)
    : QWidget(parent), _view(view), _search(view->store())
{
    setObjectName(QStringLiteral("findBar"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(6);

    edtFind = new QLineEdit(this);
    edtFind->setObjectName(QStringLiteral("edtFind"));
    edtFind->setPlaceholderText(QStringLiteral("Find"));
    edtFind->setClearButtonEnabled(true);
    edtFind->setMinimumWidth(100);
    edtFind->installEventFilter(this);
    auto makeButton = [this](const char *name, const QString &text, const QString &toolTip) {
        auto *button = new QToolButton(this);
        button->setObjectName(QString::fromLatin1(name));
        button->setText(text);
        button->setToolTip(toolTip);
        button->setCursor(Qt::PointingHandCursor);
        return button;
    };
    btnFindPrevious = makeButton("btnFindPrevious", QStringLiteral("Previous"),
                                 QStringLiteral("Previous match (Shift+Enter, Shift+F3)"));
    btnFindNext = makeButton("btnFindNext", QStringLiteral("Next"),
                             QStringLiteral("Next match (Enter, F3)"));
    chkMatchCase = new QCheckBox(QStringLiteral("Match case"), this);
    chkMatchCase->setObjectName(QStringLiteral("chkMatchCase"));
    lblFindCount = new QLabel(this);
    lblFindCount->setObjectName(QStringLiteral("lblFindCount"));
    lblFindCount->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    btnFindClose = makeButton("btnFindClose", QString(), QStringLiteral("Close (Esc)"));
    btnFindClose->setIcon(QIcon(QStringLiteral(":/close_inactive.png")));

    layout->addWidget(edtFind, 1);
    layout->addWidget(btnFindPrevious);
    layout->addWidget(btnFindNext);
    layout->addWidget(chkMatchCase);
    layout->addWidget(lblFindCount, 1);
    layout->addWidget(btnFindClose);

    connect(edtFind, &QLineEdit::textChanged, this, &FindBar::restart);
    connect(chkMatchCase, &QCheckBox::toggled, this, &FindBar::restart);
    connect(btnFindNext, &QToolButton::clicked, this, &FindBar::findNext);
    connect(btnFindPrevious, &QToolButton::clicked, this, &FindBar::findPrevious);
    connect(btnFindClose, &QToolButton::clicked, this, &FindBar::dismiss);
    connect(view, &OutputView::linesChanged, this, &FindBar::onLinesChanged);

    // A zero timer runs once per turn of the event loop, after the events waiting.
    _slices.setInterval(0);
    connect(&_slices, &QTimer::timeout, this, &FindBar::work);
}

void FindBar::open()
{
    if (!_open) {
        _open = true;
        const TextPosition anchor = _view->anchorPosition(), cursor = _view->cursorPosition();
        if (_view->hasSelection() && anchor.line == cursor.line
            && std::abs(anchor.offset - cursor.offset) <= 200) {
            const QSignalBlocker blocker(edtFind);
            edtFind->setText(_view->selectedText());
        }
        // Where the user is: the selection, or else the top of the view.
        _origin = _view->hasSelection() ? std::min(anchor, cursor)
                                        : TextPosition{_view->firstVisibleLine(), 0};
        _view->setHighlighter([this](int first, int last) {
            std::vector<OutputView::Range> ranges;
            for (const SearchMatch &m : _search.matchesIn(first, last)) {
                if (_current && m == *_current)
                    continue;
                for (const TextSearch::Band &band : _search.bandsOf(m))
                    ranges.push_back(band);
            }
            return ranges;
        });
        show();
        restart();
        emit openChanged(true);
    }
    edtFind->setFocus(Qt::ShortcutFocusReason);
    edtFind->selectAll();
}

void FindBar::dismiss()
{
    if (!_open)
        return;
    _open = false;
    _slices.stop();
    _seek.reset();
    _current.reset();
    _currentIndex.reset();
    _search.setQuery({});
    _view->setHighlighter(nullptr);
    hide();
    _view->setFocus(Qt::OtherFocusReason);
    emit openChanged(false);
}

void FindBar::setHexView(bool hexView)
{
    if (hexView == _hexView)
        return;
    _hexView = hexView;
    if (_open)
        restart();
}

// A new query, letter case or view: the first match from where the user is, and a new
// count.
void FindBar::restart()
{
    if (!_open)
        return;
    _search.setQuery({edtFind->text(), chkMatchCase->isChecked(), _hexView});
    const bool hadMatchSelected = _current && _view->hasSelection()
                                  && _view->anchorPosition() == _current->from
                                  && _view->cursorPosition() == _current->to;
    _current.reset();
    _currentIndex.reset();
    if (hadMatchSelected)
        _view->setSelection(_origin, _origin);
    _seek.reset();
    if (_search.isActive())
        _seek = _search.startSeek(_origin, false, true);
    _view->viewport()->update();
    _slices.start();
    work();
}

void FindBar::findNext() { seek(false); }

void FindBar::findPrevious() { seek(true); }

void FindBar::seek(bool backward)
{
    if (!_search.isActive())
        return;
    const TextPosition anchor = _view->anchorPosition(), cursor = _view->cursorPosition();
    const bool onMatch = _current && anchor == _current->from && cursor == _current->to;
    if (onMatch)
        _seek = _search.startSeek(_current->from, backward);
    else   // the user moved: from the cursor, or the start of what they selected
        _seek = _search.startSeek(std::min(anchor, cursor), backward, !_view->hasSelection());
    _slices.start();
    work();
}

void FindBar::work()
{
    const QDeadlineTimer deadline(SLICE_MS);
    if (_seek) {
        if (!_search.seekUntil(*_seek, deadline))
            return;
        const std::optional<SearchMatch> found = _seek->found;
        _seek.reset();
        if (found)
            select(*found);
    }
    const bool counted = _search.countUntil(deadline);
    updateCount();
    if (counted) {
        _slices.stop();
        emit idle();
    }
}

void FindBar::select(const SearchMatch &match)
{
    _current = match;
    _currentIndex.reset();
    _origin = match.from;
    _view->setSelection(match.from, match.to);
}

void FindBar::onLinesChanged(int line)
{
    if (!_open)
        return;
    _search.linesChanged(line);
    _currentIndex.reset();
    if (_search.isActive() && !_slices.isActive()) {
        _slices.start();
        updateCount();
    }
}

QString FindBar::countText() const { return lblFindCount->text(); }

void FindBar::updateCount()
{
    QString text;
    if (_search.isActive()) {
        const qint64 total = _search.total();
        // The place of the current match, once the lines before it are counted.
        if (_current && !_currentIndex)
            _currentIndex = _search.indexOf(*_current);
        const qint64 place = _current ? _currentIndex.value_or(-1) + 1 : 0;
        if (!_search.isCounted())
            text = place > 0 ? QStringLiteral("%1 of %2…").arg(place).arg(total)
                             : QStringLiteral("%1…").arg(total);
        else if (total == 0)
            text = QStringLiteral("No matches");
        else if (place > 0)
            text = QStringLiteral("%1 of %2").arg(place).arg(total);
        else
            text = total == 1 ? QStringLiteral("1 match") : QStringLiteral("%1 matches").arg(total);
    }
    lblFindCount->setText(text);
}

bool FindBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == edtFind && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            seek(key->modifiers() & Qt::ShiftModifier);
            return true;
        }
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            dismiss();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
