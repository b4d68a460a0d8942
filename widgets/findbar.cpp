/*
 * Drives a search over the store of an OutputView and shows the outcome as a selection, highlights
 * and a count. A change of query, letter case or view goes through restart(), and a request for
 * the next or previous match through seek(); both leave a pending seek and start a zero timer.
 * work() then runs in short slices: it finishes the pending seek, selects the match found, and
 * goes on counting until the total is known. Changed lines wake the counting again. Nothing is
 * searched before open(), and dismiss() drops the query, the current match and the highlights.
 */
#include "widgets/findbar.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include "widgets/elidedlabel.h"
#include "widgets/outputview.h"

FindBar::FindBar(OutputView *view, QWidget *parent)
    : QWidget(parent), _view(view), _search(view->store())
{
    setObjectName(QStringLiteral("findBar"));
    // The buttons of the theme show no focus by themselves.
    setStyleSheet(QStringLiteral("QToolButton:focus { border: 2px solid #0072BB; }"
                                 "QCheckBox:focus { border: 1px dotted #0072BB; }"));
    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(4, 2, 4, 2);
    rows->setSpacing(2);
    // Its minimum is the narrow one (minimumSizeHint), whatever the layout holds now.
    rows->setSizeConstraint(QLayout::SetNoConstraint);
    _top = new QHBoxLayout;
    _top->setSpacing(6);
    _bottom = new QHBoxLayout;
    _bottom->setSpacing(6);
    rows->addLayout(_top);
    rows->addLayout(_bottom);

    edtFind = new QLineEdit(this);
    edtFind->setObjectName(QStringLiteral("edtFind"));
    edtFind->setPlaceholderText(QStringLiteral("Find"));
    edtFind->setClearButtonEnabled(true);
    edtFind->setMinimumWidth(80);
    edtFind->installEventFilter(this);
    auto makeButton = [this](const char *name, const QString &toolTip) {
        auto *button = new QToolButton(this);
        button->setObjectName(QString::fromLatin1(name));
        button->setToolTip(toolTip);
        button->setCursor(Qt::PointingHandCursor);
        return button;
    };
    btnFindPrevious = makeButton("btnFindPrevious", QStringLiteral("Previous match (Shift+Enter, Shift+F3)"));
    btnFindNext = makeButton("btnFindNext", QStringLiteral("Next match (Enter, F3)"));
    chkMatchCase = new QCheckBox(QStringLiteral("Match &case"), this);
    chkMatchCase->setObjectName(QStringLiteral("chkMatchCase"));
    lblFindCount = new ElidedLabel(this);
    lblFindCount->setObjectName(QStringLiteral("lblFindCount"));
    btnFindClose = makeButton("btnFindClose", QStringLiteral("Close (Esc)"));
    btnFindClose->setIcon(QIcon(QStringLiteral(":/close_inactive.png")));

    for (QWidget *control : std::initializer_list<QWidget *>{chkMatchCase, btnFindPrevious, btnFindNext, btnFindClose})
        control->installEventFilter(this);

    // The letter case box and the count are left out here, because arrange() puts them into the
    // row that suits the width.
    _top->addWidget(edtFind, 1);
    _top->addWidget(btnFindPrevious);
    _top->addWidget(btnFindNext);
    _top->addWidget(btnFindClose);
    arrange(true);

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

namespace {

// The larger of the set minimum and the hint: with the 80 set for edtFind, a hint of 60 gives 80
// and a hint of 95 gives 95.
int minimumWidthOf(const QWidget *w) { return std::max(w->minimumWidth(), w->minimumSizeHint().width()); }

} // namespace

// One row while there is room for it; where there is not, the letter case and the count go
// to a second row and the buttons show arrows, so that the bar fits a narrow window.
void FindBar::arrange(bool oneRow)
{
    // Runs on each resize, so widgets are moved only when the form really changes.
    if (_oneRow == oneRow)
        return;
    _oneRow = oneRow;
    btnFindPrevious->setText(oneRow ? QStringLiteral("Previous") : QString(QChar(0x25b2)));
    btnFindNext->setText(oneRow ? QStringLiteral("Next") : QString(QChar(0x25bc)));
    // Removing a widget from a layout that does not hold it does nothing, so both rows are cleared
    // without asking which one had it.
    _top->removeWidget(chkMatchCase);
    _top->removeWidget(lblFindCount);
    _bottom->removeWidget(chkMatchCase);
    _bottom->removeWidget(lblFindCount);
    if (oneRow) {
        // The query and the two find buttons hold places 0 to 2, so 3 and 4 come just before the
        // close button, which stays last.
        _top->insertWidget(3, chkMatchCase);
        _top->insertWidget(4, lblFindCount, 1);
    } else {
        _bottom->addWidget(chkMatchCase);
        _bottom->addWidget(lblFindCount, 1);
    }
    updateGeometry();
}

int FindBar::oneRowWidth() const
{
    // With the words on the buttons.
    const QFontMetrics metrics(btnFindPrevious->font());
    // Measured from the words even while the buttons show arrows. Otherwise the two-row form would
    // report a smaller need than the one-row form, and a width between the two would flip the bar
    // back and forth.
    const int words = std::max(minimumWidthOf(btnFindPrevious), metrics.horizontalAdvance(QStringLiteral("Previous")) + 8)
                      + std::max(minimumWidthOf(btnFindNext), metrics.horizontalAdvance(QStringLiteral("Next")) + 8);
    const QMargins m = layout()->contentsMargins();
    // Six widgets in one row have five gaps between them. The count adds no width of its own, as
    // an ElidedLabel has a minimum hint of 0.
    return m.left() + m.right() + 5 * _top->spacing() + minimumWidthOf(edtFind) + words
           + minimumWidthOf(chkMatchCase) + minimumWidthOf(lblFindCount) + minimumWidthOf(btnFindClose);
}

QSize FindBar::minimumSizeHint() const
{
    const QMargins m = layout()->contentsMargins();
    const QFontMetrics metrics(btnFindPrevious->font());
    const int arrow = metrics.horizontalAdvance(QChar(0x25b2)) + 8;
    // The narrow form keeps four widgets in the top row, hence three gaps: 18 pixels at a spacing
    // of 6. The wider of the two rows decides the minimum.
    const int top = minimumWidthOf(edtFind) + 2 * arrow + minimumWidthOf(btnFindClose) + 3 * _top->spacing();
    const int bottom = minimumWidthOf(chkMatchCase) + minimumWidthOf(lblFindCount) + _bottom->spacing();
    return QSize(m.left() + m.right() + std::max(top, bottom), QWidget::minimumSizeHint().height());
}

void FindBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrange(event->size().width() >= oneRowWidth());
}

