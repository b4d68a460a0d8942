#include "widgets/rowpainter.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <QAbstractTextDocumentLayout>
#include <QColor>
#include <QFontMetricsF>
#include <QPainter>
#include <QPalette>
#include <QTextBlock>
#include <QTextDocument>

namespace {

// The text as it is laid out and drawn: a NUL, which a QTextLayout gives neither a glyph
// nor a width, is drawn as the box of another control character. The stored text keeps it.
QString shownText(QString text)
{
    for (QChar &c : text)
        if (c.unicode() == 0)
            c = QChar(ushort(1));
    return text;
}

} // namespace

// Where a tab that begins at 0 ends in a QTextLayout of `font` on `device` given tab stops
// `distance` apart.
qreal RowPainter::firstTabStop(qreal distance, const QFont &font, QPaintDevice *device)
{
    QTextLayout tab(QStringLiteral("\t"), font, device);
    QTextOption option;
    option.setTabStopDistance(distance);
    tab.setTextOption(option);
    tab.beginLayout();
    const QTextLine line = tab.createLine();
    tab.endLayout();
    return line.cursorToX(1);
}

qreal RowPainter::layoutTabStop(qreal stop, const QFont &font, QPaintDevice *device)
{
    // The layout takes the distance in 64ths of a pixel, cut, and multiplies it by the
    // device's resolution over the program's, also in 64ths and rounded: `scale` is that
    // factor, read from the layout itself.
    const qint64 scale = qRound64(firstTabStop(1, font, device) * 64);
    const qint64 target = qRound64(stop * 64);
    if (scale <= 0 || target <= 0)
        return stop;
    auto applied = [scale](qint64 k) { return (k * scale + 32) >> 6; };
    // The largest distance that gives the stop or the nearest one below: a stop a shade
    // short of four blanks still gives every tab a blank's room, one a shade long does not.
    qint64 best = 1;
    for (qint64 k = std::max<qint64>(1, target * 64 / scale - 2); k <= target * 64 / scale + 2; ++k)
        if (applied(k) <= target)
            best = k;
    return qreal(best) / 64;
}

QTextOption RowPainter::textOption() const
{
    QTextOption option;
    option.setTabStopDistance(_layoutTabStop);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

QVector<int> RowPainter::lineBreaks(const QString &text, double width, double *natural) const
{
    QTextLayout layout(shownText(text), _font, _device);
    layout.setTextOption(textOption());
    layout.setCacheEnabled(false);
    QVector<int> starts;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        starts.append(line.textStart());
    }
    layout.endLayout();
    if (starts.size() == 1)
        *natural = layout.lineAt(0).naturalTextWidth();
    return starts;
}

RowLayout::Metrics RowPainter::measure(const QFont &font, QPaintDevice *device, qreal tabStop)
{
    _font = font;
    _device = device;
    _layoutTabStop = layoutTabStop(tabStop > 0 ? tabStop : 80, _font, _device);
    // How far apart a QTextEdit's own document puts the rows of a block that wraps, and
    // the blocks: a block's last row takes its whole height, the others only the font's
    // line spacing (less, where the font's leading is negative).
    QTextDocument document;
    document.setDefaultFont(_font);
    document.documentLayout()->setPaintDevice(_device);
    document.setDocumentMargin(0);
    document.setPlainText(QStringLiteral("0 0\n0"));
    document.setTextWidth(1);   // a row for each digit
    const QTextBlock first = document.firstBlock();
    const QTextLayout *wrapped = first.layout();
    const QTextLine documentLine = wrapped->lineAt(0);
    const qreal secondRow = wrapped->lineCount() > 1 ? wrapped->lineAt(1).y() : documentLine.height();
    const qreal nextBlock = first.next().layout()->position().y() - wrapped->position().y();
    _rowHeight = std::max(1, int(std::round(secondRow - documentLine.y())));
    _lineHeight = std::max(1, int(std::round(nextBlock - secondRow + documentLine.y())));
    _ascent = int(std::round(documentLine.ascent()));
    _plainFont = _font;
    _plainFont.setStyleStrategy(QFont::PreferNoShaping);

    RowLayout::Metrics metrics;
    // Each Latin-1 character as it advances between two others: a soft hyphen takes no
    // room there, a control character the width of its box.
    QString between = QStringLiteral("0 0");
    for (int c = 0; c < 256; ++c) {
        between[1] = QChar(ushort(c == 0 ? 1 : c));
        QTextLayout layout(between, _font, _device);
        layout.beginLayout();
        const QTextLine line = layout.createLine();
        layout.endLayout();
        metrics.latin1[size_t(c)] = line.cursorToX(2) - line.cursorToX(1);
    }
    _charWidth = std::max<qreal>(1, metrics.latin1[uchar('0')]);
    // Unshaped, control characters and the soft hyphen would vanish.
    const QFontMetricsF plain(_plainFont, _device);
    for (int c = 0; c < 256; ++c)
        _plainLatin1[size_t(c)] = (c >= 0x20 && c < 0x7f) || (c >= 0xa0 && c != 0xad);
    for (int c = 0; c < 256; ++c)
        _plainLatin1[size_t(c)] = _plainLatin1[size_t(c)]
                                  && std::abs(plain.horizontalAdvance(QChar(ushort(c))) - metrics.latin1[size_t(c)]) < 1e-3;
    // Control characters are drawn shaped (as boxes) but summed as measured between two
    // others: a line of received bytes is laid out without shaping it whole.
    // The tab stop as a QTextLayout places it.
    metrics.tabStop = firstTabStop(_layoutTabStop, _font, _device);
    return metrics;
}

