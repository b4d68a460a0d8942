/*
 * Lets the user choose how a send is paced and hands the choice back as a PaceSetting. The
 * constructor fills the widgets from a given setting, updateEnabled leaves usable only the fields
 * the chosen mode needs, and pace() reads the widgets back, disabled ones included. accept()
 * stands between the OK button and closing, so a prompt that cannot be turned into bytes keeps the
 * dialog open.
 */
#include "widgets/pacedialog.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "formats/errors.h"

namespace {

QSpinBox *msBox(int value, int low, int high, const char *name)
{
    auto *box = new QSpinBox();
    box->setObjectName(QString::fromLatin1(name));
    // The range comes before the value: a new spin box ends at 99, so a value of 500 set first
    // would be cut to 99.
    box->setRange(low, high);
    box->setSuffix(QStringLiteral(" ms"));
    box->setValue(value);
    return box;
}

} // namespace

PaceDialog::PaceDialog(const PaceSetting &pace, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Send Pace"));
    auto *grid = new QGridLayout();
    _modes = new QButtonGroup(this);
    const char *texts[] = {"All at once", "Pause after each character", "Pause after each line",
                           "Wait for Prompt after each line"};
    const char *names[] = {"rdoPaceNone", "rdoPaceCharacter", "rdoPaceLine", "rdoPacePrompt"};
    for (int i = 0; i < 4; ++i) {
        auto *button = new QRadioButton(QString::fromUtf8(texts[i]));
        button->setObjectName(QString::fromLatin1(names[i]));
        // The id is the mode's number. updateEnabled and pace() cast it back to PaceMode, so the
        // order of the texts and names must be that of the enum's values.
        _modes->addButton(button, i);
        grid->addWidget(button, i == 3 ? 3 : i, 0);
    }
    _characterMs = msBox(pace.characterDelayMs, 1, PACE_MAX_DELAY_MS, "spnPaceCharacter");
    _lineMs = msBox(pace.lineDelayMs, 1, PACE_MAX_DELAY_MS, "spnPaceLine");
    _prompt = new QLineEdit(pace.prompt);
    _prompt->setObjectName(QStringLiteral("txtPacePrompt"));
    _prompt->setToolTip(QStringLiteral("What the device prints when it wants the next line; "
                                       "\\r, \\n and \\t stand for their characters"));
    _timeoutMs = msBox(pace.timeoutMs, 1, PACE_MAX_TIMEOUT_MS, "spnPaceTimeout");
    _timeoutMs->setToolTip(QStringLiteral("A prompt later than this stops the send"));
    grid->addWidget(_characterMs, 1, 1);
    grid->addWidget(_lineMs, 2, 1);
    auto *promptRow = new QGridLayout();
    promptRow->addWidget(new QLabel(QStringLiteral("Prompt:")), 0, 0);
    promptRow->addWidget(_prompt, 0, 1);
    promptRow->addWidget(new QLabel(QStringLiteral("Time-out:")), 1, 0);
    promptRow->addWidget(_timeoutMs, 1, 1);
    grid->addLayout(promptRow, 4, 0, 1, 2);

    _problem = new QLabel();
    _problem->setStyleSheet(QStringLiteral("color: #c00000"));
    _problem->hide();
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &PaceDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &PaceDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("For the send box, quick-send rows and files:")));
    layout->addLayout(grid);
    layout->addWidget(_problem);
    layout->addWidget(buttons);

    _modes->button(int(pace.mode))->setChecked(true);
    // Connected after the first mode is checked, so the state at opening needs the call of
    // updateEnabled that follows.
    connect(_modes, &QButtonGroup::idToggled, this, &PaceDialog::updateEnabled);
    updateEnabled();
}

void PaceDialog::updateEnabled()
{
    const auto mode = PaceMode(_modes->checkedId());
    _characterMs->setEnabled(mode == PaceMode::PerCharacter);
    _lineMs->setEnabled(mode == PaceMode::PerLine);
    _prompt->setEnabled(mode == PaceMode::Prompt);
    _timeoutMs->setEnabled(mode == PaceMode::Prompt);
}

PaceSetting PaceDialog::pace() const
{
    PaceSetting p;
    p.mode = PaceMode(_modes->checkedId());
    // Values of the modes not chosen are returned too, so that they are still there when the user
    // goes back to such a mode.
    p.characterDelayMs = _characterMs->value();
    p.lineDelayMs = _lineMs->value();
    p.prompt = _prompt->text();
    p.timeoutMs = _timeoutMs->value();
    return p;
}

void PaceDialog::accept()
{
    const PaceSetting p = pace();
    if (p.mode == PaceMode::Prompt) {
        try {
            // Called only for the ValueError it throws on a bad prompt; the bytes are dropped.
            // With another mode the prompt is not looked at.
            pacePromptBytes(p);
        } catch (const ValueError &e) {
            _problem->setText(failureText(e));
            _problem->show();
            return;
        }
    }
    QDialog::accept();
}
