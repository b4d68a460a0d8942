#include "widgets/outputview.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include <exception>
#include <new>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QIODevice>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyleHints>

#include "widgets/balloontip.h"
#include "widgets/clipboardtextdata.h"

namespace {

constexpr int MARGIN = 4;   // QTextEdit's document margin

} // namespace

OutputView::OutputView(QWidget *parent) : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    horizontalScrollBar()->setRange(0, 0);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    updateMetrics();
}

// ---- the text

QString OutputView::lineText(int line) const { return _store.lineText(line); }

QColor OutputView::lineColor(int line) const { return QColor::fromRgba(_store.lineColor(line)); }

void OutputView::append(const QString &text, const QColor &color)
{
    const int changed = _store.append(text, color.rgba());
    _layout.updateFrom(changed);
    if (_held) {
        updateScrollBar();
        viewport()->update();
        emit linesChanged(changed);
        return;
    }
    _cursor = _anchor = endPosition();
    _preferredX = -1;
    updateScrollBar();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    restartBlink();
    viewport()->update();
    emit linesChanged(changed);
}

void OutputView::clear()
{
    _store.clear();
    ++_edits;
    _layout.updateFrom(0);
    _cursor = _anchor = Position();
    _preferredX = -1;
    _heldSince = 1;
    updateScrollBar();
    viewport()->update();
    emit linesChanged(0);
}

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

// Replaces the text between two positions with `text`; the lines concerned are stored
// anew in the colour of the first, and the cursor ends after the new text.
void OutputView::replace(Position from, Position to, const QString &text)
{
    _cursor = _anchor = _store.replace(from, to, text);
    ++_edits;
    _layout.updateFrom(std::min(from.line, to.line));
    _preferredX = -1;
    updateScrollBar();
    ensureCursorVisible();
    restartBlink();
    viewport()->update();
    emit linesChanged(std::min(from.line, to.line));
}

// ---- rows

void OutputView::updateMetrics()
{
    const QFontMetricsF metrics(font());
    _charWidth = std::max<qreal>(1, metrics.horizontalAdvance(QLatin1Char('0')));
    const QFontMetrics whole(font());
    _lineHeight = std::max(1, whole.lineSpacing());
    _ascent = whole.ascent();
    const int width = viewport()->width() - 2 * MARGIN;
    const int columns = std::max(1, int(width / _charWidth));
    if (columns != _layout.columns()) {
        // Keep the top line in view as the rows change.
        const int topLine = _layout.rowAt(qint64(verticalScrollBar()->value())).line;
        const bool atEnd = verticalScrollBar()->value() == verticalScrollBar()->maximum();
        _layout.setColumns(columns);
        updateScrollBar();
        verticalScrollBar()->setValue(atEnd ? verticalScrollBar()->maximum()
                                            : int(_layout.firstRow(topLine)));
    } else {
        updateScrollBar();
    }
    viewport()->update();
}

int OutputView::visibleRows() const
{
    return std::max(1, (viewport()->height() - MARGIN) / _lineHeight);
}

void OutputView::updateScrollBar()
{
    const int page = visibleRows();
    QScrollBar *bar = verticalScrollBar();
    bar->setSingleStep(1);
    bar->setPageStep(page);
    bar->setRange(0, int(std::max<qint64>(0, _layout.rowCount() - page)));
}

// ---- painting

// The width of the first `count` characters of a row, tabs going to the next stop.
qreal OutputView::advance(const QString &row, int count) const
{
    const QFontMetricsF metrics(font());
    qreal x = 0;
    int start = 0;
    for (int i = 0; i < count; ++i) {
        if (row[i] != QLatin1Char('\t'))
            continue;
        x += metrics.horizontalAdvance(row.mid(start, i - start));
        const qreal stop = _tabStop > 0 ? _tabStop : _charWidth * 8;
        x = (std::floor(x / stop) + 1) * stop;
        start = i + 1;
    }
    return x + metrics.horizontalAdvance(row.mid(start, count - start));
}

void OutputView::drawRow(QPainter &painter, qreal y, const QString &row) const
{
    if (!row.contains(QLatin1Char('\t'))) {
        painter.drawText(QPointF(MARGIN, y), row);
        return;
    }
    int start = 0;
    for (int i = 0; i <= row.size(); ++i) {
        if (i < row.size() && row[i] != QLatin1Char('\t'))
            continue;
        if (i > start)
            painter.drawText(QPointF(MARGIN + advance(row, start), y), row.mid(start, i - start));
        start = i + 1;
    }
}

