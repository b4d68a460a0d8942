#include "widgets/outputview.h"

#include <algorithm>
#include <climits>
#include <cmath>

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
#include <QTextCodec>

namespace {

constexpr int MARGIN = 4;   // QTextEdit's document margin

const char HEX_UPPER[] = "0123456789ABCDEF";
const char HEX_LOWER[] = "0123456789abcdef";

// The value of a hexadecimal digit, noting the case of a letter; -1 for anything else.
int hexValue(ushort c, bool &upper, bool &lower)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F') {
        upper = true;
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        lower = true;
        return c - 'a' + 10;
    }
    return -1;
}

bool isDigitAt(QStringView s, int i) { return s[i] >= QLatin1Char('0') && s[i] <= QLatin1Char('9'); }

// "hh:mm:ss.zzz:" at the start of `s`.
bool startsWithStamp(QStringView s)
{
    if (s.size() < 13)
        return false;
    for (int i : {0, 1, 3, 4, 6, 7, 9, 10, 11})
        if (!isDigitAt(s, i))
            return false;
    return s[2] == QLatin1Char(':') && s[5] == QLatin1Char(':') && s[8] == QLatin1Char('.')
           && s[12] == QLatin1Char(':');
}

// The characters at which QTextCursor::insertText begins a new block.
bool isBreak(QChar c)
{
    const ushort u = c.unicode();
    return u == '\n' || u == '\r' || u == 0x2029 || u == 0xfdd0 || u == 0xfdd1;
}

