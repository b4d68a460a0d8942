/*
 * Swaps a terminal view in for the output pane and carries bytes between it and the port session.
 * Received bytes go to the view and, decoded to text, to the capture; keys are written straight
 * away, while pastes pass through a queue of lines. paste() fills that queue and sendPaste()
 * writes from it; when a write reports back, either the pause timer calls sendPaste() again or
 * endPaste() resets everything. The queue, its position, the writing flag and the paste's number
 * must change together, because callbacks may arrive after the paste they belong to has ended.
 */
#include "mainwindow/terminalcontroller.h"

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>

#include "formats/ansicolors.h"
#include "formats/settingsdoc.h"
#include "mainwindow/theme.h"
#include "session/capture.h"
#include "session/portsession.h"
#include "widgets/findbar.h"
#include "widgets/outputview.h"
#include "widgets/terminalview.h"

namespace {

// How long the notice that the port is closed stays, after a key found it so.
constexpr int CLOSED_NOTICE_MS = 3000;

// What a line of a paste shows with local echo on: the line, and its Enter as a new line.
QByteArray echoOf(QByteArray line)
{
    // Takes off every trailing CR and LF, so "ls\r", "ls\n" and "ls\r\n" all return as "ls\r\n". A
    // terminal needs both: CR moves to the first column and LF to the next line.
    while (line.endsWith('\r') || line.endsWith('\n'))
        line.chop(1);
    return line + "\r\n";
}

} // namespace

// Blocks until the box is answered. Only a click on Paste, or Enter through the default button,
// returns true; closing the box any other way counts as a refusal.
std::function<bool(QWidget *, int)> TerminalController::askPaste = [](QWidget *parent, int lines) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Paste"),
                    QStringLiteral("Paste %1 lines to the device?").arg(lines), QMessageBox::Cancel,
                    parent);
    QPushButton *paste = box.addButton(QStringLiteral("Paste"), QMessageBox::AcceptRole);
    box.setDefaultButton(paste);
    box.exec();
    return box.clickedButton() == paste;
};

// Edits a copy of the settings and returns nullopt unless OK is chosen, so that the caller can
// leave the current ones alone.
std::function<std::optional<TerminalController::Settings>(QWidget *, const TerminalController::Settings &)>
    TerminalController::askSettings =
        [](QWidget *parent, const Settings &settings) -> std::optional<Settings> {
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Terminal Settings"));
    auto *form = new QFormLayout(&dialog);
    auto *enter = new QComboBox(&dialog);
    // The rows of the box follow this array, which lets the chosen row index it directly further
    // down. Reorder or extend both together.
    const LineEnding endings[] = {LineEnding::CR, LineEnding::LF, LineEnding::CRLF};
    for (const LineEnding e : endings)
        enter->addItem(lineEndingName(e));
    enter->setCurrentText(lineEndingName(settings.enter));
    auto *backspace = new QComboBox(&dialog);
    backspace->addItems({backspaceKeyName(BackspaceKey::Del), backspaceKeyName(BackspaceKey::Bs)});
    backspace->setCurrentText(backspaceKeyName(settings.backspace));
    auto *echo = new QCheckBox(QStringLiteral("Show what is typed"), &dialog);
    echo->setChecked(settings.localEcho);
    auto *scrollback = new QSpinBox(&dialog);
    // The range has to come before the value: a spin box clamps what it is given, and its initial
    // maximum of 99 would cut a scrollback of 5000 down to 99. The same holds for the delay.
    scrollback->setRange(MIN_SCROLLBACK, MAX_SCROLLBACK);
    scrollback->setSingleStep(1000);
    scrollback->setValue(settings.scrollback);
    auto *delay = new QSpinBox(&dialog);
    delay->setRange(0, MAX_PASTE_DELAY_MS);
    delay->setSuffix(QStringLiteral(" ms"));
    delay->setValue(settings.pasteDelayMs);
    form->addRow(QStringLiteral("Enter sends"), enter);
    form->addRow(QStringLiteral("Backspace sends"), backspace);
    form->addRow(QStringLiteral("Local echo"), echo);
    form->addRow(QStringLiteral("Scrollback lines"), scrollback);
    form->addRow(QStringLiteral("Pause after each pasted line"), delay);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    Settings chosen;
    chosen.enter = endings[enter->currentIndex()];
    chosen.backspace = backspaceKeyFromName(backspace->currentText());
    chosen.localEcho = echo->isChecked();
    chosen.scrollback = scrollback->value();
    chosen.pasteDelayMs = delay->value();
    return chosen;
};

