/*
 * Shows and edits text that _store holds as lines, _layout breaks into rows and _rowPainter draws.
 * Text arrives through append(), appendReceived() or replace(); each path updates the layout and
 * emits linesChanged() with the first line changed. The vertical scroll bar counts rows, not
 * pixels: its value is the row at the top, from which painting, hit testing and the cursor's place
 * are worked out. Row counts may be estimates at first: settle() measures the rows about to be
 * shown and the _refine timer the others, and the scroll range is set again afterwards.
 */
#include "widgets/outputview.h"

#include <algorithm>
#include <climits>
#include <optional>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QIODevice>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>

#include "pane/wordmotion.h"

namespace {

constexpr int MARGIN = 4;   // QTextEdit's document margin
// How far a drag beyond the pane scrolls it a tick: a QTextEdit's single step.
constexpr int AUTO_SCROLL_STEP = 20;
// Characters measured in one layout pass (a few milliseconds of work); a pane that
// holds more is laid out the rest of the way while the event loop runs.
constexpr qint64 LAYOUT_BUDGET = 1'500'000;

} // namespace

OutputView::OutputView(QWidget *parent) : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    // Rows are wrapped to the viewport's width, so there is nothing to scroll to sideways.
    horizontalScrollBar()->setRange(0, 0);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Set before updateMetrics(), which runs the first layout pass.
    _layout.setBudget(LAYOUT_BUDGET);
    updateMetrics();
}

// ---- the text

QString OutputView::lineText(int line) const { return _store.lineText(line); }

QColor OutputView::lineColor(int line) const { return QColor::fromRgba(_store.lineColor(line)); }

void OutputView::append(const QString &text, const QColor &color)
{
    appended(_store.append(text, color.rgba()));
}

void OutputView::appendReceived(const QVector<ReceivedText> &received, const QColor &color)
{
    // The view follows once for them all: a burst of device lines is one append.
    int changed = _store.lineCount();
    for (const ReceivedText &r : received)
        changed = std::min(changed, _store.appendReceived(r, color.rgba()));
    appended(changed);
}

// Brings the view up to date after text was added, `changed` being the first line affected. While
// the view is held, the cursor and the selection stay and the bar is not sent to the end.
// Otherwise the cursor goes to the end, the selection is dropped and the last row is scrolled into
// view.
void OutputView::appended(int changed)
{
    ++_revision;
    _layout.updateFrom(changed);
    if (_held) {
        settleShownRows();
        updateScrollBar();
        viewport()->update();
        refineLater();
        emit linesChanged(changed);
        return;
    }
    _cursor = _anchor = endPosition();
    _selectionParts.clear();
    _preferredX = -1;
    // The last screenful is measured first because updateScrollBar() takes the page size from the
    // rows at the end.
    _layout.settle(lineCount() - rowsOnScreenAtMost() - 1, lineCount() - 1);
    updateScrollBar();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    refineLater();
    restartBlink();
    viewport()->update();
    emit linesChanged(changed);
}

void OutputView::clear()
{
    ++_revision;
    _store.clear();
    _clipboard.textMoved();
    // The recorded edits hold positions in the text that has just been removed.
    _history.clear();
    _layout.updateFrom(0);
    _cursor = _anchor = Position();
    _selectionParts.clear();
    _preferredX = -1;
    // The same mark setHeld() would set with one line stored, so that a view still held counts new
    // lines from the second line on.
    _heldSince = 1;
    updateScrollBar();
    viewport()->update();
    emit linesChanged(0);
}

// Gives the text with non-breaking spaces as plain spaces and line separators (U+2028) as
// newlines; text() leaves both as they are stored.
QString OutputView::toPlainText() const
{
    QString text = _store.text();
    for (QChar &c : text) {
        if (c.unicode() == 0xa0)
            c = QLatin1Char(' ');
        else if (c.unicode() == 0x2028)
            c = QLatin1Char('\n');
    }
    return text;
}

QString OutputView::text() const { return _store.text(); }

bool OutputView::writeUtf8(QIODevice *device) const { return _store.writeUtf8(device); }

// Replaces the text between two positions with `text`, as an edit that can be undone;
// the text takes the colour typing there takes, and the cursor ends after it.
void OutputView::replace(Position from, Position to, const QString &text, bool typing)
{
    // Callers pass the anchor and the cursor as they stand, and after a backward selection the
    // cursor comes first.
    if (to < from)
        std::swap(from, to);
    if (from == to && text.isEmpty())
        return;
    EditHistory::Edit edit;
    edit.at = from;
    // The removed piece has to be copied before the store changes, the inserted one after it, when
    // its end is known.
    edit.removed = _store.piece(from, to);
    const Position end = _store.replace(from, to, text);
    _layout.replaceLines(from.line, to.line - from.line + 1, end.line - from.line + 1);
    edit.inserted = _store.piece(from, end);
    // Text with a newline does not count as typing, nor a removal across lines as deleting.
    edit.typing = typing && !text.contains(QLatin1Char('\n'));
    edit.deleting = text.isEmpty() && from.line == to.line;
    _history.record(std::move(edit));
    _cursor = _anchor = end;
    textChanged(from.line);
}

