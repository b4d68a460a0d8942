/*
 * Turns received pieces of lines into what the pane and the text capture show, and runs the menus
 * that choose where a line ends and how it is stamped. A menu choice goes through choose() to
 * apply(), which tells the reader and moves the mark; a choice for one run goes to apply()
 * directly, so save() does not see it. Pieces arrive in showLines(), which gives each its form,
 * stamp and offset and keeps in the _open fields how the last line was left. The clock behind the
 * stamps is fed by the port's opening, by sends and by received lines.
 */
#include "mainwindow/lineviewcontroller.h"

#include <QAction>
#include <QActionGroup>
#include <QInputDialog>
#include <QMenu>

#include "formats/settingsdoc.h"
#include "formats/viewmode.h"
#include "session/capture.h"
#include "session/portsession.h"
#include "widgets/outputview.h"

namespace {

// The pause offered when none was chosen before: a little more than the longest gap
// between two USB packets of one device line, well under a human's pause.
constexpr int DEFAULT_PAUSE_MS = 20;

// Asks until the text parses or the user cancels; a wrong entry only changes the label, which then
// states the limit.
std::optional<QByteArray> askSequenceInDialog(QWidget *parent, const QByteArray &current)
{
    QString text = byteSequenceText(current);
    QString label = QStringLiteral("A line ends after these bytes (hexadecimal pairs, such as 0D 0A):");
    for (;;) {
        bool ok = false;
        // `text` is both the offer and the result, so a mistyped sequence is back in the box on
        // the next round and can be corrected there.
        text = QInputDialog::getText(parent, QStringLiteral("Byte Sequence"), label,
                                     QLineEdit::Normal, text, &ok);
        if (!ok)
            return std::nullopt;
        if (const std::optional<QByteArray> bytes = parseByteSequence(text))
            return bytes;
        label = QStringLiteral("Not 1 to %1 hexadecimal pairs. A line ends after these bytes "
                               "(such as 0D 0A):")
                    .arg(NewLineMode::MAX_SEQUENCE);
    }
}

std::optional<int> askPauseInDialog(QWidget *parent, int current)
{
    bool ok = false;
    // The dialog itself keeps the number between MIN_PAUSE_MS and MAX_PAUSE_MS, so the result
    // needs no check of its own.
    const int ms = QInputDialog::getInt(parent, QStringLiteral("Pause"),
                                        QStringLiteral("A line ends once nothing came for (ms):"),
                                        current, NewLineMode::MIN_PAUSE_MS,
                                        NewLineMode::MAX_PAUSE_MS, 1, &ok);
    return ok ? std::optional<int>(ms) : std::nullopt;
}

} // namespace

std::function<std::optional<QByteArray>(QWidget *, const QByteArray &)>
    LineViewController::askSequence = askSequenceInDialog;
std::function<std::optional<int>(QWidget *, int)> LineViewController::askPause = askPauseInDialog;

