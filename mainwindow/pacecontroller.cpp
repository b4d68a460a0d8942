/*
 * Keeps the pace chosen for sending and puts it onto write requests. A pace comes from the dialog
 * or the settings file through setPace and counts for requests given to applyTo afterwards, as its
 * values are copied into each request. applyTo also wraps the request's begin and done callbacks
 * to count the paced writes under way. From the pace and that count, updateStatus works out what
 * the label says and whether the Stop button shows, so each change of either is followed by a call
 * to it.
 */
#include "mainwindow/pacecontroller.h"

#include <QAction>
#include <QStatusBar>
#include <QToolButton>

#include "formats/errors.h"
#include "formats/settingsdoc.h"
#include "session/portsession.h"
#include "widgets/elidedlabel.h"
#include "widgets/pacedialog.h"

namespace {

// A number of the settings file within its bounds, else the default.
int readMs(const QString &text, int low, int high, int fallback)
{
    // Empty text, text that is no number and one too large for an int all leave ok false. A number
    // out of bounds is not clamped but replaced: with bounds 1 to 1000 and a fallback of 20, "0",
    // "5000" and "abc" all give 20.
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok && value >= low && value <= high ? value : fallback;
}

} // namespace

std::function<std::optional<PaceSetting>(QWidget *, const PaceSetting &)> PaceController::askPace =
    [](QWidget *parent, const PaceSetting &pace) -> std::optional<PaceSetting> {
    PaceDialog dialog(pace, parent);
    // Cancel and closing the dialog give no value, which onSendPace takes as keeping the present
    // pace.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.pace();
};

PaceController::PaceController(QStatusBar *statusbar, QWidget *dialogParent,
                               std::function<void()> stopSending, QObject *parent)
    : QObject(parent), _dialogParent(dialogParent), _stopSending(std::move(stopSending))
{
    actionSendPace = new QAction(QStringLiteral("Send Pace…"), this);
    actionSendPace->setObjectName(QStringLiteral("actionSendPace"));
    actionSendPace->setStatusTip(QStringLiteral(
        "Send a character or a line at a time, or each line after the device's prompt"));
    connect(actionSendPace, &QAction::triggered, this, &PaceController::onSendPace);

    lblPace = new ElidedLabel(statusbar);
    lblPace->setObjectName(QStringLiteral("lblPace"));
    lblPace->setCursor(Qt::PointingHandCursor);
    // Permanent, so that the "Sending: …" messages do not hide it or the Stop button.
    statusbar->addPermanentWidget(lblPace);
    connect(lblPace, &ElidedLabel::clicked, this, &PaceController::onSendPace);
    btnStopSend = new QToolButton(statusbar);
    btnStopSend->setObjectName(QStringLiteral("btnStopSend"));
    btnStopSend->setText(QStringLiteral("Stop"));
    btnStopSend->setToolTip(QStringLiteral("Stop sending; what the device took stays sent"));
    statusbar->addPermanentWidget(btnStopSend);
    // The button does not hide itself: it goes when the done callbacks of the stopped writes bring
    // the count back to zero.
    connect(btnStopSend, &QToolButton::clicked, this, [this] { _stopSending(); });
    // Last, because it uses the label and the button made above.
    updateStatus();
}

QList<QAction *> PaceController::menuEntries() const { return {actionSendPace}; }

void PaceController::setPace(const PaceSetting &pace)
{
    _pace = pace;
    updateStatus();
}

void PaceController::onSendPace()
{
    if (const std::optional<PaceSetting> chosen = askPace(_dialogParent, _pace))
        setPace(*chosen);
}

void PaceController::applyTo(WriteRequest &request)
{
    Pace &p = request.pace;
    switch (_pace.mode) {
    // Leaves before the callbacks are wrapped, so a write without a pace is not counted and shows
    // no Stop button.
    case PaceMode::None: return;
    case PaceMode::PerCharacter:
        p.kind = Pace::Kind::PerCharacter;
        p.delayMs = _pace.characterDelayMs;
        break;
    case PaceMode::PerLine:
        p.kind = Pace::Kind::PerLine;
        p.delayMs = _pace.lineDelayMs;
        break;
    case PaceMode::Prompt:
        try {
            // Converted before the kind is set: if it throws, the request goes out with the pace
            // it came with instead of waiting for a prompt it does not have.
            p.prompt = pacePromptBytes(_pace).toStdString();
        } catch (const ValueError &) {
            return;   // the dialog lets no such prompt through; a hand-edited file might
        }
        p.kind = Pace::Kind::Prompt;
        p.timeoutMs = _pace.timeoutMs;
        break;
    }
    // Counted from its turn to its end, which both come only to a write that was queued.
    request.begin = [this, first = request.begin] {
        // The wrappers hold this controller and the callbacks the request already had, which may
        // be empty. The controller must outlive the writes it has been applied to.
        ++_pacedUnderWay;
        updateStatus();
        if (first)
            first();
    };
    request.done = [this, follow = request.done](const WriteResult &result) {
        // With two paced writes counted, the first to end leaves 1 and the button stays; the
        // second leaves 0 and hides it. The caller's callback follows, so it sees the count
        // already lowered.
        --_pacedUnderWay;
        updateStatus();
        if (follow)
            follow(result);
    };
}

void PaceController::updateStatus()
{
    lblPace->setText(paceDescription(_pace));
    lblPace->setVisible(_pace.mode != PaceMode::None);
    btnStopSend->setVisible(_pacedUnderWay > 0);
}

void PaceController::load(const SettingsValues &v)
{
    // Starts from the defaults, and each field serves as its own fallback when the file's text for
    // it is missing or unusable.
    PaceSetting p;
    p.mode = paceModeFromName(v.paceMode).value_or(PaceMode::None);
    p.characterDelayMs = readMs(v.paceCharacterMs, 1, PACE_MAX_DELAY_MS, p.characterDelayMs);
    p.lineDelayMs = readMs(v.paceLineMs, 1, PACE_MAX_DELAY_MS, p.lineDelayMs);
    if (!v.pacePrompt.isEmpty())
        p.prompt = v.pacePrompt;
    p.timeoutMs = readMs(v.paceTimeoutMs, 1, PACE_MAX_TIMEOUT_MS, p.timeoutMs);
    // Through setPace, so that the status bar follows the loaded pace.
    setPace(p);
}

void PaceController::save(SettingsValues &v) const
{
    // A field equal to its default is not written at all: v keeps what it held there.
    const PaceSetting defaults;
    if (_pace.mode != defaults.mode)
        v.paceMode = paceModeName(_pace.mode);
    if (_pace.characterDelayMs != defaults.characterDelayMs)
        v.paceCharacterMs = QString::number(_pace.characterDelayMs);
    if (_pace.lineDelayMs != defaults.lineDelayMs)
        v.paceLineMs = QString::number(_pace.lineDelayMs);
    if (_pace.prompt != defaults.prompt)
        v.pacePrompt = _pace.prompt;
    if (_pace.timeoutMs != defaults.timeoutMs)
        v.paceTimeoutMs = QString::number(_pace.timeoutMs);
}
