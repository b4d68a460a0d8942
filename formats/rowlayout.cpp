/*
 * Turns line lengths into rows by arithmetic and stores only the running total of rows at each
 * line's end. Those totals convert between row numbers and lines, while offsets within a line are
 * computed on request. After a change to the store, updateFrom() must run before rows are looked
 * up.
 */
#include "formats/rowlayout.h"

#include <algorithm>

RowLayout::RowLayout(const LineStore &store, int columns)
    : _store(store), _columns(std::max(1, columns))
{
    updateFrom(0);
}

void RowLayout::setColumns(int columns)
{
    _columns = std::max(1, columns);
    updateFrom(0);
}

void RowLayout::updateFrom(int line)
{
    // Totals before the first changed line stay valid, so the sum resumes from there; lines past
    // the old end have none yet.
    line = std::clamp(line, 0, int(_rowEnds.size()));
    _rowEnds.resize(size_t(_store.lineCount()));
    qint64 rows = firstRow(line);
    for (int i = line; i < _store.lineCount(); ++i) {
        rows += rowsOf(i);
        _rowEnds[size_t(i)] = rows;
    }
}

int RowLayout::firstRowChars(int line) const
{
    const int pairs = _store.pairsStart(line);
    if (pairs < 0)
        return _columns;
    // The added one is the last blank, which needs no cell: 80 columns with pairs from 10 give 71
    // / 3 = 23 pairs, so 79 characters.
    return pairs + 3 * std::max(1, (_columns + 1 - pairs) / 3);
}

int RowLayout::nextRowChars(int line) const
{
    if (_store.pairsStart(line) < 0)
        return _columns;
    return 3 * std::max(1, (_columns + 1) / 3);
}

int RowLayout::rowsOf(int line) const
{
    const int length = _store.lineLength(line), first = firstRowChars(line);
    if (length <= first)
        return 1;
    const int next = nextRowChars(line);
    return 1 + (length - first + next - 1) / next;
}

int RowLayout::rowStart(int line, int index) const
{
    return index == 0 ? 0 : firstRowChars(line) + (index - 1) * nextRowChars(line);
}

int RowLayout::rowOfOffset(int line, int offset) const
{
    const int first = firstRowChars(line);
    const int index = offset < first ? 0 : 1 + (offset - first) / nextRowChars(line);
    // Offset 80 of an 80-character line at 80 columns computes as row 1, which does not exist, and
    // is cut to row 0.
    return std::min(index, rowsOf(line) - 1);
}

RowLayout::Row RowLayout::makeRow(int line, int index) const
{
    Row row;
    row.line = line;
    row.index = index;
    row.start = rowStart(line, index);
    row.last = index + 1 >= rowsOf(line);
    row.length = (row.last ? _store.lineLength(line) : rowStart(line, index + 1)) - row.start;
    return row;
}

RowLayout::Row RowLayout::rowAt(qint64 row) const
{
    row = std::clamp<qint64>(row, 0, rowCount() - 1);
    const int line = int(std::upper_bound(_rowEnds.begin(), _rowEnds.end(), row) - _rowEnds.begin());
    return makeRow(line, int(row - firstRow(line)));
}

RowLayout::Row RowLayout::rowAt(int line, int offset) const
{
    return makeRow(line, rowOfOffset(line, offset));
}

QString RowLayout::rowText(const Row &row) const
{
    return _store.lineText(row.line, row.start, row.length);
}
