#pragma once
// The output pane: a plain-text view that keeps hours of received data. The text lives
// in a LineStore, which keeps each line compactly and makes text only when it is
// painted, copied or saved. Lines wrap at the width of the pane as a QTextEdit wraps them
// (RowLayout), measured by what is drawn (RowPainter), its rows spaced as a QTextEdit's, and
// only the rows on screen are painted, so the cost of an append does not depend on how
// much the pane already holds.
//
// Like a plain QTextEdit it can be typed into: text, line breaks, deletion, cut and
// paste, with undo and redo of these edits (EditHistory; appended data is no undo step);
// a line the user edits is stored as the text it has become, each part in its own colour.

#include <functional>
#include <utility>
#include <vector>

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QClipboard>
#include <QColor>
#include <QString>

#include "pane/edithistory.h"
#include "pane/linestore.h"
#include "pane/rowlayout.h"
#include "widgets/clipboardtextdata.h"
#include "widgets/rowpainter.h"

class QIODevice;
class QMenu;

class OutputView : public QAbstractScrollArea {
    Q_OBJECT
public:
    // A place in the text: a line and a character offset in it.
    using Position = TextPosition;

    explicit OutputView(QWidget *parent = nullptr);

    // Adds `text` at the end in `color`. Line feeds, carriage returns (alone or before a
    // line feed) and paragraph separators begin new lines, as they do when text is
    // inserted into a QTextEdit. Afterwards the cursor is at the end, nothing is
    // selected and the end is in view.
    void append(const QString &text, const QColor &color);
    // Received lines or parts of lines, one after the other, as LineStore::appendReceived
    // adds them: a line of pairs or of Latin-1 text is kept as its bytes.
    void appendReceived(const QVector<ReceivedText> &received, const QColor &color);
    void clear();
    // Counts the changes of the text (appends, edits, clear): while it stays the same, the
    // last line is the one the last append left there.
    quint64 revision() const { return _revision; }

    // The whole text, lines joined by line feeds and no-break spaces as blanks, as
    // QTextEdit gives it.
    QString toPlainText() const;
    // The whole text, lines joined by line feeds, every character as it is.
    QString text() const;
    // The same as UTF-8.
    // Written in pieces, so that it needs no copy of the whole text in memory.
    bool writeUtf8(QIODevice *device) const;

    int lineCount() const { return _store.lineCount(); }
    QString lineText(int line) const;
    QColor lineColor(int line) const;
    // Where each colour of a line begins.
    QVector<ColorRun> lineColors(int line) const { return _store.lineColors(line); }
    // Where the rows of a line begin, the first at 0.
    QVector<int> rowStarts(int line) const;
    // Where the character at a position is drawn, in viewport coordinates.
    QRectF characterRect(Position position) const;
    Position endPosition() const { return _store.end(); }

    Position cursorPosition() const { return _cursor; }
    Position anchorPosition() const { return _anchor; }
    // A range of text, from its first position to its second.
    using Range = std::pair<Position, Position>;
    // Places the cursor, leaving the selection between `anchor` and `cursor`. With
    // `parts`, the selection is those ranges in it alone: they are what is shown
    // selected, copied and offered, their texts joined (a match of bytes over several
    // lines without the timestamps between). Any other move of the cursor ends that.
    void setSelection(Position anchor, Position cursor, std::vector<Range> parts = {});
    bool hasSelection() const { return _anchor != _cursor; }
    // The selection's ranges, in order: its parts, or the one between anchor and cursor.
    std::vector<Range> selectionParts() const;
    QString selectedText() const;
    // The cursor's rectangle in viewport coordinates.
    QRect cursorRect() const;

    bool isReadOnly() const { return _readOnly; }
    void setReadOnly(bool readOnly);
    qreal tabStopDistance() const { return _tabStop; }
    void setTabStopDistance(qreal distance);

    QMenu *createStandardContextMenu();

    bool isUndoAvailable() const { return _history.canUndo(); }
    bool isRedoAvailable() const { return _history.canRedo(); }
    // The number of edits kept for undo; older ones are forgotten.
    static constexpr int UNDO_STEPS = EditHistory::STEPS;

