#pragma once
// The find bar under the output pane, as in Qt Creator and the browsers: a query field,
// previous and next, "Match case" and the count of matches. It searches every line the
// pane stores (TextSearch), a few milliseconds per turn of the event loop, so that the
// window stays responsive over millions of lines; lines that arrive while it is open are
// searched as they come. Every match on screen is highlighted and the current one is the
// pane's selection, which stays when the bar closes, so Ctrl+C copies it.

#include <optional>

#include <QTimer>
#include <QWidget>

#include "pane/textsearch.h"

class ElidedLabel;
class OutputView;
class QCheckBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QToolButton;

class FindBar : public QWidget {
    Q_OBJECT
public:
    // The work of one turn of the event loop.
    static constexpr int SLICE_MS = 4;

    explicit FindBar(OutputView *view, QWidget *parent = nullptr);

    // Shows the bar, or keeps it, with the query field focused and its text selected. A
    // short selection of one line in the pane becomes the query.
    void open();
    // Hides the bar and gives the focus back to the pane, whose selection stays.
    void dismiss();
    bool isOpen() const { return _open; }

    void findNext();
    void findPrevious();
    // Whether received bytes are shown as hexadecimal pairs: a query of pairs then looks
    // for bytes in them.
    void setHexView(bool hexView);

    QString countText() const;
    const TextSearch &search() const { return _search; }
    std::optional<SearchMatch> currentMatch() const { return _current; }
    // Whether a seek or the count is still under way.
    bool isBusy() const { return _slices.isActive(); }

    QLineEdit *edtFind = nullptr;
    QToolButton *btnFindPrevious = nullptr;
    QToolButton *btnFindNext = nullptr;
    QCheckBox *chkMatchCase = nullptr;
    ElidedLabel *lblFindCount = nullptr;   // shortened where the bar is narrow
    QToolButton *btnFindClose = nullptr;

    // The narrowest the bar can be: in two rows.
    QSize minimumSizeHint() const override;
    // Whether the bar lays itself out in one row.
    bool isOneRow() const { return _oneRow; }

signals:
    void openChanged(bool open);
    // A seek and the count have ended; nothing is left to do until the text or the query
    // changes.
    void idle();
    // A match found is selected in the pane.
    void matchSelected();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void arrange(bool oneRow);
    int oneRowWidth() const;
    void restart();
    void seek(bool backward);
    void work();
    void select(const SearchMatch &match);
    void updateCount();
    void onLinesChanged(int line);

    OutputView *_view;
    QHBoxLayout *_top = nullptr;
    QHBoxLayout *_bottom = nullptr;
    bool _oneRow = false;
    TextSearch _search;
    QTimer _slices;
    std::optional<TextSearch::Seek> _seek;
    std::optional<SearchMatch> _current;
    std::optional<qint64> _currentIndex;   // its place, once known
    TextPosition _origin;   // where a query as it is typed is looked for from
    QString _wrapNote;      // after the count, when the last seek went round the end
    bool _hexView = false;
    bool _open = false;
};