// Puts `put` at `at` in place of the piece `remove` that an edit left there.
void OutputView::restore(Position at, const LineStore::Piece &remove, const LineStore::Piece &put)
{
    // The end of what goes is worked out from the piece itself, so the text at `at` must still be
    // what the edit left there. Nothing is recorded here: the step comes from the history.
    const Position removedEnd = remove.endFrom(at);
    _cursor = _anchor = _store.replace(at, removedEnd, put);
    _layout.replaceLines(at.line, removedEnd.line - at.line + 1, _cursor.line - at.line + 1);
    textChanged(at.line);
}

// The common end of an edit, an undo and a redo. The store, the layout and the cursor must already
// be in their new state, as the scroll range and the cursor's row are read from them. The view is
// first scrolled to the cursor, and then the rows shown at that place are measured.
void OutputView::textChanged(int fromLine)
{
    ++_revision;
    _clipboard.textMoved();
    _selectionParts.clear();
    emit cursorMovedByUser();
    _preferredX = -1;
    updateScrollBar();
    ensureCursorVisible();
    settleShownRows();
    refineLater();
    restartBlink();
    viewport()->update();
    emit linesChanged(fromLine);
}

void OutputView::undo()
{
    if (_readOnly)
        return;
    if (const std::optional<EditHistory::Restore> step = _history.undo())
        restore(step->at, step->remove, step->put);
}

void OutputView::redo()
{
    if (_readOnly)
        return;
    if (const std::optional<EditHistory::Restore> step = _history.redo())
        restore(step->at, step->remove, step->put);
}

// ---- rows

void OutputView::updateMetrics()
{
    // Everything is measured as a QTextEdit lays it out on this widget's screen.
    layOut(_rowPainter.measure(font(), viewport(), _tabStop));
}

void OutputView::layOut(RowLayout::Metrics metrics)
{
    // The text gets the viewport less a margin on either side, so 400 pixels leave 392. The lower
    // bound keeps the width positive in a pane that is still tiny.
    metrics.width = std::max(1, viewport()->width() - 2 * MARGIN);
    keepTopLine(false, [&] {
        _layout.setMetrics(metrics, [this](const QString &text, double width, double *natural) {
            return _rowPainter.lineBreaks(text, width, natural);
        });
    });
}

// Lays the rows out again by `change`, keeping the top line at the top (and the row of it
// there when `sameRow`), or the end in view; the rows shown are measured, not estimated.
void OutputView::keepTopLine(bool sameRow, const std::function<void()> &change)
{
    QScrollBar *bar = verticalScrollBar();
    // Read before change(), while the bar's value still refers to the old rows.
    const RowLayout::Row top = _layout.rowAt(qint64(bar->value()));
    // A text that fits the pane has a value and a maximum of 0, so it counts as being at the end.
    const bool atEnd = bar->value() == bar->maximum();
    change();
    bool settled = false;
    if (atEnd) {
        // Measuring can change the number of rows, so it comes before the range, and the range
        // before the value, which setValue() limits to the range.
        settled = _layout.settle(lineCount() - rowsOnScreenAtMost() - 1, lineCount() - 1);
        updateScrollBar();
        bar->setValue(bar->maximum());
    } else {
        settled = _layout.settle(top.line, top.line + rowsOnScreenAtMost() + 1);
        updateScrollBar();
        // After a new wrap the old row index means nothing, so the line's first row goes to the
        // top. With `sameRow` the index is kept as far as the line still has it: row 3 of a line
        // that now has 2 rows becomes min(3, 1) = 1.
        const int index = sameRow ? std::min(top.index, _layout.rowsOf(top.line) - 1) : 0;
        bar->setValue(int(_layout.firstRow(top.line) + index));
    }
    // With the same row at the top and the rows shown measured before, only a move of the
    // scroll bar (which repaints by itself) can change what is shown.
    if (!sameRow || settled)
        viewport()->update();
    refineLater();
}

// Rows of lines that one layout pass could not measure in its budget are estimated; they
// are measured where they are shown at once, and elsewhere a slice at a time.
void OutputView::settleShownRows()
{
    const int top = firstVisibleLine();
    if (_layout.hasEstimates() && _layout.settle(top, top + rowsOnScreenAtMost() + 1))
        updateScrollBar();
}

void OutputView::refineLater()
{
    // A timer of 0 ms fires once the waiting events have been handled, so input and painting get
    // their turn between slices. timerEvent() stops it when no estimates are left.
    if (_layout.hasEstimates() && !_refine.isActive())
        _refine.start(0, this);
}

int OutputView::rowHeightAt(qint64 row) const { return _rowPainter.rowHeight(_layout.rowAt(row)); }

