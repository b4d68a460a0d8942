/*
 * Connects the session's Capture with the window: menu entries, dialogs, a status bar label and
 * the saved settings. A capture chosen in the menu goes through the file dialog, the question
 * about an existing file and startCapture(), which other code may also call directly. Capture's
 * stateChanged signal swaps the menu entries and shows the label, and a timer refreshes the byte
 * count while a capture runs. The last folder and form are remembered after a successful start,
 * and are offered the next time and saved. The folder for capturing each opened port is kept in
 * Capture, where an empty folder means off.
 */
#include "mainwindow/capturecontroller.h"

#include <memory>

#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTimer>

#include "formats/capturename.h"
#include "formats/diagnostic.h"
#include "formats/errors.h"
#include "formats/settingsdoc.h"
#include "session/portsession.h"
#include "widgets/balloontip.h"
#include "widgets/elidedlabel.h"

namespace {

// How often the status bar's byte count is brought up to date.
constexpr int CAPTURE_STATUS_EVERY_MS = 250;

// The dialog selects a filter by its full text, so the list and the later selections must use the
// same strings.
const QString TEXT_FILTER = QStringLiteral("Text as shown (*.log *.txt)");
const QString RAW_FILTER = QStringLiteral("Raw received bytes (*.bin)");
const QString ALL_FILTER = QStringLiteral("All files (*)");

// The word for the form in the settings: save() writes it and load() compares with it, so changing
// it would make saved choices unreadable.
QString formName(CaptureForm form)
{
    return form == CaptureForm::Raw ? QStringLiteral("raw") : QStringLiteral("text");
}

} // namespace

// Builds the dialog without showing it and leaves it to the caller to delete; askCaptureFile holds
// it in a unique_ptr. The form chosen is kept in the radio buttons, where captureChoiceOf() finds
// it by object name.
QFileDialog *CaptureController::makeCaptureFileDialog(QWidget *parent, const QString &suggested,
                                                      CaptureForm form)
{
    auto *dialog = new QFileDialog(parent, QStringLiteral("Capture to file"));
    // Qt's own dialog, which takes the form's choice under the name; the file's suffix
    // names no form. Existing files are asked about after.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    // Without this the dialog would ask about overwriting by itself, before askExisting can offer
    // to append.
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilters({TEXT_FILTER, RAW_FILTER, ALL_FILTER});
    dialog->selectNameFilter(form == CaptureForm::Raw ? RAW_FILTER : TEXT_FILTER);
    dialog->setDirectory(QFileInfo(suggested).absolutePath());
    dialog->selectFile(QFileInfo(suggested).fileName());

    auto *choices = new QGroupBox(QStringLiteral("Capture"), dialog);
    choices->setObjectName(QStringLiteral("grpCaptureForm"));
    auto *text = new QRadioButton(QStringLiteral("&Text as shown"), choices);
    text->setObjectName(QStringLiteral("rdoCaptureText"));
    text->setToolTip(QStringLiteral("What Save Log would write: the pane's lines, with their timestamps"));
    auto *raw = new QRadioButton(QStringLiteral("&Raw received bytes"), choices);
    raw->setObjectName(QStringLiteral("rdoCaptureRaw"));
    raw->setToolTip(QStringLiteral("Exactly what the device sent"));
    (form == CaptureForm::Raw ? raw : text)->setChecked(true);
    auto *row = new QHBoxLayout(choices);
    row->addWidget(text);
    row->addWidget(raw);
    row->addStretch(1);
    // Qt's own dialog lays itself out in a grid, and the choices become a new last row of it,
    // starting at column 1. With another kind of layout they are simply added at its end.
    if (auto *grid = qobject_cast<QGridLayout *>(dialog->layout()))
        grid->addWidget(choices, grid->rowCount(), 0, 1, grid->columnCount());
    else
        dialog->layout()->addWidget(choices);

    // The name follows the form while it has the other form's suffix, and so does the
    // filter: a name the user made up is theirs.
    QObject::connect(raw, &QRadioButton::toggled, dialog, [dialog](bool isRaw) {
        // Watching the raw button is enough for both directions, since the two radio buttons share
        // a parent and exclude each other. The connection is made after the first setChecked(), so
        // the suggested name is not touched while the dialog is built.
        dialog->selectNameFilter(isRaw ? RAW_FILTER : TEXT_FILTER);
        // The object name Qt gives the name field inside its own dialog. If it is not found, the
        // filter still follows the form and the name stays as typed.
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (!name)
            return;
        const QString from = isRaw ? QStringLiteral(".log") : QStringLiteral(".bin");
        QString typed = name->text();
        // Choosing raw turns "a.log" or "a.LOG" into "a.bin", and choosing text turns it back to
        // "a.log"; "notes.txt" is left alone both ways.
        if (typed.endsWith(from, Qt::CaseInsensitive)) {
            typed.chop(from.size());
            name->setText(typed + (isRaw ? QStringLiteral(".bin") : QStringLiteral(".log")));
        }
    });
    return dialog;
}

