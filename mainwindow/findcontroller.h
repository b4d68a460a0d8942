#pragma once
// Find in the output pane and the hold that keeps the view still while reading back: the
// find bar under the pane, the Find entries and their keys, the hold button and Scroll
// Lock, and the marker of new lines below.
//
// The view is held while the user's hold is on, and while the find bar holds it: from
// the bar's opening or its selecting a match, and after the bar has closed with a match
// selected (so that Ctrl+C still copies it), until the user moves the cursor, scrolls to
// the end or clicks the marker. The hold button is lit while the view is held.

#include <QList>
#include <QObject>
#include <QString>

class FindBar;
class NewLinesMarker;
class OutputView;
class QAction;
class QBoxLayout;
class QPushButton;
class QWidget;

class FindController : public QObject {
    Q_OBJECT
public:
    // The find bar goes into `paneLayout` right under `pane`. The keys work through
    // `window`. `holdButton` toggles the hold, drawn with the toggle-button template
    // `toggleStyle`; `actionAscii` tells whether the view shows text or hexadecimal pairs.
    FindController(OutputView *pane, QBoxLayout *paneLayout, QPushButton *holdButton,
                   const QString &toggleStyle, QAction *actionAscii, QWidget *window,
                   QObject *parent);

    QList<QAction *> menuEntries() const;

    void onFind();
    // Turns the user's hold on, or, while the view is held, lets it follow again.
    void onHold();
    bool isHeld() const { return _is_hold; }
    // Whether the find bar holds the view.
    bool findHolds() const { return _findHold; }

    FindBar *findBar = nullptr;
    QAction *actionFind = nullptr;
    QAction *actionFindNext = nullptr;
    QAction *actionFindPrevious = nullptr;
    NewLinesMarker *lblNewLines = nullptr;   // "N new lines below", over the pane
    bool _is_hold = false;

private:
    // Appends keep the view where it is while the find bar or the user's hold holds it.
    void updateHold();
    void setFindHold(bool held);
    void updateNewLinesMarker();

    OutputView *_pane;
    QPushButton *_holdButton;
    QString _toggleStyle;
    bool _findHold = false;
};
