#pragma once
// The send box: the text edit that text and hexadecimal sends are typed into. It keeps
// the history of what was sent, walked with Ctrl+Up and Ctrl+Down and listed under "Send
// History" in its context menu; Ctrl+Enter asks for a send; and it reads the form (HEX or
// ASC) and the line ending chosen beside it, which a recalled entry sets again.

#include <QTextEdit>

#include "formats/lineending.h"
#include "formats/sendhistory.h"

class QComboBox;
class QMenu;
class QRadioButton;

class SendBox : public QTextEdit {
    Q_OBJECT
public:
    explicit SendBox(QWidget *parent = nullptr);

    // What the choice of line ending shows for None.
    static inline const QString NO_LINE_ENDING = QStringLiteral("No EOL");
    // The choice of line ending beside the box: filled with the endings (None shown as
    // NO_LINE_ENDING), None chosen.
    void setLineEndingBox(QComboBox *box);
    // What the choice says; None without one.
    LineEnding lineEnding() const;
    // The HEX and ASC choice beside the box.
    void setFormButtons(QRadioButton *hex, QRadioButton *asc);
    // What the choice says; nothing without one.
    std::optional<SendBoxForm> form() const;
    // The box's text with the form and, for a text send, the line ending chosen now: what
    // a send would add to the history.
    SendEntry currentEntry() const;

    SendHistory &history() { return _history; }
    const SendHistory &history() const { return _history; }
    QMenu *historyMenu() const { return _historyMenu; }
    // Lists the history in its menu, newest first.
    void fillHistoryMenu();
    // Ctrl+Up and Ctrl+Down: an older or newer entry into the box.
    void recallOlder();
    void recallNewer();
    // Puts the entry's text into the box as one edit, so that Ctrl+Z brings back what it
    // held, and chooses its form and line ending; an entry of unknown form leaves them.
    void recallEntry(const SendEntry &entry);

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
    QRadioButton *_hexButton = nullptr;
    QRadioButton *_ascButton = nullptr;
    bool _recalling = false;   // the box is being filled from the history
};