// `text` cut into lines the way QTextEdit cuts inserted text into blocks: CR LF is one
// break. There is always at least one part.
QVector<QStringView> splitLines(QStringView text)
{
    QVector<QStringView> parts;
    int start = 0;
    for (int i = 0; i < text.size(); ++i) {
        if (!isBreak(text[i]))
            continue;
        parts.append(text.mid(start, i - start));
        if (text[i] == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    parts.append(text.mid(start));
    return parts;
}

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
    _lines.push_back(Line());
    _rowEnds.push_back(1);
    updateMetrics();
}

// ---- storage

OutputView::Line OutputView::makeLine(QStringView text, QRgb color)
{
    Line line;
    line.color = color;
    QStringView body = text;
    if (startsWithStamp(text))
        body = text.mid(STAMP_SIZE);
    // A line of hexadecimal pairs of one letter case keeps only its bytes.
    if (!body.isEmpty() && body.size() % 3 == 0) {
        QByteArray bytes(body.size() / 3, Qt::Uninitialized);
        char *out = bytes.data();
        bool upper = false, lower = false, ok = true;
        const QChar *c = body.data();
        for (int i = 0; i < body.size(); i += 3) {
            const int high = hexValue(c[i].unicode(), upper, lower);
            const int low = hexValue(c[i + 1].unicode(), upper, lower);
            if (high < 0 || low < 0 || c[i + 2].unicode() != ' ') {
                ok = false;
                break;
            }
            *out++ = char(high << 4 | low);
        }
        if (ok && !(upper && lower)) {
            line.kind = lower ? HexLower : HexUpper;
            line.data = bytes;
            line.stampSize = std::uint8_t(text.size() - body.size());
            for (int i = 0; i < line.stampSize; ++i)
                line.stamp[i] = char(text[i].unicode());
            return line;
        }
    }
    bool latin1 = true;
    for (const QChar c : text)
        if (c.unicode() > 0xff) {
            latin1 = false;
            break;
        }
    if (latin1) {
        line.kind = Latin1;
        line.data = text.toLatin1();
    } else {
        line.kind = Utf16;
        line.data = QByteArray(reinterpret_cast<const char *>(text.utf16()), int(text.size()) * 2);
    }
    return line;
}

int OutputView::lineLength(const Line &line) const
{
    switch (line.kind) {
    case Latin1:
        return line.data.size();
    case Utf16:
        return line.data.size() / 2;
    default:
        return line.stampSize + 3 * line.data.size();
    }
}

QString OutputView::textOf(const Line &line, int from, int count) const
{
    const int length = lineLength(line);
    from = std::clamp(from, 0, length);
    count = std::clamp(count, 0, length - from);
    switch (line.kind) {
    case Latin1:
        return QString::fromLatin1(line.data.constData() + from, count);
    case Utf16:
        return QString(reinterpret_cast<const QChar *>(line.data.constData()) + from, count);
    default:
        break;
    }
    QString text(count, Qt::Uninitialized);
    QChar *out = text.data();
    const char *hex = line.kind == HexUpper ? HEX_UPPER : HEX_LOWER;
    for (int i = from; i < from + count; ++i) {
        if (i < line.stampSize) {
            *out++ = QLatin1Char(line.stamp[i]);
            continue;
        }
        const int k = i - line.stampSize;
        const auto byte = uchar(line.data[k / 3]);
        switch (k % 3) {
        case 0:
            *out++ = QLatin1Char(hex[byte >> 4]);
            break;
        case 1:
            *out++ = QLatin1Char(hex[byte & 15]);
            break;
        default:
            *out++ = QLatin1Char(' ');
        }
    }
    return text;
}

QString OutputView::lineText(int line) const
{
    const Line &l = _lines[size_t(line)];
    return textOf(l, 0, lineLength(l));
}

QColor OutputView::lineColor(int line) const { return QColor::fromRgba(_lines[size_t(line)].color); }

OutputView::Position OutputView::endPosition() const
{
    return {lineCount() - 1, lineLength(_lines.back())};
}

void OutputView::append(const QString &text, const QColor &color)
{
    const QVector<QStringView> parts = splitLines(text);
    const QRgb rgb = color.rgba();
    if (!parts.first().isEmpty()) {
        // Text that continues the last line: the line is stored anew.
        Line &last = _lines.back();
        last = makeLine(QString(lineText(lineCount() - 1) + parts.first().toString()), last.color);
        relayoutFrom(lineCount() - 1);
    }
    for (int i = 1; i < parts.size(); ++i) {
        _lines.push_back(makeLine(parts[i], rgb));
        _rowEnds.push_back(totalRows() + rowsOf(_lines.back()));
    }
    _cursor = _anchor = endPosition();
    _preferredX = -1;
    updateScrollBar();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    restartBlink();
    viewport()->update();
}

void OutputView::clear()
{
    _lines.clear();
    _rowEnds.clear();
    _lines.push_back(Line());
    _rowEnds.push_back(1);
    _cursor = _anchor = Position();
    _preferredX = -1;
    updateScrollBar();
    viewport()->update();
}

QString OutputView::toPlainText() const
{
    QString text = textBetween({0, 0}, endPosition());
    for (QChar &c : text) {
        if (c.unicode() == 0xa0)
            c = QLatin1Char(' ');
        else if (c.unicode() == 0x2028)
            c = QLatin1Char('\n');
    }
    return text;
}

QString OutputView::text() const { return textBetween({0, 0}, endPosition()); }

bool OutputView::writeUtf8(QIODevice *device) const
{
    constexpr int PIECE = 1 << 20;
    QByteArray buffer;
    buffer.reserve(PIECE + 4096);
    auto flush = [&] {
        const bool ok = device->write(buffer) == buffer.size();
        buffer.clear();
        return ok;
    };
    for (size_t i = 0; i < _lines.size(); ++i) {
        const Line &line = _lines[i];
        if (i > 0)
            buffer.append('\n');
        if (line.kind == Latin1 || line.kind == Utf16) {
            // Piece by piece: a long line need not be held as text all at once.
            const int length = lineLength(line);
            for (int from = 0; from < length; from += PIECE) {
                int count = std::min(PIECE, length - from);
                // Keep a surrogate pair in one piece.
                if (line.kind == Utf16 && from + count < length
                    && QChar::isHighSurrogate(reinterpret_cast<const ushort *>(line.data.constData())[from + count - 1]))
                    ++count;
                buffer.append(textOf(line, from, count).toUtf8());
                if (buffer.size() >= PIECE && !flush())
                    return false;
                if (count > PIECE)
                    ++from;
            }
        } else {
            buffer.append(line.stamp, line.stampSize);
            const char *hex = line.kind == HexUpper ? HEX_UPPER : HEX_LOWER;
            for (const char byte : line.data) {
                const char pair[3] = {hex[uchar(byte) >> 4], hex[uchar(byte) & 15], ' '};
                buffer.append(pair, 3);
                if (buffer.size() >= PIECE && !flush())
                    return false;
            }
        }
        if (buffer.size() >= PIECE && !flush())
            return false;
    }
    return flush();
}

QString OutputView::textBetween(Position from, Position to) const
{
    if (to < from)
        std::swap(from, to);
    QString text;
    for (int i = from.line; i <= to.line; ++i) {
        const Line &line = _lines[size_t(i)];
        const int start = i == from.line ? from.offset : 0;
        const int end = i == to.line ? to.offset : lineLength(line);
        if (i > from.line)
            text += QLatin1Char('\n');
        text += textOf(line, start, end - start);
    }
    return text;
}

// Replaces the text between two positions with `text`; the lines concerned are stored
// anew in the colour of the first, and the cursor ends after the new text.
void OutputView::replace(Position from, Position to, const QString &text)
{
    if (to < from)
        std::swap(from, to);
    const Line &first = _lines[size_t(from.line)];
    const QRgb color = first.color;
    const QString tail = textOf(_lines[size_t(to.line)], to.offset, INT_MAX);
    const QString whole = textOf(first, 0, from.offset) + text + tail;
    const QVector<QStringView> parts = splitLines(whole);
    _lines.erase(_lines.begin() + from.line, _lines.begin() + to.line + 1);
    _rowEnds.erase(_rowEnds.begin() + from.line, _rowEnds.begin() + to.line + 1);
    for (int i = 0; i < parts.size(); ++i) {
        _lines.insert(_lines.begin() + from.line + i, makeLine(parts[i], color));
        _rowEnds.insert(_rowEnds.begin() + from.line + i, 0);
    }
    relayoutFrom(from.line);
    _cursor = _anchor = {from.line + int(parts.size()) - 1, int(parts.last().size() - tail.size())};
    _preferredX = -1;
    updateScrollBar();
    ensureCursorVisible();
    restartBlink();
    viewport()->update();
}

// ---- rows

int OutputView::firstRowChars(const Line &line) const
{
    if (line.kind == Latin1 || line.kind == Utf16)
        return _columns;
    // Pairs do not break; a row's last blank may hang past the edge, as in QTextEdit.
    return line.stampSize + 3 * std::max(1, (_columns + 1 - line.stampSize) / 3);
}

int OutputView::nextRowChars(const Line &line) const
{
    if (line.kind == Latin1 || line.kind == Utf16)
        return _columns;
    return 3 * std::max(1, (_columns + 1) / 3);
}

int OutputView::rowsOf(const Line &line) const
{
    const int length = lineLength(line), first = firstRowChars(line);
    if (length <= first)
        return 1;
    const int next = nextRowChars(line);
    return 1 + (length - first + next - 1) / next;
}

int OutputView::rowStart(const Line &line, int row) const
{
    return row == 0 ? 0 : firstRowChars(line) + (row - 1) * nextRowChars(line);
}

int OutputView::rowOfOffset(const Line &line, int offset) const
{
    const int first = firstRowChars(line);
    const int row = offset < first ? 0 : 1 + (offset - first) / nextRowChars(line);
    return std::min(row, rowsOf(line) - 1);
}

void OutputView::relayoutFrom(int line)
{
    qint64 rows = firstRowOfLine(line);
    for (size_t i = size_t(line); i < _lines.size(); ++i) {
        rows += rowsOf(_lines[i]);
        _rowEnds[i] = rows;
    }
}

void OutputView::updateMetrics()
{
    const QFontMetricsF metrics(font());
    _charWidth = std::max<qreal>(1, metrics.horizontalAdvance(QLatin1Char('0')));
    const QFontMetrics whole(font());
    _lineHeight = std::max(1, whole.lineSpacing());
    _ascent = whole.ascent();
    const int width = viewport()->width() - 2 * MARGIN;
    const int columns = std::max(1, int(width / _charWidth));
    if (columns != _columns) {
        // Keep the top line in view as the rows change.
        const qint64 top = verticalScrollBar()->value();
        const int topLine = int(std::upper_bound(_rowEnds.begin(), _rowEnds.end(), top) - _rowEnds.begin());
        const bool atEnd = verticalScrollBar()->value() == verticalScrollBar()->maximum();
        _columns = columns;
        relayoutFrom(0);
        updateScrollBar();
        verticalScrollBar()->setValue(atEnd ? verticalScrollBar()->maximum()
                                            : int(firstRowOfLine(std::min(topLine, lineCount() - 1))));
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
    bar->setRange(0, int(std::max<qint64>(0, totalRows() - page)));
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
    int line = int(std::upper_bound(_rowEnds.begin(), _rowEnds.end(), top) - _rowEnds.begin());
    for (int k = 0; k < rows && line < lineCount(); ++k) {
        const qint64 row = top + k;
        while (line < lineCount() && _rowEnds[size_t(line)] <= row)
            ++line;
        if (line >= lineCount())
            break;
        const Line &l = _lines[size_t(line)];
        const int inLine = int(row - firstRowOfLine(line));
        const int start = rowStart(l, inLine);
        const int count = inLine + 1 < rowsOf(l) ? rowStart(l, inLine + 1) - start : lineLength(l) - start;
        const QString text = textOf(l, start, count);
        const int y = MARGIN + k * _lineHeight;
        painter.setPen(QColor::fromRgba(l.color));
        drawRow(painter, y + _ascent, text);

        // The selected part of the row, drawn again over the highlight.
        if (hasSelection() && !(Position{line, start + count} < selFrom) && !(selTo < Position{line, start})) {
            const int a = selFrom.line < line ? 0 : std::max(0, selFrom.offset - start);
            const int b = selTo.line > line ? count : std::min(count, selTo.offset - start);
            qreal x0 = MARGIN + advance(text, a);
            qreal x1 = MARGIN + advance(text, b);
            // A selection that goes on past the line's end shows its line break.
            if (selTo.line > line && inLine + 1 == rowsOf(l))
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

qint64 OutputView::rowOfPosition(Position position) const
{
    return firstRowOfLine(position.line) + rowOfOffset(_lines[size_t(position.line)], position.offset);
}

QRect OutputView::cursorRect() const
{
    const Line &l = _lines[size_t(_cursor.line)];
    const int inLine = rowOfOffset(l, _cursor.offset);
    const int start = rowStart(l, inLine);
    const qreal x = MARGIN + advance(textOf(l, start, _cursor.offset - start), _cursor.offset - start);
    const qint64 y = MARGIN + (rowOfPosition(_cursor) - verticalScrollBar()->value()) * _lineHeight;
    return QRect(int(x), int(std::clamp<qint64>(y, -_lineHeight, INT_MAX / 2)), 1, _lineHeight);
}

OutputView::Position OutputView::positionAtRow(qint64 row, int x) const
{
    row = std::clamp<qint64>(row, 0, totalRows() - 1);
    const int line = int(std::upper_bound(_rowEnds.begin(), _rowEnds.end(), row) - _rowEnds.begin());
    const Line &l = _lines[size_t(line)];
    const int inLine = int(row - firstRowOfLine(line));
    const int start = rowStart(l, inLine);
    const bool lastRow = inLine + 1 == rowsOf(l);
    const int count = lastRow ? lineLength(l) - start : rowStart(l, inLine + 1) - start;
    const QString text = textOf(l, start, count);
    // The nearest boundary between characters; a row that wraps ends before its last one.
    int best = 0;
    qreal previous = 0;
    const int limit = lastRow ? count : std::max(0, count - 1);
    for (int i = 1; i <= limit; ++i) {
        const qreal next = advance(text, i);
        if ((previous + next) / 2 > x - MARGIN)
            break;
        best = i;
        previous = next;
    }
    return {line, start + best};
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
    auto clampPosition = [this](Position p) {
        p.line = std::clamp(p.line, 0, lineCount() - 1);
        p.offset = std::clamp(p.offset, 0, lineLength(_lines[size_t(p.line)]));
        return p;
    };
    _anchor = clampPosition(anchor);
    _cursor = clampPosition(cursor);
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
    const qint64 row = rowOfPosition(_cursor);
    QScrollBar *bar = verticalScrollBar();
    if (row < bar->value())
        bar->setValue(int(row));
    else if (row >= bar->value() + visibleRows())
        bar->setValue(int(row - visibleRows() + 1));
}

QString OutputView::selectedText() const { return textBetween(_anchor, _cursor); }

void OutputView::selectAll()
{
    _anchor = {0, 0};
    _cursor = endPosition();
    copySelectionToX11();
    viewport()->update();
}

void OutputView::copy()
{
    if (!hasSelection())
        return;
    QString text = selectedText();
    text.replace(QChar(0xa0), QLatin1Char(' '));
    QApplication::clipboard()->setText(text);
}

void OutputView::cut()
{
    if (_readOnly || !hasSelection())
        return;
    copy();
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

void OutputView::copySelectionToX11()
{
    QClipboard *clipboard = QApplication::clipboard();
    if (hasSelection() && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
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
    auto length = [this](int line) { return lineLength(_lines[size_t(line)]); };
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
        const Position p = positionAtRow(rowOfPosition(_cursor) + rows, keep);
        return p;
    };
    auto rowEdge = [&](bool atEnd) {
        const Line &l = _lines[size_t(_cursor.line)];
        const int row = rowOfOffset(l, _cursor.offset);
        if (!atEnd)
            return Position{_cursor.line, rowStart(l, row)};
        return Position{_cursor.line, row + 1 < rowsOf(l) ? rowStart(l, row + 1) - 1 : length(_cursor.line)};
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
            copySelectionToX11();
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
        copySelectionToX11();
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
    copySelectionToX11();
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
    a->setEnabled(editable && !QApplication::clipboard()->text().isEmpty());
    a = menu->addAction(tr("Delete"), this, [this] { replace(_anchor, _cursor, QString()); });
    a->setEnabled(editable && hasSelection());
    menu->addSeparator();
    a = menu->addAction(tr("Select All"), this, &OutputView::selectAll, QKeySequence::SelectAll);
    a->setEnabled(lineCount() > 1 || lineLength(_lines.front()) > 0);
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