void OutputView::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    painter.setFont(font());
    const QPalette &pal = palette();
    const qint64 top = verticalScrollBar()->value();
    const int rows = visibleRows() + 1;
    Position selFrom = std::min(_anchor, _cursor), selTo = std::max(_anchor, _cursor);
    if (_highlighter)
        paintHighlights(painter, top, rows);
    for (int k = 0; k < rows && top + k < _layout.rowCount(); ++k) {
        const RowLayout::Row r = _layout.rowAt(top + k);
        const int line = r.line, start = r.start, count = r.length;
        const QString text = _layout.rowText(r);
        const int y = MARGIN + k * _lineHeight;
        painter.setPen(QColor::fromRgba(_store.lineColor(line)));
        drawRow(painter, y + _ascent, text);

        // The selected part of the row, drawn again over the highlight.
        if (hasSelection() && !(Position{line, start + count} < selFrom) && !(selTo < Position{line, start})) {
            const int a = selFrom.line < line ? 0 : std::max(0, selFrom.offset - start);
            const int b = selTo.line > line ? count : std::min(count, selTo.offset - start);
            qreal x0 = MARGIN + advance(text, a);
            qreal x1 = MARGIN + advance(text, b);
            // A selection that goes on past the line's end shows its line break.
            if (selTo.line > line && r.last)
                x1 += _charWidth / 2;
            if (x1 > x0) {
                const QRectF band(x0, y, x1 - x0, _lineHeight);
                painter.fillRect(band, pal.brush(QPalette::Highlight));
                painter.save();
                painter.setClipRect(band);
                painter.setPen(pal.color(QPalette::HighlightedText));
                drawRow(painter, y + _ascent, text);
                painter.restore();
            }
        }
    }
    if (_cursorShown && hasFocus())
        painter.fillRect(cursorRect(), pal.color(QPalette::Text));
}

QRect OutputView::cursorRect() const
{
    const RowLayout::Row r = _layout.rowAt(_cursor.line, _cursor.offset);
    const int before = _cursor.offset - r.start;
    const qreal x = MARGIN + advance(_store.lineText(_cursor.line, r.start, before), before);
    const qint64 y = MARGIN + (_layout.rowOf(_cursor) - verticalScrollBar()->value()) * _lineHeight;
    return QRect(int(x), int(std::clamp<qint64>(y, -_lineHeight, INT_MAX / 2)), 1, _lineHeight);
}

OutputView::Position OutputView::positionAtRow(qint64 row, int x) const
{
    const RowLayout::Row r = _layout.rowAt(row);
    const QString text = _layout.rowText(r);
    // The nearest boundary between characters; a row that wraps ends before its last one.
    int best = 0;
    qreal previous = 0;
    const int limit = r.last ? r.length : std::max(0, r.length - 1);
    for (int i = 1; i <= limit; ++i) {
        const qreal next = advance(text, i);
        if ((previous + next) / 2 > x - MARGIN)
            break;
        best = i;
        previous = next;
    }
    return {r.line, r.start + best};
}

OutputView::Position OutputView::hitTest(const QPoint &point) const
{
    const qint64 row = verticalScrollBar()->value() + (point.y() - MARGIN) / _lineHeight
                       - (point.y() < MARGIN ? 1 : 0);
    return positionAtRow(row, point.x());
}

// ---- the cursor and the selection

void OutputView::setSelection(Position anchor, Position cursor)
{
    _anchor = _store.clamp(anchor);
    _cursor = _store.clamp(cursor);
    _preferredX = -1;
    ensureCursorVisible();
    restartBlink();
    viewport()->update();
}

void OutputView::moveCursor(Position to, bool keepAnchor)
{
    _cursor = to;
    if (!keepAnchor)
        _anchor = to;
    ensureCursorVisible();
    restartBlink();
    viewport()->update();
}

void OutputView::ensureCursorVisible()
{
    const qint64 row = _layout.rowOf(_cursor);
    QScrollBar *bar = verticalScrollBar();
    if (row < bar->value())
        bar->setValue(int(row));
    else if (row >= bar->value() + visibleRows())
        bar->setValue(int(row - visibleRows() + 1));
}

QString OutputView::selectedText() const { return _store.text(_anchor, _cursor); }

void OutputView::selectAll()
{
    _anchor = {0, 0};
    _cursor = endPosition();
    offerSelection();
    viewport()->update();
}

void OutputView::copy() { copySelection(); }

bool OutputView::copySelection()
{
    if (!hasSelection())
        return false;
    try {
        QString text = clipboardText(_anchor, _cursor);
        if (text.isNull())
            return false;
        text.replace(QChar(0xa0), QLatin1Char(' '));
        QPointer<OutputView> self(this);
        QApplication::clipboard()->setMimeData(new ClipboardTextData(
            [text] { return text; },
            [self](const QString &message) {
                if (self)
                    self->reportCopyFailure(message);
            }));
        return true;
    } catch (const std::bad_alloc &) {
        reportCopyFailure(QStringLiteral("There is not enough memory to copy the selection. "
                                         "Use Save Log to keep the output."));
    } catch (const std::exception &e) {
        reportCopyFailure(QString::fromLocal8Bit(e.what()));
    }
    return false;
}