// The form comes from the radio button and not from the filter or the suffix, so "a.bin" with the
// text button checked is a text capture. With no file selected, value(0) gives an empty path
// instead of reading past the list.
CaptureController::CaptureChoice CaptureController::captureChoiceOf(const QFileDialog *dialog)
{
    const auto *raw = dialog->findChild<QRadioButton *>(QStringLiteral("rdoCaptureRaw"));
    return {dialog->selectedFiles().value(0),
            raw && raw->isChecked() ? CaptureForm::Raw : CaptureForm::Text};
}

std::function<std::optional<CaptureController::CaptureChoice>(QWidget *, const QString &,
                                                              CaptureForm)>
    CaptureController::askCaptureFile = [](QWidget *parent, const QString &suggested,
                                           CaptureForm form) -> std::optional<CaptureChoice> {
    const std::unique_ptr<QFileDialog> dialog(makeCaptureFileDialog(parent, suggested, form));
    // An accepted dialog without a file counts as cancelled, so callers never get an empty path
    // from here.
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().value(0).isEmpty())
        return std::nullopt;
    return captureChoiceOf(dialog.get());
};

std::function<CaptureController::Existing(QWidget *, const QString &)> CaptureController::askExisting =
    [](QWidget *parent, const QString &path) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Capture to file"),
                        QStringLiteral("%1 exists.\nAppend the capture to it, or replace what it holds?")
                            .arg(QDir::toNativeSeparators(path)),
                        QMessageBox::Cancel, parent);
        // The path is part of the message; as plain text, a folder or file name that looks like
        // markup is shown literally.
        box.setTextFormat(Qt::PlainText);
        QPushButton *append = box.addButton(QStringLiteral("Append"), QMessageBox::AcceptRole);
        QPushButton *replace = box.addButton(QStringLiteral("Replace"), QMessageBox::DestructiveRole);
        // Enter chooses Append, which keeps what the file holds.
        box.setDefaultButton(append);
        box.exec();
        // The buttons are compared by pointer, and whatever is neither of the two, such as Cancel
        // or Escape, means Cancel.
        return box.clickedButton() == append    ? Existing::Append
               : box.clickedButton() == replace ? Existing::Replace
                                                : Existing::Cancel;
    };

// Returns an empty string when the user cancels, which onCaptureEveryPort() relies on.
std::function<QString(QWidget *, const QString &)> CaptureController::askCaptureFolder =
    [](QWidget *parent, const QString &folder) {
        return QFileDialog::getExistingDirectory(
            parent, QStringLiteral("Capture every port opened to folder"), folder);
    };

