#pragma once
// Measures and paints the output pane's rows. Everything is measured as a QTextEdit lays
// text out in the pane's font on the pane's screen. Rows of hexadecimal pairs and plain
// Latin-1 text in one colour are drawn unshaped, as a sum of character advances, which is
// cheap; other rows are shaped by a QTextLayout, so marks, joined scripts and a box for
// each control character show as in a QTextEdit.

#include <array>
#include <memory>
#include <utility>
#include <vector>

#include <QFont>
#include <QPointF>
#include <QString>
#include <QTextLayout>
#include <QTextOption>
#include <QVector>

#include "pane/linestore.h"
#include "pane/rowlayout.h"

class QPaintDevice;
class QPainter;
class QPalette;

class RowPainter {
public:
    // A row as it is drawn: a plain row is a sum of character advances; any other row is
    // shaped by a QTextLayout.
    struct ShapedRow {
        RowLayout::Row row;
        QString text;
        std::unique_ptr<QTextLayout> layout;   // null for a plain row
        bool rightToLeft = false;              // the line's direction
    };
    using Range = std::pair<TextPosition, TextPosition>;

    RowPainter(const LineStore &store, const RowLayout &layout) : _store(store), _layout(layout) {}

    // Measures `font` as drawn on `device` with tab stops `tabStop` apart (80 when not
    // positive). Gives the widths the rows are laid out by, all but the pane's width.
    RowLayout::Metrics measure(const QFont &font, QPaintDevice *device, qreal tabStop);
    // The tab stop distance that makes a QTextLayout of `font` on `device` (and a
    // QTextEdit drawing there) put its stops `stop` apart, as near as its 64ths of a pixel
    // allow, never farther: it scales the distance it is given when the device's
    // resolution is not the program's.
    static qreal layoutTabStop(qreal stop, const QFont &font, QPaintDevice *device);
    // Where a QTextEdit `width` wide begins the rows of a line after the first; of a line
    // that takes one row, `natural` is its width.
    QVector<int> lineBreaks(const QString &text, double width, double *natural) const;

    // The height a row takes: the font's line spacing, or for a line's last row (and a
    // line of one row) the whole height of a line, as a QTextEdit spaces them.
    int rowHeight(const RowLayout::Row &row) const { return row.last ? _lineHeight : _rowHeight; }
    int rowHeight(bool lastOfLine) const { return lastOfLine ? _lineHeight : _rowHeight; }

    ShapedRow shape(const RowLayout::Row &row) const;
    // Whether a line reads from right to left: whether its first letter that has a
    // direction has that one. Its rows are laid out so and lie at the right.
    bool isRightToLeft(int line) const;
    // Where the character at `offset` of a shaped row begins, from the row's left.
    qreal xAt(const ShapedRow &shaped, int offset) const;
    // The nearest boundary between whole characters; a row that wraps ends before its
    // last one, which belongs to the next row's start.
    int offsetAt(const ShapedRow &shaped, qreal x) const;

    // Fills the parts of `row` that lie in `ranges` in the find colour, the row's top left
    // at `origin`; the text is drawn over them.
    void paintBands(QPainter &painter, const RowLayout::Row &row, QPointF origin,
                    const std::vector<Range> &ranges) const;
    // Draws a row in its colours at `origin`, the parts of it in the `selection`'s ranges
    // (each from its first position to its second) as selected.
    void paintRow(QPainter &painter, const ShapedRow &shaped, QPointF origin,
                  const std::vector<Range> &selection, const QPalette &palette) const;

private:
    QTextOption textOption() const;
    static qreal firstTabStop(qreal distance, const QFont &font, QPaintDevice *device);

    const LineStore &_store;
    const RowLayout &_layout;
    QFont _font;
    QPaintDevice *_device = nullptr;
    qreal _layoutTabStop = 80;   // what the layouts are given
    qreal _charWidth = 8;
    int _lineHeight = 16;   // from a line's last row to the next line
    int _rowHeight = 16;    // from a row to the next one of the same line
    int _ascent = 12;
    QFont _plainFont;   // the font without shaping, for plain rows
    std::array<bool, 256> _plainLatin1{};   // drawn alike shaped or not, as wide as measured
};
