#pragma once
// The Terminal view: a board's shell as a terminal shows it. A kept emulator (LXQt's
// QTermWidget, xterm-compatible) in its teletype mode: no shell, the view is handed what
// the device sent and tells what the user's keys send, as xterm sends them. The emulator
// reads its bytes from a pseudo-terminal of its own, which is set raw here so that no byte
// is changed on the way (no CR/LF conversion, no echo, no flow control), and written
// without blocking, so that a burst never stalls the window.
//
// Keys: Enter and Backspace send what is chosen; Ctrl+Space sends NUL; every other key
// goes to the emulator, which sends xterm's sequences (arrows, F1 to F12, Ctrl+letter).
// While the view has the focus it takes every key, also those the window uses for
// shortcuts, but for its own: Ctrl+Shift+C copies, Ctrl+Shift+V pastes, Ctrl+Shift+F finds
// in the scrollback. A paste is only asked for (pasteRequested): the owner decides how it
// goes out. The bell flashes the view.

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QWidget>

#include "formats/lineending.h"
#include "formats/terminalkeys.h"

class QAction;
class QMenu;
class QSocketNotifier;
class QTermWidget;
class QTimer;

class TerminalView : public QWidget {
    Q_OBJECT
public:
    explicit TerminalView(QWidget *parent = nullptr);
    ~TerminalView() override;

    // What the device sent, shown after everything fed before. With local echo on, what
    // the keys send is fed too, in its place among them.
    void feed(const QByteArray &bytes);
    // Bytes fed that the emulator has not read yet.
    qint64 pendingBytes() const { return qint64(_pending.size()) - qint64(_pendingAt); }

    void setEnter(LineEnding enter) { _enter = enter; }
    void setBackspace(BackspaceKey key) { _backspace = key; }
    void setLocalEcho(bool on) { _localEcho = on; }
    bool localEcho() const { return _localEcho; }
    void setScrollback(int lines);
    void setTerminalFont(const QFont &font);

    // Empties the screen and the scrollback and resets the emulator's modes.
    void clear();
    // Shows or hides the emulator's search over its scrollback; opens it, its field focused.
    void toggleSearch();
    void openSearch();
    bool isSearchOpen() const;
    // The scrollback and the screen as plain text, a line feed after each line.
    QString text() const;
    QString selectedText() const;
    // `text` with the markers of a bracketed paste around it, when the program on the
    // device has asked for them.
    QString bracketed(QString text) const;
    // The bell has flashed the view and its flash is not over.
    bool isFlashing() const;

    QTermWidget *terminal() const { return _term; }
    // The widget that takes the keys (the emulator's display).
    QWidget *display() const;

    // Of the context menu, with their keys.
    QAction *actionCopy = nullptr;
    QAction *actionPaste = nullptr;
    QAction *actionFind = nullptr;
    QAction *actionClear = nullptr;
    // Entries of the owner, after those.
    void setMenuEntries(const QList<QAction *> &entries) { _menuEntries = entries; }
    // The context menu as it was last shown, while it is shown.
    QMenu *contextMenu() const;

signals:
    // What the user's keys send, for the device.
    void keyBytes(const QByteArray &bytes);
    // The user asked to paste `text` (the clipboard's, or the selection's with the middle
    // button).
    void pasteRequested(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    // Connected by name: the display's signal is not in the emulator's headers.
    void showMenu(const QPoint &pos);

private:
    void writePending();
    void onSendData(const char *bytesSent, int size);
    void sendKey(const QByteArray &bytes, const QByteArray &echo);
    void flash();
    // Whether the program on the device has asked for the mouse (clicks go to it then).
    bool programUsesMouse() const;

    QTermWidget *_term = nullptr;
    int _slave = -1;
    QSocketNotifier *_writable = nullptr;
    // Fed and not yet written to the emulator's pseudo-terminal, from _pendingAt on.
    QByteArray _pending;
    int _pendingAt = 0;
    LineEnding _enter = LineEnding::CR;
    BackspaceKey _backspace = BackspaceKey::Del;
    bool _localEcho = false;
    // A key is being handed to the emulator: what it sends now is the key's, not an answer
    // to something the device asked.
    bool _inKey = false;
    QTimer *_flashEnd = nullptr;
    QList<QAction *> _menuEntries;
    QPointer<QMenu> _menu;
};