// When the bar is open already, this only returns the focus to the query and selects it; the
// origin and the matches stay as they are.
void FindBar::open()
{
    if (!_open) {
        _open = true;
        const TextPosition anchor = _view->anchorPosition(), cursor = _view->cursorPosition();
        // Only a selection within one line, of at most 200 positions, becomes the query. With a
        // longer one the previous query stays in the field.
        if (_view->hasSelection() && anchor.line == cursor.line
            && std::abs(anchor.offset - cursor.offset) <= 200) {
            // The bar counts as open by now, so textChanged would run restart() before the origin
            // and the highlighter are set. The call below does it once, after both.
            const QSignalBlocker blocker(edtFind);
            edtFind->setText(_view->selectedText());
        }
        // Where the user is: the selection, or else the top of the view.
        _origin = _view->hasSelection() ? std::min(anchor, cursor)
                                        : TextPosition{_view->firstVisibleLine(), 0};
        // The lambda reads _search each time it is called, so a new query needs only a repaint,
        // not a new highlighter.
        _view->setHighlighter([this](int first, int last) {
            std::vector<OutputView::Range> ranges;
            for (const SearchMatch &m : _search.matchesIn(first, last)) {
                // The current match is left out because select() shows it as the view's selection.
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
    // The highlighter set in open() captures this bar, so it is taken away together with the query
    // it draws.
    _view->setHighlighter(nullptr);
    hide();
    _view->setFocus(Qt::OtherFocusReason);
    emit openChanged(false);
}

void FindBar::setHexView(bool hexView)
{
    if (hexView == _hexView)
        return;
    // Kept while the bar is closed too; the restart() in open() puts it into the query.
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
    // Worked out before _current is cleared. Only a selection that is still exactly the current
    // match is collapsed below; one the user made is left alone.
    const bool hadMatchSelected = _current && _view->hasSelection()
                                  && _view->anchorPosition() == _current->from
                                  && _view->cursorPosition() == _current->to;
    _current.reset();
    _currentIndex.reset();
    if (hadMatchSelected)
        _view->setSelection(_origin, _origin);
    _seek.reset();
    // select() moves the origin to the start of each match, so typing one more letter searches
    // again from the match on screen and not from the end of it.
    if (_search.isActive())
        _seek = _search.startSeek(_origin, false, true);
    _view->viewport()->update();
    // Started before work(), which stops the timer when this first slice already finishes
    // everything. In the other order the timer would be left running with nothing to do.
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
    // Compared with the view, because _current stays set when the user clicks or selects
    // elsewhere, and the search must then start from the new place.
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
    // One deadline covers both the seek and the count, so a slice does not take the time twice.
    const QDeadlineTimer deadline(SLICE_MS);
    if (_seek) {
        // An unfinished seek keeps its state in _seek and the timer keeps running, so the next
        // slice goes on from there. Counting waits until the seek is done.
        if (!_search.seekUntil(*_seek, deadline))
            return;
        const std::optional<SearchMatch> found = _seek->found;
        // A match found round the end of the text says so.
        _wrapNote = !found || !_seek->wrapped ? QString()
                    : _seek->backward         ? QStringLiteral(", from the end")
                                              : QStringLiteral(", from the top");
        // Cleared before select(), whose signal may lead a receiver to start another seek;
        // clearing afterwards would throw that one away. The match was copied out above for the
        // same reason.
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
    // Selected as it is highlighted: bytes over several lines copy as their pairs alone. A
    // match in a dump is selected as the rows' text, which is what copying a dump gives.
    if (_view->store().isDumpRow(match.from.line))
        _view->setSelection(match.from, match.to);
    else
        _view->setSelection(match.from, match.to, _search.bandsOf(match));
    emit matchSelected();
}

void FindBar::onLinesChanged(int line)
{
    if (!_open)
        return;
    _search.linesChanged(line);
    // Changed lines can alter how many matches come before the current one, so its place is looked
    // up again.
    _currentIndex.reset();
    // A running timer will take in the change by itself. A stopped one is only started here,
    // without a direct work(), so that changes arriving together are counted in one go.
    if (_search.isActive() && !_slices.isActive()) {
        _slices.start();
        updateCount();
    }
}

QString FindBar::countText() const { return lblFindCount->fullText(); }

void FindBar::updateCount()
{
    QString text;
    if (_search.isActive()) {
        const qint64 total = _search.total();
        // The place of the current match, once the lines before it are counted.
        if (_current && !_currentIndex)
            _currentIndex = _search.indexOf(*_current);
        // Indexes count from 0 and places from 1: index 4 becomes place 5, as in "5 of 12". An
        // unknown index gives -1 + 1 = 0, which the cases below treat as having no place.
        const qint64 place = _current ? _currentIndex.value_or(-1) + 1 : 0;
        if (!_search.isCounted())
            text = place > 0 ? QStringLiteral("%1 of %2…").arg(place).arg(total)
                             : QStringLiteral("%1…").arg(total);
        else if (total == 0)
            text = QStringLiteral("No matches");
        else if (place > 0)
            text = QStringLiteral("%1 of %2").arg(place).arg(total) + _wrapNote;
        else
            text = total == 1 ? QStringLiteral("1 match") : QStringLiteral("%1 matches").arg(total);
    }
    lblFindCount->setText(text);
}

bool FindBar::eventFilter(QObject *watched, QEvent *event)
{
    // Enter finds from the query and the letter case (where Alt+C leaves the focus); Esc
    // closes the bar from any of its controls.
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((watched == edtFind || watched == chkMatchCase)
            && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            // Shift makes the search go backward. Returning true keeps the key from the control
            // itself.
            seek(key->modifiers() & Qt::ShiftModifier);
            return true;
        }
        // Esc with a modifier held is passed on and does not close the bar.
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            dismiss();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