TerminalController::TerminalController(PortSession *session, QActionGroup *views, OutputView *pane,
                                       QBoxLayout *paneLayout, FindBar *findBar,
                                       QAction *actionFind, QAbstractButton *clearButton,
                                       QStatusBar *statusbar, QWidget *dialogParent,
                                       QObject *parent)
    : QObject(parent), _session(session), _pane(pane), _paneLayout(paneLayout), _findBar(findBar),
      _statusbar(statusbar), _dialogParent(dialogParent)
{
    TextDecoder::Options capture;
    capture.encoding = TextEncoding::Utf8;
    capture.escapes = false;
    capture.colourCodes = true;
    capture.logText = true;
    _captureText = TextDecoder(capture);

    actionTerminal = new QAction(QStringLiteral("Terminal"), this);
    actionTerminal->setObjectName(QStringLiteral("actionTerminal"));
    actionTerminal->setCheckable(true);
    actionTerminal->setStatusTip(
        QStringLiteral("Show received bytes as a terminal does; keys go to the device"));
    // An exclusive group unchecks this entry when another view is chosen, and the toggled(false)
    // from that brings the pane back.
    views->addAction(actionTerminal);
    actionTerminal_Settings = new QAction(QStringLiteral("Terminal Settings…"), this);
    actionTerminal_Settings->setObjectName(QStringLiteral("actionTerminal_Settings"));
    actionTerminal_Settings->setStatusTip(
        QStringLiteral("What Enter and Backspace send, local echo, scrollback, paste pause"));
    actionStop_Paste = new QAction(QStringLiteral("Stop Paste"), this);
    actionStop_Paste->setObjectName(QStringLiteral("actionStop_Paste"));
    actionStop_Paste->setVisible(false);

    btnStopPaste = new QToolButton(statusbar);
    btnStopPaste->setObjectName(QStringLiteral("btnStopPaste"));
    btnStopPaste->setDefaultAction(actionStop_Paste);
    btnStopPaste->setToolTip(QStringLiteral("Stop sending the paste"));
    btnStopPaste->hide();
    statusbar->addPermanentWidget(btnStopPaste);
    _pastePause = new QTimer(this);
    // Armed anew after each finished write, so the pause runs from the end of one line's write and
    // not at a fixed rate.
    _pastePause->setSingleShot(true);

    connect(actionTerminal, &QAction::toggled, this, &TerminalController::onViewToggled);
    connect(actionTerminal_Settings, &QAction::triggered, this, &TerminalController::onTerminalSettings);
    connect(actionStop_Paste, &QAction::triggered, this, &TerminalController::stopPaste);
    connect(_pastePause, &QTimer::timeout, this, &TerminalController::sendPaste);
    connect(_session, &PortSession::receivedTerminal, this, &TerminalController::onReceived);
    // The window's Find and its eraser work on what is shown.
    connect(actionFind, &QAction::triggered, this, [this] {
        // The window's Find action reaches this slot in other views too. The check also keeps
        // terminalView from being null, since checking the entry makes the view.
        if (isActive())
            terminalView->openSearch();
    });
    connect(clearButton, &QAbstractButton::clicked, this, [this] {
        if (isActive())
            terminalView->clear();
    });
}

// Makes the view on the first call and returns the same one afterwards. Code that may run before
// the terminal was ever chosen has to call this instead of using the pointer.
TerminalView *TerminalController::view()
{
    if (terminalView)
        return terminalView;
    terminalView = new TerminalView(_paneLayout->parentWidget());
    terminalView->setObjectName(QStringLiteral("terminalView"));
    terminalView->setTerminalFont(QFont(EDITOR_FONT, 9));
    // Stays hidden until onViewToggled() shows it, because received bytes or a paste can also be
    // what creates it.
    terminalView->hide();
    _paneLayout->insertWidget(_paneLayout->indexOf(_pane) + 1, terminalView, 3);
    terminalView->setMenuEntries({actionStop_Paste, actionTerminal_Settings});
    connect(terminalView, &TerminalView::keyBytes, this, &TerminalController::onKeyBytes);
    connect(terminalView, &TerminalView::pasteRequested, this, &TerminalController::paste);
    // Hands the new view the settings kept so far. This works only once terminalView is set, as
    // setSettings() skips the view while the pointer is null.
    setSettings(_settings);
    return terminalView;
}