void OutputView::cut()
{
    if (_readOnly || !hasSelection())
        return;
    // What could not be copied stays.
    if (copySelection())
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

// The text between two positions, or a null text, with a balloon, when it is more than
// the clipboard may take.
QString OutputView::clipboardText(Position from, Position to)
{
    const qint64 length = _store.textLength(from, to);
    if (length > _clipboardLimit) {
        reportCopyFailure(QStringLiteral("The selection holds %1 characters; the clipboard takes "
                                         "at most %2. Use Save Log to keep the output.")
                              .arg(length)
                              .arg(_clipboardLimit));
        return QString();
    }
    return _store.text(from, to);
}

void OutputView::reportCopyFailure(const QString &message)
{
    // Posted: a request for the selection is answered inside the window system's event
    // handling, no place to open a window.
    QMetaObject::invokeMethod(
        this,
        [this, message] {
            BalloonTip::showBalloon(QIcon(), QStringLiteral("Copy Failed"), message,
                                    mapToGlobal(QPoint(20, 20)), 5000);
        },
        Qt::QueuedConnection);
}

// Offers the selection without making its text: selecting everything in a pane of
// hundreds of megabytes stays instant, and the text is made, within the clipboard's
// limit, only when another program asks for it. Once the pane's text has been edited
// or cleared, the positions no longer hold what was selected, and nothing is given.
void OutputView::offerSelection()
{
    QClipboard *clipboard = QApplication::clipboard();
    if (!hasSelection() || (_selectionMode == QClipboard::Selection && !clipboard->supportsSelection()))
        return;
    QPointer<OutputView> self(this);
    const Position from = _anchor, to = _cursor;
    const quint64 edits = _edits;
    clipboard->setMimeData(new ClipboardTextData(
                               [self, from, to, edits] {
                                   return self && self->_edits == edits
                                              ? self->clipboardText(from, to)
                                              : QString();
                               },
                               [self](const QString &message) {
                                   if (self)
                                       self->reportCopyFailure(message);
                               }),
                           _selectionMode);
}

void OutputView::setReadOnly(bool readOnly)
{
    _readOnly = readOnly;
    viewport()->update();
}

void OutputView::setTabStopDistance(qreal distance)
{
    _tabStop = distance;
    viewport()->update();
}

namespace {
bool isWordChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }
} // namespace

OutputView::Position OutputView::wordStart(Position p) const
{
    const QString text = lineText(p.line);
    while (p.offset > 0 && !isWordChar(text[p.offset - 1]))
        --p.offset;
    while (p.offset > 0 && isWordChar(text[p.offset - 1]))
        --p.offset;
    return p;
}

OutputView::Position OutputView::wordEnd(Position p) const
{
    const QString text = lineText(p.line);
    while (p.offset < text.size() && !isWordChar(text[p.offset]))
        ++p.offset;
    while (p.offset < text.size() && isWordChar(text[p.offset]))
        ++p.offset;
    return p;
}

// ---- events

void OutputView::keyPressEvent(QKeyEvent *event)
{
    const Position end = endPosition();
    auto length = [this](int line) { return _store.lineLength(line); };
    auto left = [&](Position p) {
        if (p.offset > 0)
            return Position{p.line, p.offset - 1};
        return p.line > 0 ? Position{p.line - 1, length(p.line - 1)} : p;
    };
    auto right = [&](Position p) {
        if (p.offset < length(p.line))
            return Position{p.line, p.offset + 1};
        return p.line + 1 < lineCount() ? Position{p.line + 1, 0} : p;
    };
    auto vertical = [&](qint64 rows) {
        const QRect r = cursorRect();
        if (_preferredX < 0)
            _preferredX = r.x();
        const int keep = _preferredX;
        const Position p = positionAtRow(_layout.rowOf(_cursor) + rows, keep);
        return p;
    };
    auto rowEdge = [&](bool atEnd) {
        const RowLayout::Row r = _layout.rowAt(_cursor.line, _cursor.offset);
        if (!atEnd)
            return Position{_cursor.line, r.start};
        return Position{_cursor.line, r.last ? length(_cursor.line) : r.start + r.length - 1};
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
        switch (m.what) {
        case Left:
            to = !m.select && hasSelection() ? std::min(_anchor, _cursor) : left(_cursor);
            break;
        case Right:
            to = !m.select && hasSelection() ? std::max(_anchor, _cursor) : right(_cursor);
            break;
        case Up:
            to = vertical(-1);
            break;
        case Down:
            to = vertical(1);
            break;
        case PageUp:
            to = vertical(-visibleRows());
            break;
        case PageDown:
            to = vertical(visibleRows());
            break;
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
            to = _cursor.offset == 0 ? left(_cursor) : wordStart(_cursor);
            break;
        case WordRight:
            to = _cursor.offset == length(_cursor.line) ? right(_cursor) : wordEnd(_cursor);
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
    } else if (event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier)) {
        replace(hasSelection() ? _anchor : left(_cursor), _cursor, QString());
    } else if (event == QKeySequence::Delete) {
        replace(hasSelection() ? _anchor : right(_cursor), _cursor, QString());
    } else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        insertPlainText(QStringLiteral("\n"));
    } else {
        const QString text = event->text();
        const bool printable = !text.isEmpty() && (text.at(0).isPrint() || text.at(0) == QLatin1Char('\t'));
        if (!printable || (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
            QAbstractScrollArea::keyPressEvent(event);
            return;
        }
        insertPlainText(text);
    }
    event->accept();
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
    moveCursor(hitTest(event->pos()), event->modifiers() & Qt::ShiftModifier);
}