CaptureController::CaptureController(PortSession *session, QWidget *pane, QStatusBar *statusbar,
                                     QComboBox *portBox, QWidget *dialogParent, QObject *parent)
    : QObject(parent), _session(session), _pane(pane), _portBox(portBox),
      _dialogParent(dialogParent)
{
    actionCapture = new QAction(QStringLiteral("Capture to File…"), this);
    actionCapture->setObjectName(QStringLiteral("actionCapture"));
    actionCapture->setStatusTip(QStringLiteral("Write what arrives to a file as it arrives"));
    actionStop_Capture = new QAction(QStringLiteral("Stop Capture"), this);
    actionStop_Capture->setObjectName(QStringLiteral("actionStop_Capture"));
    actionStop_Capture->setVisible(false);
    actionCapture_Every_Port = new QAction(QStringLiteral("Capture Every Port Opened"), this);
    actionCapture_Every_Port->setObjectName(QStringLiteral("actionCapture_Every_Port"));
    actionCapture_Every_Port->setCheckable(true);
    actionCapture_Every_Port->setStatusTip(
        QStringLiteral("Each open of a port starts a capture file of its own"));

    // Permanent, so that the "Sending: …" messages do not take its place.
    lblCapture = new ElidedLabel(statusbar);
    lblCapture->setObjectName(QStringLiteral("lblCapture"));
    lblCapture->setElideMode(Qt::ElideMiddle);   // the byte count ends it
    // Its whole text while there is room, less when there is not.
    lblCapture->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    lblCapture->setVisible(false);
    statusbar->addPermanentWidget(lblCapture);
    _statusTimer = new QTimer(this);
    _statusTimer->setInterval(CAPTURE_STATUS_EVERY_MS);

    connect(actionCapture, &QAction::triggered, this, &CaptureController::onCaptureToFile);
    connect(actionStop_Capture, &QAction::triggered, this, &CaptureController::onStopCapture);
    // Connected to triggered and not toggled: setChecked() in load() or after a cancelled folder
    // dialog emits no triggered, so it cannot open the folder dialog again.
    connect(actionCapture_Every_Port, &QAction::triggered, this,
            &CaptureController::onCaptureEveryPort);
    connect(_statusTimer, &QTimer::timeout, this, &CaptureController::updateCaptureStatus);
    Capture *capture = _session->capture();
    // Starts and stops show at once through this signal; the timer is there for the byte count,
    // which grows in between.
    connect(capture, &Capture::stateChanged, this, &CaptureController::updateCaptureStatus);
    connect(capture, &Capture::failed, this, &CaptureController::onCaptureFailed);
}

QList<QAction *> CaptureController::menuEntries() const
{
    return {actionCapture, actionStop_Capture, actionCapture_Every_Port};
}

void CaptureController::showBalloon(const QString &title, const QString &message)
{
    BalloonTip::showBalloon(QIcon(), title, message, _pane->mapToGlobal(QPoint(20, 20)),
                            BALLOON_TIMEOUT_MS);
}

void CaptureController::onCaptureToFile()
{
    // An empty or since deleted folder falls back to the current directory.
    const QString folder = QFileInfo(_captureFolder).isDir() ? _captureFolder : QDir::currentPath();
    // While a port is open its own name is used, because the box may by then show another one.
    const QString port = _session->isOpen() ? QString::fromStdString(_session->port().port())
                                            : _portBox->currentText();
    const QString suggested = QDir(folder).filePath(
        captureFileName(port, QDateTime::currentDateTime(), _captureForm == CaptureForm::Raw));
    const std::optional<CaptureChoice> choice = askCaptureFile(_dialogParent, suggested, _captureForm);
    if (!choice)
        return;
    // A new file needs no question, and Append stands for it here: it leaves replace false below.
    const Existing existing = QFileInfo::exists(choice->path) ? askExisting(_dialogParent, choice->path)
                                                              : Existing::Append;
    if (existing == Existing::Cancel)
        return;
    startCapture(choice->path, choice->form, existing == Existing::Replace);
}

bool CaptureController::startCapture(const QString &path, CaptureForm form, bool replace)
{
    Capture *capture = _session->capture();
    try {
        capture->start(path, form, replace);
    } catch (const FileError &e) {
        showBalloon(QStringLiteral("Capture failed"), failureText(e));
        printDiagnostic(__LINE__, e);
        return false;
    }
    // Reached after start() has succeeded, so a file that could not be opened does not change the
    // folder and form offered next.
    _captureFolder = QFileInfo(path).absolutePath();
    _captureForm = form;
    // A capture every port opened takes the form last chosen.
    if (actionCapture_Every_Port->isChecked())
        capture->setEveryPort(capture->everyPortFolder(), form);
    return true;
}