RowPainter::ShapedRow RowPainter::shape(const RowLayout::Row &row) const
{
    ShapedRow shaped;
    shaped.row = row;
    shaped.text = _layout.rowText(row);
    const QVector<ColorRun> colors = _store.lineColors(row.line);
    bool plain = colors.size() == 1 && _store.isSimple(row.line);
    for (int i = 0; plain && i < shaped.text.size(); ++i) {
        const ushort c = shaped.text[i].unicode();
        plain = c < 256 && _plainLatin1[c];
    }
    if (plain)
        return shaped;
    shaped.layout = std::make_unique<QTextLayout>(shownText(shaped.text), _font, _device);
    QTextOption option = textOption();
    option.setWrapMode(QTextOption::NoWrap);
    // Each row in its line's direction, not one found in the row alone, and a
    // right-to-left one at the right: as a QTextEdit lays out the rows of a block.
    shaped.rightToLeft = isRightToLeft(row.line);
    option.setTextDirection(shaped.rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    option.setAlignment(shaped.rightToLeft ? Qt::AlignRight : Qt::AlignLeft);
    shaped.layout->setTextOption(option);
    if (colors.size() > 1) {
        QVector<QTextLayout::FormatRange> formats;
        for (int i = 0; i < colors.size(); ++i) {
            const int from = std::max(colors[i].start - row.start, 0);
            const int to = std::min(i + 1 < colors.size() ? colors[i + 1].start - row.start : row.length, row.length);
            if (to <= from)
                continue;
            QTextLayout::FormatRange range;
            range.start = from;
            range.length = to - from;
            range.format.setForeground(QColor::fromRgba(colors[i].color));
            formats.append(range);
        }
        shaped.layout->setFormats(formats);
    }
    shaped.layout->beginLayout();
    QTextLine line = shaped.layout->createLine();
    // As wide as the pane, so that a right-to-left line lies at the right as in QTextEdit.
    line.setLineWidth(_layout.metrics().width);
    line.setPosition(QPointF(0, _ascent - line.ascent()));
    shaped.layout->endLayout();
    return shaped;
}

bool RowPainter::isRightToLeft(int line) const
{
    // Latin-1 text and pairs hold no right-to-left letter.
    if (_store.isSimple(line))
        return false;
    // The direction of the first letter that has one, as a QTextEdit finds a block's.
    const int length = _store.lineLength(line);
    constexpr int PART = 256;
    for (int from = 0; from < length;) {
        const QString part = _store.lineText(line, from, PART);
        int end = int(part.size());
        // A pair split at the part's end is looked at whole with the next part.
        if (from + end < length && part.at(end - 1).isHighSurrogate())
            --end;
        for (int i = 0; i < end; ++i) {
            uint c = part.at(i).unicode();
            if (QChar::isHighSurrogate(c) && i + 1 < end && part.at(i + 1).isLowSurrogate()) {
                c = QChar::surrogateToUcs4(part.at(i), part.at(i + 1));
                ++i;
            }
            switch (QChar::direction(c)) {
            case QChar::DirL:
                return false;
            case QChar::DirR:
            case QChar::DirAL:
                return true;
            default:
                break;
            }
        }
        from += std::max(1, end);
    }
    return false;
}

// Offsets outside the row are clamped to its ends. The narrowing to uchar in the plain sum loses
// nothing, as shape lets no character above 255 into a plain row.
qreal RowPainter::xAt(const ShapedRow &shaped, int offset) const
{
    offset = std::clamp(offset, 0, int(shaped.text.size()));
    if (shaped.layout)
        return shaped.layout->lineAt(0).cursorToX(offset);
    const RowLayout::Metrics &metrics = _layout.metrics();
    qreal x = 0;
    for (int i = 0; i < offset; ++i)
        x += metrics.latin1[uchar(shaped.text[i].unicode())];
    return x;
}

int RowPainter::offsetAt(const ShapedRow &shaped, qreal x) const
{
    const RowLayout::Row &r = shaped.row;
    int best = 0;
    if (shaped.layout) {
        best = shaped.layout->lineAt(0).xToCursor(x, QTextLine::CursorBetweenCharacters);
    } else {
        const RowLayout::Metrics &metrics = _layout.metrics();
        qreal previous = 0;
        // A boundary is passed once x reaches the middle of the character before it. With two
        // characters 8 wide, x = 11 gives 1, since the second middle is 12, and x = 13 gives 2.
        for (int i = 1; i <= r.length; ++i) {
            const qreal next = previous + metrics.latin1[uchar(shaped.text[i - 1].unicode())];
            if ((previous + next) / 2 > x)
                break;
            best = i;
            previous = next;
        }
    }
    // The end of a wrapped row is the same position as the start of the next, so returning it
    // would put a click at the right edge one row too low.
    if (!r.last && best >= r.length)
        best = _store.previousCharacter({r.line, r.start + r.length}).offset - r.start;
    return std::max(0, best);
}

void RowPainter::paintBands(QPainter &painter, const RowLayout::Row &r, QPointF origin,
                            const std::vector<Range> &ranges) const
{
    const QColor colour(0xff, 0xe0, 0x66);
    const TextPosition rowStart{r.line, r.start}, rowEnd{r.line, r.start + r.length};
    std::optional<ShapedRow> shaped;   // made for the first range in the row
    for (const Range &range : ranges) {
        if (!(range.first < rowEnd) || !(rowStart < range.second))
            continue;
        if (!shaped)
            shaped.emplace(shape(r));
        const int a = range.first < rowStart ? 0 : range.first.offset - r.start;
        const int b = rowEnd < range.second ? r.length : range.second.offset - r.start;
        const qreal xa = origin.x() + xAt(*shaped, a), xb = origin.x() + xAt(*shaped, b);
        // A right-to-left run goes the other way.
        const qreal x0 = std::min(xa, xb), x1 = std::max(xa, xb);
        painter.fillRect(QRectF(x0, origin.y(), x1 - x0, rowHeight(r)), colour);
    }
}

void RowPainter::paintRow(QPainter &painter, const ShapedRow &shaped, QPointF origin,
                          const std::vector<Range> &selection, const QPalette &palette) const
{
    const int line = shaped.row.line, start = shaped.row.start, count = shaped.row.length;
    const qreal left = origin.x(), y = origin.y();
    const TextPosition rowStart{line, start}, rowEnd{line, start + count};

    // The selected parts of the row: offsets in it, and where they are drawn.
    struct Part {
        int a, b;
        qreal x0, x1;
    };
    std::vector<Part> parts;
    for (const Range &range : selection) {
        if (range.first == range.second || rowEnd < range.first || range.second < rowStart)
            continue;
        const int a = range.first.line < line ? 0 : std::max(0, range.first.offset - start);
        const int b = range.second.line > line ? count : std::min(count, range.second.offset - start);
        parts.push_back({a, b, left + xAt(shaped, a), left + xAt(shaped, b)});
        // A selection that goes on past the line's end shows its line break after the
        // text's end: at its right, at its left in a right-to-left row.
        if (range.second.line > line && shaped.row.last) {
            const qreal end = left + xAt(shaped, count);
            painter.fillRect(QRectF(shaped.rightToLeft ? end - _charWidth / 2 : end, y, _charWidth / 2,
                                    rowHeight(shaped.row)),
                             palette.brush(QPalette::Highlight));
        }
    }

    if (shaped.layout) {
        QVector<QTextLayout::FormatRange> selections;
        for (const Part &part : parts) {
            if (part.b <= part.a)
                continue;
            QTextLayout::FormatRange range;
            range.start = part.a;
            range.length = part.b - part.a;
            range.format.setBackground(palette.brush(QPalette::Highlight));
            range.format.setForeground(palette.brush(QPalette::HighlightedText));
            selections.append(range);
        }
        painter.setPen(QColor::fromRgba(_store.lineColor(line)));
        shaped.layout->draw(&painter, origin, selections);
        return;
    }
    painter.setFont(_plainFont);
    painter.setPen(QColor::fromRgba(_store.lineColor(line)));
    painter.drawText(QPointF(left, y + _ascent), shaped.text);
    for (const Part &part : parts) {
        if (part.x1 <= part.x0)
            continue;
        // Drawn again over the highlight.
        const QRectF band(part.x0, y, part.x1 - part.x0, rowHeight(shaped.row));
        painter.fillRect(band, palette.brush(QPalette::Highlight));
        painter.save();
        painter.setClipRect(band);
        painter.setPen(palette.color(QPalette::HighlightedText));
        painter.drawText(QPointF(left, y + _ascent), shaped.text);
        painter.restore();
    }
}