void OutputView::mouseMoveEvent(QMouseEvent *event)
{
    if (!_selecting || !(event->buttons() & Qt::LeftButton))
        return;
    _lastMouse = event->pos();
    const bool outside = event->pos().y() < 0 || event->pos().y() > viewport()->height();
    if (outside && !_autoScroll.isActive())
        _autoScroll.start(50, this);
    else if (!outside)
        _autoScroll.stop();
    moveCursor(hitTest(event->pos()), true);
}

void OutputView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && _selecting) {
        _selecting = false;
        _autoScroll.stop();
        offerSelection();
    }
}

void OutputView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const Position p = hitTest(event->pos());
    const QString text = lineText(p.line);
    Position from = p, to = p;
    while (from.offset > 0 && isWordChar(text[from.offset - 1]))
        --from.offset;
    while (to.offset < text.size() && isWordChar(text[to.offset]))
        ++to.offset;
    _anchor = from;
    moveCursor(to, true);
    offerSelection();
}

QMenu *OutputView::createStandardContextMenu()
{
    auto *menu = new QMenu(this);
    const bool editable = !_readOnly;
    QAction *a = menu->addAction(tr("Cu&t"), this, &OutputView::cut, QKeySequence::Cut);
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
    if (!_readOnly && !event->commitString().isEmpty())
        insertPlainText(event->commitString());
    event->accept();
}

QVariant OutputView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (query == Qt::ImCursorRectangle)
        return cursorRect().translated(viewport()->pos());
    return QAbstractScrollArea::inputMethodQuery(query);
}

void OutputView::restartBlink()
{
    _cursorShown = true;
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
        QScrollBar *bar = verticalScrollBar();
        bar->setValue(bar->value() + (_lastMouse.y() < 0 ? -1 : 1));
        moveCursor(hitTest(_lastMouse), true);
    } else {
        QAbstractScrollArea::timerEvent(event);
    }
}

void OutputView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateMetrics();
}

void OutputView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateMetrics();
}

void OutputView::scrollContentsBy(int, int) { viewport()->update(); }

// ---- find and hold

void OutputView::setHighlighter(Highlighter highlighter)
{
    _highlighter = std::move(highlighter);
    viewport()->update();
}

// Fills the highlighted parts of the rows on screen; the text is drawn over them.
void OutputView::paintHighlights(QPainter &painter, qint64 top, int rows) const
{
    const qint64 bottom = std::min(top + rows, _layout.rowCount()) - 1;
    if (bottom < top)
        return;
    const int firstLine = _layout.rowAt(top).line, lastLine = _layout.rowAt(bottom).line;
    const std::vector<Range> ranges = _highlighter(firstLine, lastLine);
    if (ranges.empty())
        return;
    const QColor colour(0xff, 0xe0, 0x66);
    for (qint64 row = top; row <= bottom; ++row) {
        const RowLayout::Row r = _layout.rowAt(row);
        const Position rowStart{r.line, r.start}, rowEnd{r.line, r.start + r.length};
        QString text;
        for (const Range &range : ranges) {
            if (!(range.first < rowEnd) || !(rowStart < range.second))
                continue;
            if (text.isNull())
                text = _layout.rowText(r);
            const int a = range.first < rowStart ? 0 : range.first.offset - r.start;
            const int b = rowEnd < range.second ? r.length : range.second.offset - r.start;
            const qreal x0 = MARGIN + advance(text, a), x1 = MARGIN + advance(text, b);
            const int y = MARGIN + int(row - top) * _lineHeight;
            painter.fillRect(QRectF(x0, y, x1 - x0, _lineHeight), colour);
        }
    }
}

void OutputView::setHeld(bool held)
{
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