int OutputView::rowsOnScreenAtMost() const
{
    // An upper bound, from the lower of the two row heights plus one for a row that is cut off. A
    // viewport of 400 pixels with rows of 15 and 18 gives 400 / 15 + 1 = 27.
    return viewport()->height() / std::max(1, std::min(_rowPainter.rowHeight(false), _rowPainter.rowHeight(true))) + 1;
}

// Counts the rows from `from` on, going down or up by `step`, that fit into `pixels`; with
// `cover`, the row that crosses the limit counts too. For 50 pixels and rows of 20 that is 2, or 3
// with `cover`. The result is at least 1, even when `from` lies outside the layout or the first
// row is too high, so that paging always moves.
int OutputView::rowsWithin(qint64 from, int pixels, int step, bool cover) const
{
    int rows = 0;
    for (qint64 row = from; row >= 0 && row < _layout.rowCount() && pixels > 0; row += step) {
        pixels -= rowHeightAt(row);
        if (pixels < 0 && !cover)
            break;
        ++rows;
    }
    return std::max(1, rows);
}

int OutputView::visibleRows() const
{
    return rowsWithin(verticalScrollBar()->value(), viewport()->height() - MARGIN, 1);
}

// Gives the distance in pixels between the tops of two rows, negative upwards, without walking the
// rows between them, which may be millions. With rows of 15 pixels, 18 where a line ends, four
// rows with two line ends among them take 4 * 15 + 2 * 3 = 66.
qint64 OutputView::rowOffset(qint64 from, qint64 to) const
{
    if (to < from)
        return -rowOffset(to, from);
    // A row past the last one counts as belonging to the line after the last, so that the end of
    // the last line is included.
    auto lineOf = [this](qint64 row) { return row >= _layout.rowCount() ? lineCount() : _layout.rowAt(row).line; };
    // Each line that ends on the way takes a line's height, every other row a row's.
    const qint64 lineEnds = lineOf(to) - lineOf(from);
    return (to - from) * _rowPainter.rowHeight(false)
           + lineEnds * (_rowPainter.rowHeight(true) - _rowPainter.rowHeight(false));
}

// Walks from the top row, as heights differ from row to row. A `y` above the margin leads to rows
// scrolled off the top, which is how a drag out of the pane finds its text. Below the text the
// result is the last row, above it row 0.
qint64 OutputView::rowAtY(int y) const
{
    qint64 row = verticalScrollBar()->value();
    int at = MARGIN;
    if (y >= at) {
        while (row + 1 < _layout.rowCount() && at + rowHeightAt(row) <= y) {
            at += rowHeightAt(row);
            ++row;
        }
    } else {
        while (row > 0 && at > y) {
            --row;
            at -= rowHeightAt(row);
        }
    }
    return row;
}

void OutputView::updateScrollBar()
{
    // The last row is whole on screen at the end.
    const int page = rowsWithin(_layout.rowCount() - 1, viewport()->height() - MARGIN, -1);
    QScrollBar *bar = verticalScrollBar();
    bar->setSingleStep(1);
    bar->setPageStep(page);
    // The maximum is the row at the top when the end is in view. With 100 rows, the last 20 of
    // which fit, the range is 0 to 80.
    bar->setRange(0, int(std::max<qint64>(0, _layout.rowCount() - page)));
}

// ---- painting

void OutputView::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    const QPalette &pal = palette();
    const qint64 top = verticalScrollBar()->value();
    const std::vector<Range> selection = selectionParts();
    if (_highlighter)
        paintHighlights(painter, top);
    int y = MARGIN;
    // Goes on to the lower edge of the viewport, so a row that is cut off there is painted too.
    for (qint64 row = top; row < _layout.rowCount() && y < viewport()->height(); ++row) {
        const RowLayout::Row r = _layout.rowAt(row);
        _rowPainter.paintRow(painter, _rowPainter.shape(r), QPointF(MARGIN, y), selection, pal);
        y += _rowPainter.rowHeight(r);
    }
    if (_cursorShown && hasFocus())
        painter.fillRect(cursorRect(), pal.color(QPalette::Text));
}

QRect OutputView::cursorRect() const
{
    const RowPainter::ShapedRow shaped = _rowPainter.shape(_layout.rowAt(_cursor.line, _cursor.offset));
    const qreal x = MARGIN + _rowPainter.xAt(shaped, _cursor.offset - shaped.row.start);
    const int height = _rowPainter.rowHeight(shaped.row);
    const qint64 y = MARGIN + rowOffset(verticalScrollBar()->value(), _layout.rowOf(_cursor));
    // The cursor may be far off screen, so `y` is limited before it is narrowed to int. At -height
    // the rectangle still lies wholly above the viewport.
    return QRect(int(x), int(std::clamp<qint64>(y, -height, INT_MAX / 2)), 1, height);
}

QVector<int> OutputView::rowStarts(int line) const
{
    QVector<int> starts;
    for (int i = 0; i < _layout.rowsOf(line); ++i)
        starts.append(_layout.rowStart(line, i));
    return starts;
}