QList<QAction *> TerminalController::viewEntries() const { return {actionTerminal}; }

QList<QAction *> TerminalController::menuEntries() const { return {actionTerminal_Settings}; }

bool TerminalController::isActive() const { return actionTerminal->isChecked(); }

void TerminalController::onViewToggled(bool on)
{
    if (on) {
        // The find bar belongs to the pane, which goes out of sight.
        if (_findBar->isOpen())
            _findBar->dismiss();
        _pane->hide();
        view()->show();
        // With the focus here, typing goes to the device without a click first.
        terminalView->setFocus();
    } else {
        view()->hide();
        _pane->show();
        _pane->setFocus();
    }
}

void TerminalController::onReceived(const QByteArray &bytes)
{
    view()->feed(bytes);
    // The capture of the text shown holds what the terminal shows as text: no escape
    // sequences and none of the controls it carries out.
    const TextDecoder::Text text = _captureText.decode(bytes);
    // A chunk of nothing but escape sequences decodes to empty text and adds nothing to the
    // capture.
    if (!text.text.isEmpty())
        _session->capture()->appendText(text.text);
}

void TerminalController::onKeyBytes(const QByteArray &bytes)
{
    if (!_session->write(bytes.toStdString()))
        _statusbar->showMessage(QStringLiteral("The port is not open"), CLOSED_NOTICE_MS);
}

// Splits the text into lines that end as the Enter setting says, and starts sending unless a paste
// is already under way.
void TerminalController::paste(const QString &text)
{
    QList<QByteArray> lines = pasteLines(view()->bracketed(text), _settings.enter);
    if (lines.isEmpty())
        return;
    // Checked before the question, so that nobody is asked about a paste that cannot go out.
    if (!_session->isOpen()) {
        _statusbar->showMessage(QStringLiteral("The port is not open"), CLOSED_NOTICE_MS);
        return;
    }
    if (lines.size() > PASTE_LINES_WITHOUT_ASKING && !askPaste(_dialogParent, lines.size()))
        return;
    // A paste while one goes out follows it.
    const bool idle = !isPasting();
    // The idle state is read after the question, during which a running paste may have finished,
    // and before this append, which makes isPasting() true. If a paste is running, its done
    // callback finds the added lines and goes on with them.
    _pasteLines += lines;
    if (idle) {
        ++_pasteId;
        actionStop_Paste->setVisible(true);
        btnStopPaste->show();
        sendPaste();
    }
}

// The queue can be used up while its last write is still out: after the third of three lines
// _pasteNext is 3, yet the paste lasts until that write reports back.
bool TerminalController::isPasting() const { return _pasteNext < _pasteLines.size() || _pasteWriting; }

void TerminalController::sendPaste()
{
    if (_pasteNext >= _pasteLines.size()) {
        endPaste();
        return;
    }
    // Without a pause, one write: the writer reports its progress and can stop it.
    QByteArray bytes;
    QByteArray echo;
    const int from = _pasteNext;
    const int to = _settings.pasteDelayMs > 0 ? from + 1 : _pasteLines.size();
    for (int i = from; i < to; ++i) {
        bytes += _pasteLines[i];
        // A last line without an Enter is echoed as it is, so the cursor stays behind it.
        echo += _pasteLines[i].endsWith('\r') || _pasteLines[i].endsWith('\n')
                    ? echoOf(_pasteLines[i])
                    : _pasteLines[i];
    }
    // Moved on before the write, because the done callback compares it with the queue's size to
    // see whether lines are left.
    _pasteNext = to;
    WriteRequest request;
    request.tag = WRITE_PASTE;
    // Both callbacks hold this number by value. endPaste() raises _pasteId, so callbacks of an
    // ended paste no longer match and do nothing.
    const quint64 id = _pasteId;
    // The echo waits for the begin callback, so lines of a paste stopped before then are not shown
    // as typed.
    request.begin = [this, echo, id] {
        if (id == _pasteId && terminalView->localEcho())
            terminalView->feed(echo);
    };
    request.done = [this, id](const WriterThread::Result &result) {
        if (id != _pasteId)
            return;
        _pasteWriting = false;
        // A cancelled or failed write drops all lines still queued, those of pastes added
        // meanwhile included.
        if (result.cancelled || !result.error.isEmpty()) {
            endPaste();
        } else if (_pasteNext < _pasteLines.size()) {
            // The pause can be 0 here, when lines were added during an unpaced write; the timer
            // then fires on the next pass of the event loop.
            _pastePause->start(_settings.pasteDelayMs);
        } else {
            endPaste();
        }
    };
    // Set before the write, so that a report arriving early is not overwritten afterwards.
    _pasteWriting = true;
    if (!_session->write(bytes.toStdString(), request)) {
        _pasteWriting = false;
        endPaste();
        return;
    }
    showPasteProgress();
}