LineViewController::LineViewController(PortSession *session, OutputView *pane, QAction *hexLower,
                                       QAction *hexUpper, std::function<bool()> stampsOn,
                                       std::function<void()> turnStampsOn, QWidget *dialogParent,
                                       QObject *parent)
    : QObject(parent), _session(session), _pane(pane), _stampsOn(std::move(stampsOn)),
      _turnStampsOn(std::move(turnStampsOn)), _dialogParent(dialogParent)
{
    // A submenu of entries of which one is checked, each an action of the object's own.
    struct Entry {
        // A reference to the member pointer: submenu() stores the action it makes through it,
        // which fills in the public member the entry names.
        QAction *&action;
        const char *name, *text, *statusTip;
    };
    const auto submenu = [this](const char *title, const char *name, QActionGroup *group,
                                std::initializer_list<Entry> entries) {
        auto *menu = new QMenu(QString::fromUtf8(title));
        menu->setObjectName(QString::fromLatin1(name));
        for (const Entry &e : entries) {
            e.action = new QAction(QString::fromUtf8(e.text), this);
            e.action->setObjectName(QString::fromLatin1(e.name));
            e.action->setStatusTip(QString::fromUtf8(e.statusTip));
            e.action->setCheckable(true);
            group->addAction(e.action);
            menu->addAction(e.action);
        }
        return menu;
    };

    // A QActionGroup is exclusive unless told otherwise, which gives the menu its single mark.
    _modeGroup = new QActionGroup(this);
    menuNewLineAt = submenu(
        "New Line At", "menuNewLineAt", _modeGroup,
        {{actionEach_Burst, "actionEach_Burst", "Each Burst", "A new line for every burst of data"},
         {actionLine_Feed, "actionLine_Feed", "Line Feed",
          "A new line after each line feed (LF); CR LF stays one line end"},
         {actionByte_Sequence, "actionByte_Sequence", "Byte Sequence…",
          "A new line after a sequence of bytes you choose"},
         {actionPause, "actionPause", "Pause of N ms…",
          "A new line when the line has been quiet for a time you choose"}});
    // The entries are connected by triggered, which a click emits and setChecked() does not.
    // showMode() and showForm() can therefore move the marks without this counting as a choice of
    // the user.
    connect(actionEach_Burst, &QAction::triggered, this, [this] { choose({}); });
    connect(actionLine_Feed, &QAction::triggered, this, [this] {
        NewLineMode mode;
        mode.kind = NewLineMode::LineFeed;
        choose(mode);
    });
    connect(actionByte_Sequence, &QAction::triggered, this, &LineViewController::chooseSequence);
    connect(actionPause, &QAction::triggered, this, &LineViewController::choosePause);

    _formGroup = new QActionGroup(this);
    menuTimestamp = submenu(
        "Timestamp", "menuTimestamp", _formGroup,
        {{actionTime_of_Day, "actionTime_of_Day", "Time of Day",
          "Stamp each line with the local time of its first byte"},
         {actionSince_Open, "actionSince_Open", "Since Open",
          "Stamp each line with the seconds since the port was opened"},
         {actionSince_Previous_Line, "actionSince_Previous_Line", "Since Previous Line",
          "Stamp each line with the seconds since the line before"},
         {actionSince_Last_Send, "actionSince_Last_Send", "Since Last Send",
          "Stamp each line with the seconds since the last byte sent"}});
    for (const TimeForm form : {TimeForm::TimeOfDay, TimeForm::SinceOpen, TimeForm::SincePrevious,
                                TimeForm::SinceSend})
        connect(formAction(form), &QAction::triggered, this, [this, form] {
            // Set here and in load() but not in setTimeForm(), so that a form asked for on the
            // command line is not written to the settings.
            _savedForm = form;
            setTimeForm(form);
            // A form is chosen to be seen.
            if (!_stampsOn())
                _turnStampsOn();
        });

    _separator = new QAction(this);
    _separator->setSeparator(true);

    // showLines() reads the flag for each dump piece, so a new letter case counts from the next
    // data received.
    connect(hexLower, &QAction::triggered, this, [this] { _dumpUpper = false; });
    connect(hexUpper, &QAction::triggered, this, [this] { _dumpUpper = true; });
    connect(_session, &PortSession::receivedLines, this, &LineViewController::showLines);
    connect(_session, &PortSession::sent, this, [this](qint64 at) { _clock.sent(at); });
    // The first marks can be set only now, as both calls need the actions made above.
    showMode();
    showForm();
}

LineViewController::~LineViewController()
{
    // Parentless, as the window's own menus, so that the theme does not reach them.
    delete menuNewLineAt;
    // The entries are children of this object, not of the menus, and are deleted with it
    // afterwards.
    delete menuTimestamp;
}

QList<QAction *> LineViewController::menuEntries() const
{
    return {_separator, menuNewLineAt->menuAction(), menuTimestamp->menuAction()};
}

// The default branch takes Time of Day and any unknown value, so the result is never null and
// showForm() can use it unchecked.
QAction *LineViewController::formAction(TimeForm form) const
{
    switch (form) {
    case TimeForm::SinceOpen:
        return actionSince_Open;
    case TimeForm::SincePrevious:
        return actionSince_Previous_Line;
    case TimeForm::SinceSend:
        return actionSince_Last_Send;
    default:
        return actionTime_of_Day;
    }
}