QRectF OutputView::characterRect(Position p) const
{
    const RowPainter::ShapedRow shaped = _rowPainter.shape(_layout.rowAt(p.line, p.offset));
    const int at = p.offset - shaped.row.start;
    // Limited to the row's end, since the next character may stand on another row.
    const int next = std::min(_store.nextCharacter(p).offset - shaped.row.start, shaped.row.length);
    const qreal x = MARGIN + _rowPainter.xAt(shaped, at);
    const qreal y = MARGIN + qreal(rowOffset(verticalScrollBar()->value(), _layout.rowOf(p)));
    // At the end of a line the next position is offset 0 of the next line, which can be lower than
    // `at`. With `at` 12 and `next` 0, the maximum is 12 and the rectangle has no width.
    return QRectF(x, y, MARGIN + _rowPainter.xAt(shaped, std::max(next, at)) - x,
                  _rowPainter.rowHeight(shaped.row));
}

OutputView::Position OutputView::positionAtRow(qint64 row, int x) const
{
    const RowPainter::ShapedRow shaped = _rowPainter.shape(_layout.rowAt(row));
    return {shaped.row.line, shaped.row.start + _rowPainter.offsetAt(shaped, x - MARGIN)};
}

OutputView::Position OutputView::hitTest(const QPoint &point) const
{
    return positionAtRow(rowAtY(point.y()), point.x());
}

// ---- the cursor and the selection

void OutputView::setSelection(Position anchor, Position cursor, std::vector<Range> parts)
{
    // Positions are clamped because the caller's may lie outside the text. Unlike moveCursor(),
    // this emits no cursorMovedByUser().
    _anchor = _store.clamp(anchor);
    _cursor = _store.clamp(cursor);
    _selectionParts.clear();
    for (Range &part : parts)
        _selectionParts.emplace_back(_store.clamp(part.first), _store.clamp(part.second));
    _preferredX = -1;
    ensureCursorVisible();
    restartBlink();
    viewport()->update();
}

// Takes `to` as it is, so it has to be a position in the text. Callers that have set _anchor
// themselves pass `keepAnchor`; a drag passes false for `reveal`, since it does its own scrolling.
void OutputView::moveCursor(Position to, bool keepAnchor, bool reveal)
{
    _cursor = to;
    if (!keepAnchor)
        _anchor = to;
    _selectionParts.clear();
    if (reveal)
        ensureCursorVisible();
    restartBlink();
    viewport()->update();
    emit cursorMovedByUser();
}

void OutputView::ensureCursorVisible()
{
    // Whichever edge the cursor's row goes to, the rows around it are measured.
    if (_layout.settle(_cursor.line - rowsOnScreenAtMost() - 1, _cursor.line + rowsOnScreenAtMost() + 1))
        updateScrollBar();
    // Asked only after the measuring, which can change the number of rows above the cursor.
    const qint64 row = _layout.rowOf(_cursor);
    QScrollBar *bar = verticalScrollBar();
    // At the bottom: as many rows above it as fit whole.
    const qint64 topForBottom = row - rowsWithin(row, viewport()->height() - MARGIN, -1) + 1;
    // The view moves only if the row is out of sight, and then no farther than needed. For row 50
    // with 20 rows fitting, the top must be at least 50 - 20 + 1 = 31.
    if (row < bar->value())
        bar->setValue(int(row));
    else if (bar->value() < topForBottom)
        bar->setValue(int(topForBottom));
}

// Parts given to setSelection() stand in for the stretch between anchor and cursor when the
// selection is painted, copied or offered. Without parts there is a single range, put in order,
// which is empty when anchor and cursor are equal.
std::vector<OutputView::Range> OutputView::selectionParts() const
{
    if (!_selectionParts.empty())
        return _selectionParts;
    return {{std::min(_anchor, _cursor), std::max(_anchor, _cursor)}};
}

QString OutputView::selectedText() const
{
    QString text;
    for (const Range &part : selectionParts())
        text += _store.text(part.first, part.second);
    return text;
}

// Leaves the view where it is, although the cursor goes to the end of the text.
void OutputView::selectAll()
{
    _anchor = {0, 0};
    _cursor = endPosition();
    _selectionParts.clear();
    emit cursorMovedByUser();
    offerSelection();
    viewport()->update();
}

void OutputView::copy() { _clipboard.copy(selectionParts()); }

void OutputView::cut()
{
    if (_readOnly || !hasSelection())
        return;
    // What could not be copied stays; what is cut is all that goes, whatever its parts.
    if (_clipboard.copy(_anchor, _cursor))
        replace(_anchor, _cursor, QString());
}

void OutputView::paste()
{
    if (_readOnly)
        return;
    const QString text = QApplication::clipboard()->text();
    if (!text.isEmpty())
        insertPlainText(text);
}

void OutputView::insertPlainText(const QString &text) { replace(_anchor, _cursor, text); }

void OutputView::offerSelection() { _clipboard.offer(selectionParts()); }

void OutputView::setReadOnly(bool readOnly)
{
    _readOnly = readOnly;
    viewport()->update();
}

