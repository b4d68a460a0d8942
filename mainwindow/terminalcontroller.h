#pragma once
// The Terminal view on the window's side: its entry in the View menu, the terminal in the
// output pane's place while it is chosen, the received bytes to it and its keys to the
// device, pastes through the port's writer (asked first past ten lines, paced by line if
// chosen, with progress and a stop), Find, Clear, a capture of the text shown, and the
// settings (what Enter and Backspace send, local echo, scrollback, the paste's pause).
//
// The port stays as it is when the view changes: each chunk goes where the view was when
// the reader took it, so none is lost or shown twice.

#include <functional>
#include <optional>

#include <QList>
#include <QObject>

#include "formats/lineending.h"
#include "formats/terminalkeys.h"
#include "formats/textdecoder.h"

class FindBar;
class OutputView;
class PortSession;
class QAbstractButton;
class QAction;
class QActionGroup;
class QBoxLayout;
class QStatusBar;
class QTimer;
class QToolButton;
class QWidget;
class TerminalView;
struct SettingsValues;

class TerminalController : public QObject {
    Q_OBJECT
public:
    struct Settings {
        LineEnding enter = LineEnding::CR;
        BackspaceKey backspace = BackspaceKey::Del;
        bool localEcho = false;
        int scrollback = DEFAULT_SCROLLBACK;
        int pasteDelayMs = 0;
    };

    // The terminal goes into `paneLayout` beside `pane` and takes its place while "Terminal"
    // is the checked entry of `views`; then `actionFind` and `clearButton` work on it, and
    // the find bar under the pane closes.
    TerminalController(PortSession *session, QActionGroup *views, OutputView *pane,
                       QBoxLayout *paneLayout, FindBar *findBar, QAction *actionFind,
                       QAbstractButton *clearButton, QStatusBar *statusbar, QWidget *dialogParent,
                       QObject *parent);

    // "Terminal", for the View menu's views; "Terminal Settings…" for its options.
    QList<QAction *> viewEntries() const;
    QList<QAction *> menuEntries() const;

    bool isActive() const;

    // Sends `text` as the user's paste: past ten lines only once the user agrees.
    void paste(const QString &text);
    bool isPasting() const;
    void stopPaste();

    Settings settings() const { return _settings; }
    void setSettings(const Settings &settings);
    void onTerminalSettings();

    void load(const SettingsValues &v);
    void save(SettingsValues &v) const;

    // The questions asked. Tests put something in their place: a modal dialog waits for an
    // answer that never comes.
    static std::function<bool(QWidget *parent, int lines)> askPaste;
    static std::function<std::optional<Settings>(QWidget *parent, const Settings &settings)>
        askSettings;

    QAction *actionTerminal = nullptr;
    QAction *actionTerminal_Settings = nullptr;
    QAction *actionStop_Paste = nullptr;
    // Made when the view is first chosen: a window that never shows the terminal runs no
    // emulator and holds no pseudo-terminal for it.
    TerminalView *terminalView = nullptr;
    QToolButton *btnStopPaste = nullptr;   // in the status bar while a paste goes out

private:
    TerminalView *view();
    void onViewToggled(bool on);
    void onReceived(const QByteArray &bytes);
    void onKeyBytes(const QByteArray &bytes);
    // Queues the paste's next line, or all of it when no pause is asked for.
    void sendPaste();
    void endPaste();
    void showPasteProgress();

    PortSession *_session;
    OutputView *_pane;
    QBoxLayout *_paneLayout;
    FindBar *_findBar;
    QStatusBar *_statusbar;
    QWidget *_dialogParent;
    Settings _settings;
    // The capture of the text shown: the received bytes without their escape sequences.
    TextDecoder _captureText;
    // The paste under way: its lines, the next one to go, and the pause before it.
    QList<QByteArray> _pasteLines;
    int _pasteNext = 0;
    bool _pasteWriting = false;
    QTimer *_pastePause = nullptr;
    quint64 _pasteId = 0;   // counts pastes, so a late report of a stopped one is ignored
};