    // A copy of more characters than this is refused with a balloon that points to Save
    // Log (StoreClipboard).
    static constexpr qint64 CLIPBOARD_LIMIT = StoreClipboard::LIMIT;
    qint64 clipboardLimit() const { return _clipboard.limit(); }
    void setClipboardLimit(qint64 characters) { _clipboard.setLimit(characters); }
    // Where the selection is offered whenever it changes: the X11 primary selection,
    // where the platform has one. The text is made only when it is asked for.
    void setSelectionClipboard(QClipboard::Mode mode) { _clipboard.setSelectionMode(mode); }

    // ---- for find and hold (widgets/findbar, mainwindow/find.cpp)
    const LineStore &store() const { return _store; }
    // Ranges of text painted behind in the find colour. The highlighter is asked at each
    // paint for the ranges that touch the lines from `first` to `last`, those on screen.
    using Highlighter = std::function<std::vector<Range>(int first, int last)>;
    void setHighlighter(Highlighter highlighter);
    // While held, appends store their lines but leave the view, the cursor and the
    // selection where they are, so that the user can read back.
    void setHeld(bool held);
    bool isHeld() const { return _held; }
    // The lines appended while held that lie below the last line on screen.
    int newLinesBelow() const;
    int firstVisibleLine() const;

signals:
    // The lines from `line` on changed, were added or were removed: by an append, an
    // edit or clear.
    void linesChanged(int line);
    // The user moved the cursor or changed the selection: by a key, the mouse or an edit.
    void cursorMovedByUser();

public slots:
    void copy();
    void cut();
    void paste();
    void selectAll();
    void insertPlainText(const QString &text);
    void undo();
    void redo();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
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
    bool focusNextPrevChild(bool next) override;

private:
    // After an append, from the first line that changed.
    void appended(int changed);
    void paintHighlights(QPainter &painter, qint64 top) const;

    void replace(Position from, Position to, const QString &text, bool typing = false);
    void restore(Position at, const LineStore::Piece &remove, const LineStore::Piece &put);
    void textChanged(int fromLine);
    void updateMetrics();
    void layOut(RowLayout::Metrics metrics);
    void updateScrollBar();
    // Rows are as far apart as a QTextEdit puts them: the rows of a line closer than the
    // lines (RowPainter::rowHeight).
    int rowHeightAt(qint64 row) const;
    // The rows from `from` on, down (`step` 1) or up (-1), that fit whole in `pixels`, or
    // with `cover` that it takes to fill them; at least one.
    int rowsWithin(qint64 from, int pixels, int step, bool cover = false) const;
    // The rows wholly on screen from the top.
    int visibleRows() const;
    // A bound on the rows any screen shows.
    int rowsOnScreenAtMost() const;
    // Pixels from the top of one row to the top of another.
    qint64 rowOffset(qint64 from, qint64 to) const;
    // The row at `y` in the viewport.
    qint64 rowAtY(int y) const;

    void keepTopLine(bool sameRow, const std::function<void()> &change);
    void settleShownRows();
    void refineLater();
    Position hitTest(const QPoint &point) const;
    Position positionAtRow(qint64 row, int x) const;

    // Places the cursor and, with `reveal`, scrolls it into view.
    void moveCursor(Position to, bool keepAnchor, bool reveal = true);
    void ensureCursorVisible();
    void restartBlink();
    void offerSelection();
    void extendBySelectionUnit(Position p);
    int autoScrollInterval() const;

    LineStore _store;
    RowLayout _layout{_store};
    RowPainter _rowPainter{_store, _layout};
    StoreClipboard _clipboard{_store, this};
    Position _cursor, _anchor;
    std::vector<Range> _selectionParts;   // empty: the whole between anchor and cursor
    bool _readOnly = false;
    qreal _tabStop = 80;
    bool _selecting = false;
    bool _cursorShown = false;
    int _preferredX = -1;   // column kept while moving up and down
    QPoint _lastMouse;
    QBasicTimer _blink;
    QBasicTimer _autoScroll;
    int _autoScrolled = 0;   // pixels a drag's scrolling owes the view
    Highlighter _highlighter;
    bool _held = false;
    int _heldSince = 0;   // the line count when the hold began
    // After a double or triple click, the word or line it selected: a drag extends the
    // selection by such units.
    enum class Unit { Character, Word, Line } _unit = Unit::Character;
    Position _unitFrom, _unitTo;
    QBasicTimer _tripleClick;   // runs for a double-click interval after a double-click
    QBasicTimer _refine;        // measures estimated rows while there are any
    QPoint _doubleClickPoint;
    EditHistory _history;
    quint64 _revision = 0;
};
