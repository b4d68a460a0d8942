#pragma once
// How the lines of a LineStore wrap into rows of the output pane, the way a QTextEdit
// wraps its blocks: where the Unicode line-breaking rules allow (after blanks, hyphens,
// slashes, ...), and anywhere inside a piece wider than a row; lines of hexadecimal pairs
// between pairs. Rows are measured by what is drawn: a line of hexadecimal pairs or of
// Latin-1 text by the advances of its characters (a sum, no shaping), tabs going to the
// next stop; any other line by the measure the view gives, which shapes it. A row's last
// blanks may hang past the edge, as in QTextEdit. Every line has at least one row.

#include <array>
#include <cstdlib>
#include <deque>
#include <functional>
#include <vector>

#include <QString>
#include <QVector>

#include "pane/linestore.h"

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

    // What rows are measured with, in pixels or any other unit.
    struct Metrics {
        double width = 80;    // what a row may hold
        double tabStop = 8;   // distance between tab stops
        std::array<double, 256> latin1;   // the advance of each Latin-1 character
        // Latin-1 characters whose advances add up to the row's width, and which break
        // only as blanks do; a line with any other goes to the view's measure.
        std::array<bool, 256> summed;
        Metrics()
        {
            latin1.fill(1);
            summed.fill(true);
        }
    };
    // Where the rows of a line begin, for lines that hold characters beyond Latin-1 or
    // ones that are not summed: the view shapes them as it draws them. A line that fits
    // in one row sets `natural` to its width, so that a later width need not shape it again.
    using Breaker = std::function<QVector<int>(const QString &text, double width, double *natural)>;

    explicit RowLayout(const LineStore &store, int columns = 80);

    // Every character one unit wide, tab stops every eight, `columns` units a row.
    void setColumns(int columns);
    // Lays every line out again with other metrics or another measure.
    void setMetrics(const Metrics &metrics, Breaker breaker = {});
    // Lays every line out again for another width, measuring again only the lines that
    // did not fit or may not fit now.
    void setWidth(double width);
    const Metrics &metrics() const { return _metrics; }
    // Follows the store after its lines from `line` on changed, were added or removed.
    void updateFrom(int line);
    // Follows the store after `removed` lines from `first` became `inserted` others; the
    // lines after them kept their text.
    void replaceLines(int first, int removed, int inserted);

    // How many characters' worth of measuring one layout pass may do (negative: no
    // limit). Lines past the limit get an estimated number of rows, which settle() and
    // refine() replace with the measured one; a line that fits its row is never estimated.
    void setBudget(qint64 budget) { _budget = budget; }
    bool hasEstimates() const { return _estimatedFrom < int(_lines.size()); }
    // Measures the estimated lines from `first` to `last`; true when a count changed.
    bool settle(int first, int last);
    // Measures estimated lines from the top, as far as the budget goes; true when a count
    // changed.
    bool refine();

    qint64 rowCount() const { return _rowEnds.empty() ? 0 : _rowEnds.back(); }
    qint64 firstRow(int line) const { return line == 0 ? 0 : _rowEnds[size_t(line) - 1]; }
    int rowsOf(int line) const { return std::abs(_lines[size_t(line)].rows); }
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
    // The row starts of a line, the first 0, when they are not found by arithmetic.
    const QVector<int> &startsOf(int line, double *natural = nullptr) const;
    const QVector<int> *cached(int line) const;
    QVector<int> measure(int line, double *natural = nullptr) const;
    // The rows of a line as drawn; `work` grows by what it cost.
    int countRows(int line, float *natural, qint64 *work) const;
    // The rows of a line found without measuring it, or 0.
    int knownRows(int line, float natural) const;
    int estimateRows(int line, float natural) const;
    // Lays the lines from `first` to `last` out within `budget` (all of them when it is
    // negative) and the row totals from `first` on; true when a count changed.
    bool layOutLines(int first, int last, qint64 budget);
    void sumRowsFrom(int line);
    // Measures the estimated lines from `first` to `last`, as far as `budget` goes
    // (negative: all of them); true when a count changed.
    bool measureEstimated(int first, int last, qint64 budget);
    bool summed(const char *bytes, int length) const;
    // The characters of a line held as Latin-1, or made so for a dump row into `made`;
    // null for a line of other text.
    const QByteArray *latin1Of(int line, QByteArray *made) const;
    // The width of a Latin-1 line to the end of its last word, and its tabs.
    double naturalWidth(const char *text, int length) const;
    // Wraps Latin-1 characters, text or hexadecimal `pairs`, adding the starts of the rows
    // after the first to `starts` when it is given; returns the number of rows.
    int wrapLatin1(const char *text, int length, bool pairs, QVector<int> *starts) const;
    QVector<int> wrapClusters(const QString &text) const;
    double tabStop() const;
    // Hexadecimal pairs whose first word fits a row: rows of whole pairs.
    bool hexByArithmetic(int line, int *first, int *next) const;
    Row makeRow(int line, int index) const;
    void applyWidth();

    const LineStore &_store;
    std::deque<qint64> _rowEnds;   // rows from the top to the end of each line
    struct LineRows {
        int rows = 1;          // negative: an estimate, not yet measured
        float natural = -1;    // the line's width unwrapped when it is known, else negative
    };
    std::deque<LineRows> _lines;
    qint64 _budget = -1;
    int _estimatedFrom = 0;   // no line above it is estimated
    Metrics _metrics;
    Breaker _breaker;
    int _hexCells = 80;   // whole hex digits or blanks a row holds
    double _widest = 1;        // the widest Latin-1 character
    double _widestAscii = 1;   // the widest printable ASCII character, all a dump row holds
    bool _asciiSummed = true;  // every printable ASCII character is summed

    // Dump rows of one shape (LineStore::dumpShape) wrap alike: the rows and width of
    // each shape measured at this width, a row count of 0 for one not measured yet.
    struct DumpShaped {
        int rows = 0;
        float natural = -1;
    };
    mutable std::vector<DumpShaped> _dumpShapes;

    // The row starts of the lines laid out last, so that painting a screen of long lines
    // measures each once.
    struct Cached {
        int line;
        QVector<int> starts;
    };
    mutable std::vector<Cached> _cache;
};
