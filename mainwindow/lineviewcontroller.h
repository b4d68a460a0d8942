#pragma once
// The received lines as the pane shows them, on the window's side: where a line ends
// ("New Line At" in the View menu), what the stamps tell ("Timestamp" in the View menu),
// the letter case of the Hex Dump view, and the pieces of lines the receive worker hands
// over, put into the pane and the text capture as they come. Its choices are elements of
// their own in Nerolith.xml; the command line makes them for one run.
//
// A line whose first piece was shown goes on in the same pane line while that is still
// the pane's last line in the same view; after anything else was shown (a send's echo
// line, an edit, a clear, another view) it goes on in a line of its own, under a blank
// stamp, its dump rows counting their offsets on.

#include <functional>
#include <optional>

#include <QList>
#include <QObject>

#include "formats/lineclock.h"
#include "formats/newline.h"
#include "serial/readerthread.h"

class OutputView;
class PortSession;
class QAction;
class QActionGroup;
class QMenu;
class QWidget;
struct SettingsValues;

class LineViewController : public QObject {
    Q_OBJECT
public:
    // `hexLower` and `hexUpper` are the views whose letter case the dump takes: the one
    // chosen last. `stampsOn` tells whether the clock button is on, `turnStampsOn` turns
    // it on. Dialogs are parented to `dialogParent`.
    LineViewController(PortSession *session, OutputView *pane, QAction *hexLower, QAction *hexUpper,
                       std::function<bool()> stampsOn, std::function<void()> turnStampsOn,
                       QWidget *dialogParent, QObject *parent);
    ~LineViewController() override;

    // The View menu's rows after the views.
    QList<QAction *> menuEntries() const;

    void load(const SettingsValues &v);
    // Only the user's own choices are kept, not those of the command line.
    void save(SettingsValues &v) const;

    // For this run, as the command line asks.
    void setNewLineMode(const NewLineMode &mode);
    NewLineMode newLineMode() const { return _mode; }
    void setTimeForm(TimeForm form);
    TimeForm timeForm() const { return _clock.form(); }
    bool dumpUpperCase() const { return _dumpUpper; }

    // The stamp of a line shown now that was not received (an echo line, a notice).
    QString stampNow();
    // The echo line of a send is shown next: what is timed since the last send starts
    // from it, until the port has taken the send's last byte.
    void markSend();
    // The port was opened, or opened again.
    void portOpened();

    // What the entries ask the user; tests put something in their place, as a modal
    // dialog waits for a click that never comes. Nothing when the user cancels.
    static std::function<std::optional<QByteArray>(QWidget *parent, const QByteArray &current)>
        askSequence;
    static std::function<std::optional<int>(QWidget *parent, int current)> askPause;

    QMenu *menuNewLineAt = nullptr;
    QAction *actionEach_Burst = nullptr;
    QAction *actionLine_Feed = nullptr;
    QAction *actionByte_Sequence = nullptr;
    QAction *actionPause = nullptr;
    QMenu *menuTimestamp = nullptr;
    QAction *actionTime_of_Day = nullptr;
    QAction *actionSince_Open = nullptr;
    QAction *actionSince_Previous_Line = nullptr;
    QAction *actionSince_Last_Send = nullptr;

private:
    void showLines(const ReceivedLines &lines);
    void choose(const NewLineMode &mode);   // the user's choice
    void apply(const NewLineMode &mode);
    void chooseSequence();
    void choosePause();
    void showMode();
    void showForm();
    QAction *formAction(TimeForm form) const;

    PortSession *_session;
    OutputView *_pane;
    std::function<bool()> _stampsOn;
    std::function<void()> _turnStampsOn;
    QWidget *_dialogParent;
    QActionGroup *_modeGroup = nullptr;
    QActionGroup *_formGroup = nullptr;
    QAction *_separator = nullptr;

    NewLineMode _mode;
    NewLineMode _savedMode;
    TimeForm _savedForm = TimeForm::TimeOfDay;
    QByteArray _lastSequence = QByteArray("\r\n");   // offered when Byte Sequence is chosen
    int _lastPause = 0;                              // 0: none chosen yet
    bool _dumpUpper = true;
    LineClock _clock;

    // The line whose last piece did not end it: in what view it was shown, how many of
    // its bytes a dump showed, and the pane as it was after.
    bool _open = false;
    int _openView = -1;
    quint32 _openOffset = 0;
    quint64 _openRevision = 0;
};