void OutputView::setTabStopDistance(qreal distance)
{
    // Tabs take part in where rows break, so a new distance means a new layout.
    _tabStop = distance;
    updateMetrics();
}

// ---- events

void OutputView::keyPressEvent(QKeyEvent *event)
{
    const Position end = endPosition();
    auto length = [this](int line) { return _store.lineLength(line); };
    // Moves by rows towards the x at which the first vertical move began, so that passing through
    // a short row does not lose the column. A negative _preferredX means that none is kept; other
    // moves and edits reset it.
    auto vertical = [&](qint64 rows) {
        const QRect r = cursorRect();
        if (_preferredX < 0)
            _preferredX = r.x();
        return positionAtRow(_layout.rowOf(_cursor) + rows, _preferredX);
    };
    auto rowEdge = [&](bool atEnd) {
        const RowLayout::Row r = _layout.rowAt(_cursor.line, _cursor.offset);
        if (!atEnd)
            return Position{_cursor.line, r.start};
        if (r.last)
            return Position{_cursor.line, length(_cursor.line)};
        // After the row's last character, which the next row's start is; before a blank
        // that ends the row, so that the cursor stays on it (as in a QTextEdit).
        const int rowEnd = r.start + r.length;
        const bool blank = r.length > 0 && _store.lineText(_cursor.line, rowEnd - 1, 1).at(0).isSpace();
        // In a wrapped row of four characters from offset 10 that ends in a blank, rowEnd is 14
        // and the cursor goes to 13; offset 14 would be shown at the start of the next row.
        return Position{_cursor.line, blank ? rowEnd - 1 : rowEnd};
    };

    struct Move {
        QKeySequence::StandardKey key;
        bool select;
        int what;
    };
    enum { Left, Right, Up, Down, Home, End, DocStart, DocEnd, PageUp, PageDown, WordLeft, WordRight };
    static const Move moves[] = {
        {QKeySequence::MoveToPreviousChar, false, Left},    {QKeySequence::SelectPreviousChar, true, Left},
        {QKeySequence::MoveToNextChar, false, Right},       {QKeySequence::SelectNextChar, true, Right},
        {QKeySequence::MoveToPreviousLine, false, Up},      {QKeySequence::SelectPreviousLine, true, Up},
        {QKeySequence::MoveToNextLine, false, Down},        {QKeySequence::SelectNextLine, true, Down},
        {QKeySequence::MoveToStartOfLine, false, Home},     {QKeySequence::SelectStartOfLine, true, Home},
        {QKeySequence::MoveToEndOfLine, false, End},        {QKeySequence::SelectEndOfLine, true, End},
        {QKeySequence::MoveToStartOfDocument, false, DocStart}, {QKeySequence::SelectStartOfDocument, true, DocStart},
        {QKeySequence::MoveToEndOfDocument, false, DocEnd}, {QKeySequence::SelectEndOfDocument, true, DocEnd},
        {QKeySequence::MoveToPreviousPage, false, PageUp},  {QKeySequence::SelectPreviousPage, true, PageUp},
        {QKeySequence::MoveToNextPage, false, PageDown},    {QKeySequence::SelectNextPage, true, PageDown},
        {QKeySequence::MoveToPreviousWord, false, WordLeft}, {QKeySequence::SelectPreviousWord, true, WordLeft},
        {QKeySequence::MoveToNextWord, false, WordRight},   {QKeySequence::SelectNextWord, true, WordRight},
    };
    for (const Move &m : moves) {
        if (!event->matches(m.key))
            continue;
        Position to = _cursor;
        const bool keepColumn = m.what == Up || m.what == Down || m.what == PageUp || m.what == PageDown;
        int what = m.what;
        // In a right-to-left line Left goes on in reading order and Right back, as in a
        // QTextEdit.
        if (_rowPainter.isRightToLeft(_cursor.line)) {
            // Indexed by the enum above, so both have to keep the same order. Only the character
            // and word moves change places.
            const int mirrored[] = {Right,    Left,   Up,     Down,     Home,      End,
                                    DocStart, DocEnd, PageUp, PageDown, WordRight, WordLeft};
            what = mirrored[what];
        }
        switch (what) {
        case Left:
            // Without selecting, an existing selection collapses to its edge instead of the cursor
            // moving by a character.
            to = !m.select && hasSelection() ? std::min(_anchor, _cursor) : _store.previousCharacter(_cursor);
            break;
        case Right:
            to = !m.select && hasSelection() ? std::max(_anchor, _cursor) : _store.nextCharacter(_cursor);
            break;
        case Up:
            to = vertical(-1);
            break;
        case Down:
            to = vertical(1);
            break;
        case PageUp:
        case PageDown: {
            // The view moves by the rows the viewport holds and the cursor by the rows it
            // takes to get at least as far, as in a QTextEdit.
            const int height = viewport()->height();
            const int sign = m.what == PageUp ? -1 : 1;
            const qint64 top = verticalScrollBar()->value();
            // With a viewport of 400 pixels and rows of 15, the cursor moves 27 rows, the last one
            // crossing the limit, and the view 26. Upwards the count starts at the row above, as
            // that is the first one passed.
            to = vertical(sign * rowsWithin(_layout.rowOf(_cursor) + (sign < 0 ? -1 : 0), height, sign, true));
            verticalScrollBar()->setValue(int(top + sign * rowsWithin(sign < 0 ? top - 1 : top, height, sign)));
            break;
        }
        case Home:
            to = rowEdge(false);
            break;
        case End:
            to = rowEdge(true);
            break;
        case DocStart:
            to = {0, 0};
            break;
        case DocEnd:
            to = end;
            break;
        case WordLeft:
            to = previousWord(_store, _cursor);
            break;
        case WordRight:
            to = nextWord(_store, _cursor);
            break;
        }
        if (!keepColumn)
            _preferredX = -1;
        moveCursor(to, m.select);
        if (m.select)
            offerSelection();
        event->accept();
        return;
    }

    // Reduced to these four so that other flags, such as the keypad's, do not spoil the
    // comparisons for equality below.
    const Qt::KeyboardModifiers modifiers =
        event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
    const bool redo = event == QKeySequence::Redo
                      || (event->key() == Qt::Key_Y && modifiers == Qt::ControlModifier)
                      || (event->key() == Qt::Key_Z && modifiers == (Qt::ControlModifier | Qt::ShiftModifier));
    // These four are looked at before the read-only test; cut() and paste() return by themselves
    // in a read-only pane. The branches after that test all change the text.
    if (event == QKeySequence::SelectAll) {
        selectAll();
    } else if (event == QKeySequence::Copy) {
        copy();
    } else if (event == QKeySequence::Cut) {
        cut();
    } else if (event == QKeySequence::Paste) {
        paste();
    } else if (_readOnly) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    } else if (event == QKeySequence::Undo) {
        undo();
    } else if (redo) {
        this->redo();
    } else if (event == QKeySequence::DeleteStartOfWord) {
        // A selection is what gets deleted if there is one, and otherwise the stretch from the
        // cursor to the word's edge. replace() puts the two ends in order and does nothing when
        // they are equal.
        replace(hasSelection() ? _anchor : previousWord(_store, _cursor), _cursor, QString());
    } else if (event == QKeySequence::DeleteEndOfWord) {
        replace(hasSelection() ? _anchor : nextWord(_store, _cursor), _cursor, QString());
    } else if (event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier)) {
        // One code point, as a QTextEdit deletes: a mark goes before its letter.
        replace(hasSelection() ? _anchor : _store.previousCodePoint(_cursor), _cursor, QString());
    } else if (event == QKeySequence::Delete) {
        replace(hasSelection() ? _anchor : _store.nextCharacter(_cursor), _cursor, QString());
    } else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        insertPlainText(QStringLiteral("\n"));
    } else {
        const QString text = event->text();
        // Keys such as Escape carry a control character as their text; they go to the base class
        // instead of into the pane.
        const bool printable = !text.isEmpty() && (text.at(0).isPrint() || text.at(0) == QLatin1Char('\t'));
        if (!printable || (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
            QAbstractScrollArea::keyPressEvent(event);
            return;
        }
        replace(_anchor, _cursor, text, true);
    }
    event->accept();
}