// The dump's letter case depends on two values: it becomes lower when hexDumpCase says "lower" or
// when the saved receive view is the lower-case hexadecimal one, and upper otherwise.
void LineViewController::load(const SettingsValues &v)
{
    // A value that names nothing keeps the default, as a view does.
    const NewLineMode mode = newLineModeFromText(v.newLineAt).value_or(NewLineMode());
    // A loaded mode counts as the user's own, so the next save() writes it again.
    _savedMode = mode;
    apply(mode);
    _savedForm = timeFormFromName(v.timeForm).value_or(TimeForm::TimeOfDay);
    setTimeForm(_savedForm);
    // The case of the hexadecimal view chosen last: kept while the dump is the view.
    _dumpUpper = v.hexDumpCase != QLatin1String("lower")
                 && viewModeFromText(v.receiveView) != VIEWMODE_HEX_LOWERCASE;
}

// Fields whose choice is the default are left as they came in. The mode and the form are taken
// from the saved copies, as the current ones may be those of this run only.
void LineViewController::save(SettingsValues &v) const
{
    if (_savedMode != NewLineMode())
        v.newLineAt = newLineModeText(_savedMode);
    if (_savedForm != TimeForm::TimeOfDay)
        v.timeForm = timeFormName(_savedForm);
    if (!_dumpUpper)
        v.hexDumpCase = QStringLiteral("lower");
}

// Leaves _savedMode alone: the mode works for this run, while save() still writes the user's
// earlier choice.
void LineViewController::setNewLineMode(const NewLineMode &mode) { apply(mode); }

void LineViewController::choose(const NewLineMode &mode)
{
    _savedMode = mode;
    apply(mode);
}

void LineViewController::apply(const NewLineMode &mode)
{
    _mode = mode;
    // The parameters outlive their mode. Someone who switches to Line Feed and back is offered the
    // last sequence or pause again, also when it came from the settings or the command line.
    if (mode.kind == NewLineMode::Bytes)
        _lastSequence = mode.sequence;
    if (mode.kind == NewLineMode::Pause)
        _lastPause = mode.pauseMs;
    _session->reader()->setNewLineMode(mode);
    // Has to follow the assignments above, as it reads _mode and _lastPause.
    showMode();
}

void LineViewController::chooseSequence()
{
    if (const std::optional<QByteArray> bytes = askSequence(_dialogParent, _lastSequence)) {
        NewLineMode mode;
        mode.kind = NewLineMode::Bytes;
        mode.sequence = *bytes;
        choose(mode);
    } else {
        showMode();   // the mark goes back to the mode that stays
    }
}

// The click has already marked the Pause entry before the dialog opens, so a cancel must set the
// mark back from _mode. Until a pause mode has been applied _lastPause is 0, and 20 ms is offered.
void LineViewController::choosePause()
{
    if (const std::optional<int> ms = askPause(_dialogParent, _lastPause > 0 ? _lastPause : DEFAULT_PAUSE_MS)) {
        NewLineMode mode;
        mode.kind = NewLineMode::Pause;
        mode.pauseMs = *ms;
        choose(mode);
    } else {
        showMode();
    }
}

void LineViewController::showMode()
{
    // Indexed by the mode's kind: the order here must match the enumerators, and a new kind needs
    // its action in this array.
    QAction *const actions[] = {actionEach_Burst, actionLine_Feed, actionByte_Sequence, actionPause};
    actions[_mode.kind]->setChecked(true);
    actionByte_Sequence->setStatusTip(
        _mode.kind == NewLineMode::Bytes
            ? QStringLiteral("A new line after the bytes %1").arg(byteSequenceText(_mode.sequence))
            : QStringLiteral("A new line after a sequence of bytes you choose"));
    // The entry goes on showing the last pause under other modes: after a choice of 50 it reads
    // "Pause of 50 ms…" even while Line Feed is marked.
    if (_lastPause > 0)
        actionPause->setText(QStringLiteral("Pause of %1 ms…").arg(_lastPause));
}

