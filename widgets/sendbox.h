#pragma once
// The send box: the text edit that text and hexadecimal sends are typed into. It keeps
// the history of what was sent, walked with Ctrl+Up and Ctrl+Down and listed under "Send
// History" in its context menu; Ctrl+Enter asks for a send; and it reads the line ending
// chosen beside it.

#include <QTextEdit>

#include "formats/lineending.h"
#include "formats/sendhistory.h"

class QComboBox;
class QMenu;

class SendBox : public QTextEdit {
    Q_OBJECT
public:
    explicit SendBox(QWidget *parent = nullptr);

    // The choice of line ending beside the box: filled with the endings, None chosen.
    void setLineEndingBox(QComboBox *box);
    // What the choice says; None without one.
    LineEnding lineEnding() const;

    SendHistory &history() { return _history; }
    const SendHistory &history() const { return _history; }
    QMenu *historyMenu() const { return _historyMenu; }
    // Lists the history in its menu, newest first.
    void fillHistoryMenu();
    // Ctrl+Up and Ctrl+Down: the text of an older or newer entry into the box.
    void recallOlder();
    void recallNewer();
    // Puts `text` into the box as one edit, so that Ctrl+Z brings back what it held.
    void recallEntry(const QString &text);

signals:
    // Ctrl+Enter: whatever the Send button does now.
    void sendRequested();

protected:
    // Enter without Ctrl is typed as in any text edit.
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    SendHistory _history;
    QMenu *_historyMenu = nullptr;
    QComboBox *_lineEndingBox = nullptr;
    bool _recalling = false;   // the box is being filled from the history
};