// An editable pane keeps Tab for itself, as an editable QTextEdit does.
bool OutputView::focusNextPrevChild(bool next)
{
    return _readOnly && QAbstractScrollArea::focusNextPrevChild(next);
}

void OutputView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    _selecting = true;
    _lastMouse = event->pos();
    _preferredX = -1;
    const Position p = hitTest(event->pos());
    // The double click started this timer and kept its point, so a press that is soon and near
    // enough is the third click. Once the timer is stopped, a further press is a plain one again.
    if (_tripleClick.isActive()
        && (event->pos() - _doubleClickPoint).manhattanLength() < QApplication::startDragDistance()) {
        // A third click selects the line with its line break.
        _tripleClick.stop();
        _unit = Unit::Line;
        _unitFrom = {p.line, 0};
        _unitTo = _store.nextCharacter({p.line, _store.lineLength(p.line)});
        _anchor = _unitFrom;
        moveCursor(_unitTo, true);
        return;
    }
    _unit = Unit::Character;
    moveCursor(p, event->modifiers() & Qt::ShiftModifier);
}

// After a double or triple click, the selection grows by whole words or lines: it keeps
// the unit first selected and reaches to the edge of the unit at `p` that lies nearer.
// The view moves only by the drag's own scrolling, not to show the cursor.
void OutputView::extendBySelectionUnit(Position p)
{
    if (_unit == Unit::Character) {
        moveCursor(p, true, false);
        return;
    }
    // Back inside the unit first selected, the selection shrinks to that unit.
    if (!(p < _unitFrom) && !(_unitTo < p)) {
        _anchor = _unitFrom;
        moveCursor(_unitTo, true, false);
        return;
    }
    Position from = p, to = p;
    if (_unit == Unit::Line) {
        from = {p.line, 0};
        to = _store.nextCharacter({p.line, _store.lineLength(p.line)});
    } else {
        from = wordStart(_store, p);
        to = wordEnd(_store, p);
    }
    // Going back, the anchor moves to the far end of the first unit, so that the unit stays
    // selected in either direction.
    const bool back = p < _unitFrom;
    _anchor = back ? _unitTo : _unitFrom;
    Position edge = back ? from : to;
    // In a word from 10 to 18, position 12 gives 10, as 2 is less than 6; position 14 is a tie and
    // gives 18. Lines skip this and are taken whole.
    if (_unit == Unit::Word && from != to)
        edge = p.offset - from.offset < to.offset - p.offset ? from : to;
    moveCursor(edge, true, false);
}