void LineViewController::setTimeForm(TimeForm form)
{
    _clock.setForm(form);
    showForm();
}

void LineViewController::showForm() { formAction(_clock.form())->setChecked(true); }

QString LineViewController::stampNow() { return _clock.stamp(steadyNowNs()); }

void LineViewController::markSend() { _clock.sent(steadyNowNs()); }

// Takes the time the session noted for the opening, not the time of this call, so the session must
// have opened the port before.
void LineViewController::portOpened() { _clock.opened(_session->openedAt()); }

// Pieces are matched to the line left open by the batch before. Take a dump line that begins with
// 10 bytes and does not end: _openOffset becomes 10. A next piece of 6 bytes gets offset 10 and
// leaves 16. It continues in place if the pane's revision is unchanged; otherwise it starts a pane
// line of its own, still at offset 10.
void LineViewController::showLines(const ReceivedLines &lines)
{
    // Read once, so that all pieces of a batch are treated alike.
    const bool stamps = _stampsOn();
    const int view = lines.viewMode;
    // A view of its own (one that is no text, pairs or dump) shows its bytes itself.
    if (view < VIEWMODE_ASCII || view > VIEWMODE_HEX_DUMP)
        return;
    QVector<ReceivedText> shown;
    shown.reserve(lines.pieces.size());
    // Whether the pane's last line is the open line's, as the parts before left it.
    bool lastIsOpen = _open && _pane->revision() == _openRevision;
    // The pane is not touched until the loop is over, so its revision cannot tell where a piece
    // stands; `lastIsOpen` keeps track of that for the pieces gathered so far.
    for (const LinePiece &piece : lines.pieces) {
        ReceivedText r;
        switch (view) {
        case VIEWMODE_ASCII:
            // A null text means there is only the bytes to show, as Latin-1; a text that is merely
            // empty still counts as text.
            r.form = piece.text.isNull() ? ReceivedText::Latin1 : ReceivedText::Text;
            break;
        case VIEWMODE_HEX_DUMP:
            r.form = ReceivedText::Dump;
            r.upperCase = _dumpUpper;
            break;
        default:
            r.form = ReceivedText::Pairs;
            r.upperCase = view != VIEWMODE_HEX_LOWERCASE;
            break;
        }
        r.bytes = piece.bytes;
        r.text = piece.text;
        r.runs = piece.runs;
        // The view must be the same as well: a line begun as text that goes on as a dump starts
        // its offsets at 0.
        const bool goesOn = !piece.beginsLine && _open && _openView == view;
        if (piece.beginsLine) {
            // With stamps off the clock is still given the line's time, so that a stamp measured
            // from the line before is right once stamps are turned on.
            if (stamps)
                r.stamp = _clock.stamp(piece.at);
            else
                _clock.passed(piece.at);
        } else {
            // In place while the pane's last line is still this one; else in a line of
            // its own, under a blank stamp.
            r.continues = goesOn && lastIsOpen;
            // A dump's rows are lines of their own, also where they go on in place.
            r.stamp = stamps && (!r.continues || r.form == ReceivedText::Dump) ? blankTimestamp() : QString();
            r.offset = goesOn ? _openOffset : 0;
        }
        // Noted before the skip below, because an empty piece can still be the one that ends the
        // line.
        _open = !piece.endsLine;
        _openView = view;
        _openOffset = r.offset + quint32(r.bytes.size());
        // An empty part of a line begun before shows nothing (a line end that waited).
        if (!piece.beginsLine && r.bytes.isEmpty() && r.text.isEmpty())
            continue;
        shown.append(std::move(r));
        // This piece will be the pane's last line, so the next one may go on in it even if the
        // line was cut off before.
        lastIsOpen = true;
    }
    // Nothing was added to the pane, so the revision noted earlier still holds.
    if (shown.isEmpty())
        return;
    _pane->appendReceived(shown, Qt::black);
    _session->capture()->appendReceived(shown);
    // Read after the append: the pane's own change from it must not look like something else shown
    // in between.
    _openRevision = _pane->revision();
}
