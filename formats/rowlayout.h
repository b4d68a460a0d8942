#pragma once
// How the lines of a LineStore wrap into rows of a fixed number of character cells, the
// way the output pane shows them. Text wraps at the last cell; a line of hexadecimal pairs
// wraps between pairs only, and a row's last blank may hang past the edge, as in QTextEdit.
// Every line has at least one row.

#include <deque>

#include <QString>

#include "formats/linestore.h"

class RowLayout {
public:
    // One row: the line it belongs to, its index in that line, and the characters of the
    // line it shows.
    struct Row {
        int line = 0;
        int index = 0;
        int start = 0;
        int length = 0;
        bool last = true;   // the line's last row
    };

    explicit RowLayout(const LineStore &store, int columns = 80);

    int columns() const { return _columns; }
    // Lays every line out again at another width (at least one column).
    void setColumns(int columns);
    // Follows the store after its lines from `line` on changed, were added or removed.
    void updateFrom(int line);

    qint64 rowCount() const { return _rowEnds.empty() ? 0 : _rowEnds.back(); }
    qint64 firstRow(int line) const { return line == 0 ? 0 : _rowEnds[size_t(line) - 1]; }
    int rowsOf(int line) const;
    // Where row `index` of a line starts, as an offset in the line.
    int rowStart(int line, int index) const;
    // The row of a line that shows the character at `offset`; an offset at a wrap belongs
    // to the row that begins there, an offset past the end to the last row.
    int rowOfOffset(int line, int offset) const;
    qint64 rowOf(TextPosition position) const
    {
        return firstRow(position.line) + rowOfOffset(position.line, position.offset);
    }
    // The row at a row number counted from the top, cut to the rows that exist.
    Row rowAt(qint64 row) const;
    // The row of a line that holds `offset`.
    Row rowAt(int line, int offset) const;
    QString rowText(const Row &row) const;

private:
    int firstRowChars(int line) const;
    int nextRowChars(int line) const;
    Row makeRow(int line, int index) const;

    const LineStore &_store;
    std::deque<qint64> _rowEnds;   // rows from the top to the end of each line
    int _columns;
};