void OutputView::mouseMoveEvent(QMouseEvent *event)
{
    if (!_selecting || !(event->buttons() & Qt::LeftButton))
        return;
    _lastMouse = event->pos();
    const bool outside = event->pos().y() < 0 || event->pos().y() > viewport()->height();
    // Started only when the pointer leaves; after that each tick sets the next interval from the
    // pointer's latest distance.
    if (outside && !_autoScroll.isActive()) {
        _autoScrolled = 0;
        _autoScroll.start(autoScrollInterval(), this);
    } else if (!outside) {
        _autoScroll.stop();
    }
    extendBySelectionUnit(hitTest(event->pos()));
}

// A step a tick, the ticks closer the farther the pointer is above or below the pane, as
// QTextEdit paces them: 100 ms within 7 pixels of the edge, a hundredth of that at 70.
int OutputView::autoScrollInterval() const
{
    const int y = _lastMouse.y();
    const int distance = std::max(7, y < 0 ? -y : y - viewport()->height());
    // At 35 pixels this gives 4900 / 1225 = 4 ms. Beyond 70 the division yields 0, and the lower
    // bound of 1 applies.
    return std::max(1, 4900 / (distance * distance));
}

void OutputView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && _selecting) {
        _selecting = false;
        _autoScroll.stop();
        // Offered once, when the button is released, not at each step of the drag.
        offerSelection();
    }
}

void OutputView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    _selecting = true;
    const Position p = hitTest(event->pos());
    _unit = Unit::Word;
    _unitFrom = wordStart(_store, p);
    _unitTo = wordEnd(_store, p);
    // Qt reports a third click as an ordinary press, so the point and the timer are what
    // mousePressEvent() recognises it by.
    _doubleClickPoint = event->pos();
    _tripleClick.start(QApplication::doubleClickInterval(), this);
    _anchor = _unitFrom;
    moveCursor(_unitTo, true);
    offerSelection();
}

// The caller shows the menu and sees to its deletion. contextMenuEvent() uses popup(), which
// returns at once, and therefore has the menu delete itself on closing.
QMenu *OutputView::createStandardContextMenu()
{
    auto *menu = new QMenu(this);
    const bool editable = !_readOnly;
    QAction *a = menu->addAction(tr("&Undo"), this, &OutputView::undo, QKeySequence::Undo);
    a->setEnabled(editable && isUndoAvailable());
    a = menu->addAction(tr("&Redo"), this, &OutputView::redo, QKeySequence::Redo);
    a->setEnabled(editable && isRedoAvailable());
    menu->addSeparator();
    a = menu->addAction(tr("Cu&t"), this, &OutputView::cut, QKeySequence::Cut);
    a->setEnabled(editable && hasSelection());
    a = menu->addAction(tr("&Copy"), this, &OutputView::copy, QKeySequence::Copy);
    a->setEnabled(hasSelection());
    a = menu->addAction(tr("&Paste"), this, &OutputView::paste, QKeySequence::Paste);
    // Asks only whether there is text: making it could mean converting megabytes.
    const QMimeData *clipboardData = QApplication::clipboard()->mimeData();
    a->setEnabled(editable && clipboardData && clipboardData->hasText());
    a = menu->addAction(tr("Delete"), this, [this] { replace(_anchor, _cursor, QString()); });
    a->setEnabled(editable && hasSelection());
    menu->addSeparator();
    a = menu->addAction(tr("Select All"), this, &OutputView::selectAll, QKeySequence::SelectAll);
    a->setEnabled(lineCount() > 1 || _store.lineLength(0) > 0);
    return menu;
}

void OutputView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void OutputView::focusInEvent(QFocusEvent *event)
{
    restartBlink();
    QAbstractScrollArea::focusInEvent(event);
}

void OutputView::focusOutEvent(QFocusEvent *event)
{
    _blink.stop();
    _cursorShown = false;
    viewport()->update();
    QAbstractScrollArea::focusOutEvent(event);
}

void OutputView::inputMethodEvent(QInputMethodEvent *event)
{
    // Only committed text goes into the pane; text still being composed is not taken.
    if (!_readOnly && !event->commitString().isEmpty())
        insertPlainText(event->commitString());
    event->accept();
}

