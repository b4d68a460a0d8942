#pragma once
// The output pane: a plain-text view that keeps hours of received data. Each line is
// stored compactly (a line of hexadecimal pairs as its bytes, other Latin-1 text one byte
// a character) and turned into text only when it is painted, copied or saved. Lines wrap
// at the width of the pane in whole character cells of its fixed-pitch font, every row
// is one line high, and only the rows on screen are painted, so the cost of an append
// does not depend on how much the pane already holds.
//
// Like a plain QTextEdit it can be typed into: text, line breaks, deletion, cut and
// paste; a line the user edits is stored as the text it has become.

#include <cstdint>
#include <deque>

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QByteArray>
#include <QColor>
#include <QString>

class QIODevice;
class QMenu;

class OutputView : public QAbstractScrollArea {
    Q_OBJECT
public:
    // A place in the text: a line and a character offset in it.
    struct Position {
        int line = 0;
        int offset = 0;
        bool operator==(const Position &o) const { return line == o.line && offset == o.offset; }
        bool operator!=(const Position &o) const { return !(*this == o); }
        bool operator<(const Position &o) const
        {
            return line < o.line || (line == o.line && offset < o.offset);
        }
    };

    explicit OutputView(QWidget *parent = nullptr);

    // Adds `text` at the end in `color`. Line feeds, carriage returns (alone or before a
    // line feed) and paragraph separators begin new lines, as they do when text is
    // inserted into a QTextEdit. Afterwards the cursor is at the end, nothing is
    // selected and the end is in view.
    void append(const QString &text, const QColor &color);
    void clear();

    // The whole text, lines joined by line feeds and no-break spaces as blanks, as
    // QTextEdit gives it.
    QString toPlainText() const;
    // The whole text, lines joined by line feeds, every character as it is.
    QString text() const;
    // The same as UTF-8.
    // Written in pieces, so that it needs no copy of the whole text in memory.
    bool writeUtf8(QIODevice *device) const;

    int lineCount() const { return int(_lines.size()); }
    QString lineText(int line) const;
    QColor lineColor(int line) const;
    Position endPosition() const;

    Position cursorPosition() const { return _cursor; }
    Position anchorPosition() const { return _anchor; }
    // Places the cursor, leaving the selection between `anchor` and `cursor`.
    void setSelection(Position anchor, Position cursor);
    bool hasSelection() const { return _anchor != _cursor; }
    QString selectedText() const;
    // The cursor's rectangle in viewport coordinates.
    QRect cursorRect() const;

    bool isReadOnly() const { return _readOnly; }
    void setReadOnly(bool readOnly);
    qreal tabStopDistance() const { return _tabStop; }
    void setTabStopDistance(qreal distance);

    QMenu *createStandardContextMenu();

public slots:
    void copy();
    void cut();
    void paste();
    void selectAll();
    void insertPlainText(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void timerEvent(QTimerEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    enum Kind : std::uint8_t { Latin1, Utf16, HexUpper, HexLower };
    static constexpr int STAMP_SIZE = 13;   // "hh:mm:ss.zzz:"

    // One line: Latin-1 text one byte a character, other text as UTF-16, or a line of
    // hexadecimal pairs ("0A FF ") as its bytes, after an optional timestamp prefix.
    struct Line {
        QByteArray data;
        QRgb color = 0xff000000;
        Kind kind = Latin1;
        std::uint8_t stampSize = 0;
        char stamp[STAMP_SIZE] = {};
    };

    static Line makeLine(QStringView text, QRgb color);
    int lineLength(const Line &line) const;
    QString textOf(const Line &line, int from, int count) const;
    QString textBetween(Position from, Position to) const;
    void replace(Position from, Position to, const QString &text);

    // Rows: a line wraps into rows of whole character cells.
    int firstRowChars(const Line &line) const;
    int nextRowChars(const Line &line) const;
    int rowsOf(const Line &line) const;
    int rowStart(const Line &line, int row) const;
    int rowOfOffset(const Line &line, int offset) const;
    qint64 firstRowOfLine(int line) const { return line == 0 ? 0 : _rowEnds[size_t(line) - 1]; }
    qint64 totalRows() const { return _rowEnds.empty() ? 0 : _rowEnds.back(); }
    void relayoutFrom(int line);
    void updateMetrics();
    void updateScrollBar();
    int visibleRows() const;

    qreal advance(const QString &row, int count) const;
    void drawRow(QPainter &painter, qreal y, const QString &row) const;
    Position hitTest(const QPoint &point) const;
    qint64 rowOfPosition(Position position) const;
    Position positionAtRow(qint64 row, int column) const;

    void moveCursor(Position to, bool keepAnchor);
    void ensureCursorVisible();
    void restartBlink();
    void copySelectionToX11();
    Position wordStart(Position p) const;
    Position wordEnd(Position p) const;

    std::deque<Line> _lines;
    std::deque<qint64> _rowEnds;   // rows from the top to the end of each line
    Position _cursor, _anchor;
    bool _readOnly = false;
    qreal _tabStop = 80;
    qreal _charWidth = 8;
    int _lineHeight = 16;
    int _ascent = 12;
    int _columns = 80;
    bool _selecting = false;
    bool _cursorShown = false;
    int _preferredX = -1;   // column kept while moving up and down
    QPoint _lastMouse;
    QBasicTimer _blink;
    QBasicTimer _autoScroll;
};
