/*
 * Ties the find bar, the hold button, Scroll Lock and the marker of new lines to one output pane,
 * and decides whether that pane stays still. Two flags feed the decision: _is_hold is the user's
 * own hold, _findHold the find bar's. The constructor makes the connections; signals from the bar,
 * the cursor and the scroll bar then go to setFindHold, the button and the key to onHold.
 * updateHold joins both flags and passes the result to the pane, the button and the marker.
 */
#include "mainwindow/findcontroller.h"

#include <QAction>
#include <QActionGroup>
#include <QBoxLayout>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>

#include "mainwindow/theme.h"
#include "widgets/findbar.h"
#include "widgets/newlinesmarker.h"
#include "widgets/outputview.h"

FindController::FindController(OutputView *pane, QBoxLayout *paneLayout, QPushButton *holdButton,
                               const QString &toggleStyle, QAction *actionAscii, QWidget *window,
                               QObject *parent)
    : QObject(parent), _pane(pane), _holdButton(holdButton), _toggleStyle(toggleStyle)
{
    // The bar must share the pane's parent widget to sit in the same layout. The pane has to be in
    // that layout already, since the bar's place is counted from its index.
    findBar = new FindBar(pane, paneLayout->parentWidget());
    findBar->hide();
    paneLayout->insertWidget(paneLayout->indexOf(pane) + 1, findBar);
    // Set once for the view at start, then again whenever an action of the view group is
    // triggered.
    findBar->setHexView(!actionAscii->isChecked());
    if (QActionGroup *views = actionAscii->actionGroup())
        connect(views, &QActionGroup::triggered, this,
                [this, actionAscii] { findBar->setHexView(!actionAscii->isChecked()); });
    // A bar closed with its match selected holds on, so that the match can be copied.
    connect(findBar, &FindBar::openChanged, this,
            [this](bool open) { setFindHold(open || _pane->hasSelection()); });
    connect(findBar, &FindBar::matchSelected, this, [this] { setFindHold(true); });
    // While the bar is open, moving the cursor keeps the hold; after it has closed, the first move
    // by the user drops it.
    connect(pane, &OutputView::cursorMovedByUser, this, [this] {
        if (!findBar->isOpen())
            setFindHold(false);
    });
    // Reaching the end drops only the find bar's hold; the user's own hold stays on.
    connect(pane->verticalScrollBar(), &QScrollBar::valueChanged, this, [this, pane](int value) {
        if (!findBar->isOpen() && value == pane->verticalScrollBar()->maximum())
            setFindHold(false);
    });

    // The menu has no parent: the window carries the actions so that their keys work.
    actionFind = new QAction(QStringLiteral("Find…"), this);
    actionFind->setObjectName(QStringLiteral("actionFind"));
    actionFind->setStatusTip(QStringLiteral("Find in the output"));
    actionFind->setShortcut(QKeySequence::Find);
    connect(actionFind, &QAction::triggered, this, &FindController::onFind);
    actionFindNext = new QAction(QStringLiteral("Find Next"), this);
    actionFindNext->setShortcut(QKeySequence::FindNext);
    actionFindPrevious = new QAction(QStringLiteral("Find Previous"), this);
    actionFindPrevious->setShortcut(QKeySequence::FindPrevious);
    for (QAction *action : {actionFind, actionFindNext, actionFindPrevious})
        window->addAction(action);
    // The bar finds in the pane; while another view takes its place, it stays closed.
    connect(actionFindNext, &QAction::triggered, this, [this] {
        if (!_pane->isHidden())
            findBar->isOpen() ? findBar->findNext() : findBar->open();
    });
    connect(actionFindPrevious, &QAction::triggered, this, [this] {
        if (!_pane->isHidden())
            findBar->isOpen() ? findBar->findPrevious() : findBar->open();
    });

    connect(_holdButton, &QPushButton::clicked, this, &FindController::onHold);
    auto *scrollLock = new QShortcut(QKeySequence(Qt::Key_ScrollLock), window);
    connect(scrollLock, &QShortcut::activated, this, &FindController::onHold);

    lblNewLines = new NewLinesMarker(pane);
    // As in chat panes: a click on the marker follows what arrives again.
    connect(lblNewLines, &NewLinesMarker::clicked, this, [this] {
        _is_hold = false;
        setFindHold(false);
    });
    // The count depends on the lines and on the scroll position, so a change of either refreshes
    // the marker.
    connect(pane, &OutputView::linesChanged, this, &FindController::updateNewLinesMarker);
    connect(pane->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &FindController::updateNewLinesMarker);
}

// Only Find is listed for the menu; the next and previous actions work through their keys on the
// window.
QList<QAction *> FindController::menuEntries() const { return {actionFind}; }

void FindController::onFind()
{
    if (!_pane->isHidden())
        findBar->open();
}

// Releases both holds if either is on. With only the find bar holding, a click therefore lets go
// and does not add the user's hold.
void FindController::onHold()
{
    if (_is_hold || _findHold) {
        _is_hold = false;
        _findHold = false;
    } else {
        _is_hold = true;
    }
    updateHold();
}

// Returns early when nothing changes, so that repeated cursor and scroll signals do not restyle
// the button each time.
void FindController::setFindHold(bool held)
{
    if (held == _findHold)
        return;
    _findHold = held;
    updateHold();
}

void FindController::updateHold()
{
    // Either flag is enough, so the pane stays held when one goes off while the other is on.
    const bool held = _is_hold || _findHold;
    _pane->setHeld(held);
    _holdButton->setStyleSheet(theme::toggleButtonStyle(_toggleStyle, held));
    updateNewLinesMarker();
}

void FindController::updateNewLinesMarker() { lblNewLines->setCount(_pane->newLinesBelow()); }