QVariant OutputView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // cursorRect() is in the viewport's coordinates, while the query is answered in the widget's.
    if (query == Qt::ImCursorRectangle)
        return cursorRect().translated(viewport()->pos());
    return QAbstractScrollArea::inputMethodQuery(query);
}

void OutputView::restartBlink()
{
    _cursorShown = true;
    // The flash time covers both phases, so 1000 ms gives a tick of 500. At 0 no timer is started
    // and the cursor stays shown.
    const int period = QApplication::cursorFlashTime() / 2;
    if (hasFocus() && period > 0)
        _blink.start(period, this);
}

void OutputView::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == _blink.timerId()) {
        _cursorShown = !_cursorShown;
        viewport()->update(cursorRect());
    } else if (event->timerId() == _autoScroll.timerId()) {
        // As far as a QTextEdit's step, in whole rows: what is left over goes with the
        // next tick.
        QScrollBar *bar = verticalScrollBar();
        const bool up = _lastMouse.y() < 0;
        // Each tick adds 20 pixels and spends them on whole rows. With rows of 15, the first tick
        // passes one row and leaves 5, the second passes one and leaves 10, and the third passes
        // two and leaves nothing.
        _autoScrolled += AUTO_SCROLL_STEP;
        int value = bar->value();
        for (;;) {
            // Going down, the row that leaves at the top is paid for; going up, the one that comes
            // in there.
            const qint64 passed = up ? value - 1 : value;
            if (passed < 0 || passed >= _layout.rowCount() || rowHeightAt(passed) > _autoScrolled)
                break;
            _autoScrolled -= rowHeightAt(passed);
            value += up ? -1 : 1;
        }
        bar->setValue(value);
        // The pointer may not have moved, but other text now lies under it, so the selection is
        // extended again.
        extendBySelectionUnit(hitTest(_lastMouse));
        _autoScroll.start(autoScrollInterval(), this);
    } else if (event->timerId() == _tripleClick.timerId()) {
        _tripleClick.stop();
    } else if (event->timerId() == _refine.timerId()) {
        // Measuring can change the number of rows above the top one; keeping that row in place
        // stops the text from jumping while it is read.
        keepTopLine(true, [this] { _layout.refine(); });
        if (!_layout.hasEstimates())
            _refine.stop();
    } else {
        QAbstractScrollArea::timerEvent(event);
    }
}

void OutputView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Rows are broken anew only if the width for text has changed. A new height affects just the
    // page and the range.
    if (viewport()->width() - 2 * MARGIN != _layout.metrics().width)
        keepTopLine(false, [this] { _layout.setWidth(std::max(1, viewport()->width() - 2 * MARGIN)); });
    else
        updateScrollBar();
}

void OutputView::showEvent(QShowEvent *event)
{
    QAbstractScrollArea::showEvent(event);
    // Shown, the pane draws on a screen of its own, whose resolution the metrics follow.
    if (!event->spontaneous())
        updateMetrics();
}

void OutputView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateMetrics();
}

void OutputView::scrollContentsBy(int, int)
{
    // Called when a bar's value changes. Rows coming into view are measured before they are
    // painted, and the whole viewport is repainted, as the value counts rows of different heights.
    settleShownRows();
    viewport()->update();
}

// ---- find and hold

void OutputView::setHighlighter(Highlighter highlighter)
{
    _highlighter = std::move(highlighter);
    viewport()->update();
}

// Fills the highlighted parts of the rows on screen; the text is drawn over them.
void OutputView::paintHighlights(QPainter &painter, qint64 top) const
{
    // visibleRows() counts whole rows, so this also takes in the next one, which may be cut off at
    // the lower edge. With row 5 at the top and 20 whole rows, the last is row 25.
    const qint64 bottom = std::min(top + visibleRows(), _layout.rowCount() - 1);
    if (bottom < top)
        return;
    const int firstLine = _layout.rowAt(top).line, lastLine = _layout.rowAt(bottom).line;
    const std::vector<Range> ranges = _highlighter(firstLine, lastLine);
    if (ranges.empty())
        return;
    int y = MARGIN;
    for (qint64 row = top; row <= bottom; ++row) {
        const RowLayout::Row r = _layout.rowAt(row);
        _rowPainter.paintBands(painter, r, QPointF(MARGIN, y), ranges);
        y += _rowPainter.rowHeight(r);
    }
}

void OutputView::setHeld(bool held)
{
    // Only the change to held sets the mark; a repeated call would otherwise start the count of
    // new lines afresh. Letting go does not scroll by itself, but the next text added takes the
    // view to the end.
    if (held && !_held)
        _heldSince = lineCount();
    _held = held;
}

int OutputView::firstVisibleLine() const { return _layout.rowAt(qint64(verticalScrollBar()->value())).line; }

int OutputView::newLinesBelow() const
{
    if (!_held)
        return 0;
    const int lastOnScreen = _layout.rowAt(qint64(verticalScrollBar()->value()) + visibleRows() - 1).line;
    return std::max(0, std::min(lineCount() - _heldSince, lineCount() - 1 - lastOnScreen));
}