void TerminalController::showPasteProgress()
{
    // A paste without pauses is one write, whose progress the window shows already.
    if (_settings.pasteDelayMs > 0)
        _statusbar->showMessage(QStringLiteral("Pasting: line %1 of %2")
                                    .arg(_pasteNext)
                                    .arg(_pasteLines.size()));
}

// Works during a pause as well: no write of the paste is out then, and endPaste() stops the timer
// that would send the next line.
void TerminalController::stopPaste()
{
    if (!isPasting())
        return;
    // What the port took stays sent; the rest goes.
    _session->writer()->cancel(WRITE_PASTE);
    endPaste();
}

// The common end of finished, failed and stopped pastes, leaving the queue empty for the next
// paste().
void TerminalController::endPaste()
{
    // Worked out before the queue is cleared, which would make the size 0. Only a paced paste put
    // up progress messages of its own, so only then is the status bar cleared.
    const bool paced = _pasteLines.size() > 1 && _settings.pasteDelayMs > 0;
    ++_pasteId;
    _pastePause->stop();
    _pasteLines.clear();
    _pasteNext = 0;
    _pasteWriting = false;
    actionStop_Paste->setVisible(false);
    btnStopPaste->hide();
    if (paced)
        _statusbar->clearMessage();
}

// The pause is not passed to the view: sendPaste() reads it from _settings for each batch, so a
// change also affects a paste under way.
void TerminalController::setSettings(const Settings &settings)
{
    _settings = settings;
    // The view takes them when it is made.
    if (!terminalView)
        return;
    terminalView->setEnter(settings.enter);
    terminalView->setBackspace(settings.backspace);
    terminalView->setLocalEcho(settings.localEcho);
    terminalView->setScrollback(settings.scrollback);
}

void TerminalController::onTerminalSettings()
{
    if (const std::optional<Settings> chosen = askSettings(_dialogParent, _settings))
        setSettings(*chosen);
}

// Local echo is on only for exactly "on"; a missing value leaves it off. Going through
// setSettings() also updates a view that already exists.
void TerminalController::load(const SettingsValues &v)
{
    Settings s;
    s.enter = enterFromName(v.terminalEnter);
    s.backspace = backspaceKeyFromName(v.terminalBackspace);
    s.localEcho = v.terminalLocalEcho == QLatin1String("on");
    s.scrollback = settingNumber(v.terminalScrollback, DEFAULT_SCROLLBACK, MIN_SCROLLBACK, MAX_SCROLLBACK);
    s.pasteDelayMs = settingNumber(v.terminalPasteDelayMs, 0, 0, MAX_PASTE_DELAY_MS);
    setSettings(s);
}

// Writes only what differs from the defaults: a pause of 0 leaves its field untouched, one of 50
// stores "50". load() must therefore turn a missing value into the same default.
void TerminalController::save(SettingsValues &v) const
{
    const Settings defaults;
    if (_settings.enter != defaults.enter)
        v.terminalEnter = lineEndingName(_settings.enter);
    if (_settings.backspace != defaults.backspace)
        v.terminalBackspace = backspaceKeyName(_settings.backspace);
    if (_settings.localEcho)
        v.terminalLocalEcho = QStringLiteral("on");
    if (_settings.scrollback != defaults.scrollback)
        v.terminalScrollback = QString::number(_settings.scrollback);
    if (_settings.pasteDelayMs != defaults.pasteDelayMs)
        v.terminalPasteDelayMs = QString::number(_settings.pasteDelayMs);
}
