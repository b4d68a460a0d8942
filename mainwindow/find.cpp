// Find in the output pane, and the hold that keeps the view still while reading back.

#include <QAction>
#include <QActionGroup>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>

#include "mainwindow/mainwindow.h"
#include "mainwindow/theme.h"
#include "widgets/findbar.h"
#include "widgets/outputview.h"

namespace {

// The marker over the bottom edge of the pane; a click on it goes to the end.
class NewLinesMarker : public QLabel {
public:
    // A child of the pane itself, so it floats over the text and does not scroll with it. The
    // event filter lets it follow the pane's size without a change to OutputView.
    explicit NewLinesMarker(OutputView *pane) : QLabel(pane), _pane(pane)
    {
        setObjectName(QStringLiteral("lblNewLines"));
        setStyleSheet(QStringLiteral("QLabel { background: #0072BB; color: #ffffff; "
                                     "border-radius: 9px; padding: 1px 10px; }"));
        setCursor(Qt::PointingHandCursor);
        setToolTip(QStringLiteral("Go to the end"));
        hide();
        pane->installEventFilter(this);
    }

    // adjustSize has to come before place, which works from the label's width and height; "1 new
    // line below" and "12 new lines below" differ in width. raise keeps the marker above its
    // siblings in the pane.
    void setCount(int lines)
    {
        if (lines <= 0) {
            hide();
            return;
        }
        setText(lines == 1 ? QStringLiteral("1 new line below")
                           : QStringLiteral("%1 new lines below").arg(lines));
        adjustSize();
        place();
        show();
        raise();
    }

protected:
    // Only watches: the base class returns false, so the pane still gets its resize event.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == _pane && event->type() == QEvent::Resize)
            place();
        return QLabel::eventFilter(watched, event);
    }

    // Moving the scroll bar emits valueChanged, which setupFind connects to the recount, so the
    // marker is not hidden here by hand.
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            _pane->verticalScrollBar()->setValue(_pane->verticalScrollBar()->maximum());
    }

private:
    // The viewport's geometry is in the pane's coordinates, the same ones move() uses. For a
    // viewport of 400 x 300 at (0, 0) and a label of 120 x 20, x is 199 - 60 = 139 and y is 299 -
    // 20 - 6 = 273.
    void place()
    {
        const QRect area = _pane->viewport()->geometry();
        move(area.center().x() - width() / 2, area.bottom() - height() - 6);
    }

    OutputView *_pane;
};

} // namespace

void MainWindow::setupFind()
{
    findBar = new FindBar(txtEdtOutput, centerFrame);
    findBar->hide();
    // Looks up the pane's place in the layout, so the bar lands right under it whatever else the
    // layout holds.
    verticalLayout_2->insertWidget(verticalLayout_2->indexOf(txtEdtOutput) + 1, findBar);
    findBar->setHexView(!actionAscii->isChecked());
    connect(_viewGroup, &QActionGroup::triggered, this,
            [this] { findBar->setHexView(!actionAscii->isChecked()); });
    connect(findBar, &FindBar::openChanged, this, &MainWindow::updateHold);

    // The menu has no parent: the window carries the actions so that their keys work.
    actionFind = new QAction(QStringLiteral("Find…"), this);
    actionFind->setObjectName(QStringLiteral("actionFind"));
    actionFind->setStatusTip(QStringLiteral("Find in the output"));
    actionFind->setShortcut(QKeySequence::Find);
    connect(actionFind, &QAction::triggered, this, &MainWindow::onFind);
    actionFindNext = new QAction(QStringLiteral("Find Next"), this);
    actionFindNext->setShortcut(QKeySequence::FindNext);
    actionFindPrevious = new QAction(QStringLiteral("Find Previous"), this);
    actionFindPrevious->setShortcut(QKeySequence::FindPrevious);
    for (QAction *action : {actionFind, actionFindNext, actionFindPrevious})
        addAction(action);
    // With the bar closed, the key for the next match opens it instead of searching; the one for
    // the previous match does the same.
    connect(actionFindNext, &QAction::triggered, this, [this] {
        findBar->isOpen() ? findBar->findNext() : findBar->open();
    });
    connect(actionFindPrevious, &QAction::triggered, this, [this] {
        findBar->isOpen() ? findBar->findPrevious() : findBar->open();
    });
    // After the entries that keep the pane's text (Save Log and the capture's).
    const QList<QAction *> entries = menuMenu->actions();
    // value() gives a null pointer when the capture entry is the last one, and insertAction then
    // appends. If the entry is not in the menu, indexOf gives -1 and Find goes to the top.
    menuMenu->insertAction(entries.value(entries.indexOf(actionCapture_Every_Port) + 1), actionFind);

    auto *scrollLock = new QShortcut(QKeySequence(Qt::Key_ScrollLock), this);
    connect(scrollLock, &QShortcut::activated, this, &MainWindow::onHold);

    lblNewLines = new NewLinesMarker(txtEdtOutput);
    // The count changes in two ways, by new text and by scrolling, so both signals lead to the
    // marker.
    connect(txtEdtOutput, &OutputView::linesChanged, this, &MainWindow::updateNewLinesMarker);
    connect(txtEdtOutput->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &MainWindow::updateNewLinesMarker);
}

void MainWindow::onFind() { findBar->open(); }

// The button is redrawn from the flag, so its look follows the hold also when Scroll Lock was
// pressed.
void MainWindow::onHold()
{
    _is_hold = !_is_hold;
    btnHold->setStyleSheet(theme::toggleButtonStyle(chkbtn_SSTemplate, _is_hold));
    updateHold();
}

// Two independent reasons hold the view, and either is enough: closing the find bar does not
// release a hold the user switched on.
void MainWindow::updateHold()
{
    txtEdtOutput->setHeld(findBar->isOpen() || _is_hold);
    updateNewLinesMarker();
}

// The cast relies on setupFind having stored a NewLinesMarker in this plain QLabel pointer; no
// other kind of label may be put there.
void MainWindow::updateNewLinesMarker()
{
    static_cast<NewLinesMarker *>(lblNewLines)->setCount(txtEdtOutput->newLinesBelow());
}