// The menu entries and the label are not changed here; updateCaptureStatus() does that when
// Capture reports its new state.
void CaptureController::onStopCapture() { _session->capture()->stop(); }

void CaptureController::onCaptureEveryPort(bool checked)
{
    Capture *capture = _session->capture();
    if (!checked) {
        // An empty folder is the off state, which save() also tests for.
        capture->setEveryPort(QString(), _captureForm);
        return;
    }
    // The dialog opens in the folder already set, else in that of the last capture if it still
    // exists, else in the home directory.
    const QString start = !capture->everyPortFolder().isEmpty() ? capture->everyPortFolder()
                          : QFileInfo(_captureFolder).isDir() ? _captureFolder
                                                               : QDir::homePath();
    const QString folder = askCaptureFolder(_dialogParent, start);
    if (folder.isEmpty()) {
        // The click has already checked the entry, so a cancelled dialog must uncheck it.
        // Capture's setting was not touched.
        actionCapture_Every_Port->setChecked(false);
        return;
    }
    capture->setEveryPort(folder, _captureForm);
}

// For failures Capture reports by signal; a FileError thrown by start() is handled in
// startCapture().
void CaptureController::onCaptureFailed(const QString &message)
{
    showBalloon(QStringLiteral("Capture stopped"), message);
    printDiagnostic(__LINE__, message);
}

void CaptureController::updateCaptureStatus()
{
    const Capture *capture = _session->capture();
    const bool on = capture->isCapturing();
    // One of the two entries is visible at a time, so a second capture cannot be started from the
    // menu while one runs.
    actionCapture->setVisible(!on);
    actionStop_Capture->setVisible(on);
    lblCapture->setVisible(on);
    if (!on) {
        _statusTimer->stop();
        return;
    }
    // The timer's own timeout leads here too, and start() on a running timer would begin its
    // interval anew each time.
    if (!_statusTimer->isActive())
        _statusTimer->start();
    const QString path = QDir::toNativeSeparators(capture->path());
    const QString name = QFileInfo(capture->path()).fileName();
    // The C locale gives the same form of size everywhere, such as "2.00 KiB" for 2048 bytes. Both
    // values go in with one arg() call, so a "%2" within the file name is not taken for the size's
    // place.
    lblCapture->setText(capture->waitingForReader()
                            ? QStringLiteral("Capturing to %1: waiting for a program to read it")
                                  .arg(name)
                            : QStringLiteral("Capturing to %1: %2")
                                  .arg(name, QLocale::c().formattedDataSize(capture->written())));
    lblCapture->setToolTip(path);   // the whole path, rather than the text
}

void CaptureController::save(SettingsValues &v) const
{
    v.captureFolder = _captureFolder;
    // With no folder remembered and the form still text, the field is left as it came, so a user
    // who never captured gets no entry for it.
    if (!_captureFolder.isEmpty() || _captureForm != CaptureForm::Text)
        v.captureForm = formName(_captureForm);
    // Asked from Capture, which holds the folder in force, and not from the menu entry's check
    // mark.
    const QString everyPort = _session->capture()->everyPortFolder();
    if (!everyPort.isEmpty()) {
        v.captureEveryPort = QStringLiteral("on");
        v.captureEveryPortFolder = everyPort;
    }
}

void CaptureController::load(const SettingsValues &v)
{
    _captureFolder = v.captureFolder;
    // Anything but the word for raw, an empty or unknown value included, gives text.
    _captureForm = v.captureForm == formName(CaptureForm::Raw) ? CaptureForm::Raw : CaptureForm::Text;
    // "on" without a folder counts as off, as there would be nowhere to put the files.
    const bool everyPort = v.captureEveryPort == QLatin1String("on") &&
                           !v.captureEveryPortFolder.isEmpty();
    actionCapture_Every_Port->setChecked(everyPort);
    // Must be called here, as setChecked() does not run onCaptureEveryPort(), and after
    // _captureForm is read, since it passes the form on.
    _session->capture()->setEveryPort(everyPort ? v.captureEveryPortFolder : QString(),
                                      _captureForm);
}
