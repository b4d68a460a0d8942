#pragma once
// Find in the output pane and the hold that keeps the view still while reading back: the
// find bar under the pane, the Find entries and their keys, the hold button and Scroll
// Lock, and the marker of new lines below.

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
    void onHold();
    bool isHeld() const { return _is_hold; }

    FindBar *findBar = nullptr;
    QAction *actionFind = nullptr;
    QAction *actionFindNext = nullptr;
    QAction *actionFindPrevious = nullptr;
    NewLinesMarker *lblNewLines = nullptr;   // "N new lines below", over the pane
    bool _is_hold = false;

private:
    // Appends keep the view where it is while the find bar is open or the hold is on.
    void updateHold();
    void updateNewLinesMarker();

    OutputView *_pane;
    QPushButton *_holdButton;
    QString _toggleStyle;
};
