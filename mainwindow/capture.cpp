// Capture to a file while receiving: the menu entries, the dialogs, the status bar's field
// and the failure balloon. The capture itself belongs to the port session.

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include "formats/diagnostic.h"
#include "formats/capturename.h"
#include "formats/errors.h"
#include "formats/settingsdoc.h"
#include "mainwindow/mainwindow.h"
#include "widgets/balloontip.h"

namespace {

// How often the status bar's byte count is brought up to date.
constexpr int CAPTURE_STATUS_EVERY_MS = 250;

// The dialog hands back the chosen filter's text, and askCaptureFile compares it with RAW_FILTER
// to learn the form. Both texts therefore go into the dialog unchanged, joined by ";;".
const QString TEXT_FILTER = QStringLiteral("Text as shown (*.log *.txt)");
const QString RAW_FILTER = QStringLiteral("Raw received bytes (*.bin)");

// These words go into the settings file and are compared with it on loading. If "raw" were spelt
// differently, settings saved earlier would load as Text.
QString formName(CaptureForm form)
{
    return form == CaptureForm::Raw ? QStringLiteral("raw") : QStringLiteral("text");
}

} // namespace

// The form is the file type chosen in the dialog. Existing files are asked about after.
std::function<std::optional<MainWindow::CaptureChoice>(QWidget *, const QString &, CaptureForm)>
    MainWindow::askCaptureFile = [](QWidget *parent, const QString &suggested, CaptureForm form)
    -> std::optional<CaptureChoice> {
    // Works both ways: its value preselects the file type, and the dialog overwrites it with the
    // one the user leaves selected.
    QString filter = form == CaptureForm::Raw ? RAW_FILTER : TEXT_FILTER;
    const QString path = QFileDialog::getSaveFileName(
        parent, QStringLiteral("Capture to file"), suggested,
        TEXT_FILTER + QStringLiteral(";;") + RAW_FILTER, &filter,
        QFileDialog::DontConfirmOverwrite);
    // An empty path is how the dialog reports a cancel.
    if (path.isEmpty())
        return std::nullopt;
    // Whatever is not exactly the raw filter counts as text. The path's extension plays no part:
    // "a.bin" saved under the text filter is a text capture.
    return CaptureChoice{path, filter == RAW_FILTER ? CaptureForm::Raw : CaptureForm::Text};
};

std::function<bool(QWidget *, const QString &)> MainWindow::askAppend =
    [](QWidget *parent, const QString &path) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Capture to File"),
                        QStringLiteral("%1 exists.\nAppend the capture to it?")
                            .arg(QDir::toNativeSeparators(path)),
                        QMessageBox::Cancel, parent);
        // A message box left to itself guesses whether its text is rich text, and a path may hold
        // characters that look like markup.
        box.setTextFormat(Qt::PlainText);
        QPushButton *append = box.addButton(QStringLiteral("Append"), QMessageBox::AcceptRole);
        box.setDefaultButton(append);
        box.exec();
        // Cancel, Escape and closing the box all end with another button than Append, so they all
        // give false.
        return box.clickedButton() == append;
    };

std::function<QString(QWidget *, const QString &)> MainWindow::askCaptureFolder =
    [](QWidget *parent, const QString &folder) {
        return QFileDialog::getExistingDirectory(
            parent, QStringLiteral("Capture every port opened to folder"), folder);
    };

// Uses menuMenu, statusbar and _session, so they have to exist before this is called. The entries
// and the field start in the idle state; from then on updateCaptureStatus switches them, called by
// the capture's stateChanged and by the timer.
void MainWindow::setupCapture()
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
    menuMenu->addAction(actionCapture);
    menuMenu->addAction(actionStop_Capture);
    menuMenu->addAction(actionCapture_Every_Port);

    // Permanent, so that the "Sending: …" messages do not take its place.
    lblCapture = new QLabel(statusbar);
    lblCapture->setObjectName(QStringLiteral("lblCapture"));
    lblCapture->setVisible(false);
    statusbar->addPermanentWidget(lblCapture);
    _captureStatusTimer = new QTimer(this);
    _captureStatusTimer->setInterval(CAPTURE_STATUS_EVERY_MS);

    connect(actionCapture, &QAction::triggered, this, &MainWindow::onCaptureToFile);
    connect(actionStop_Capture, &QAction::triggered, this, &MainWindow::onStopCapture);
    // triggered comes from the user's click only, not from setChecked. That lets the code below
    // tick or untick the entry without running the slot again or opening the folder dialog.
    connect(actionCapture_Every_Port, &QAction::triggered, this, &MainWindow::onCaptureEveryPort);
    connect(_captureStatusTimer, &QTimer::timeout, this, &MainWindow::updateCaptureStatus);
    Capture *capture = _session->capture();
    connect(capture, &Capture::stateChanged, this, &MainWindow::updateCaptureStatus);
    connect(capture, &Capture::failed, this, &MainWindow::onCaptureFailed);
}

void MainWindow::onCaptureToFile()
{
    // An empty folder, or one deleted since the last capture, fails isDir, and the current
    // directory is suggested.
    const QString folder = QFileInfo(_captureFolder).isDir() ? _captureFolder : QDir::currentPath();
    const QString port = serialport.isOpen() ? QString::fromStdString(serialport.port()) : getPort();
    const QString suggested = QDir(folder).filePath(
        captureFileName(port, QDateTime::currentDateTime(), _captureForm == CaptureForm::Raw));
    const std::optional<CaptureChoice> choice = askCaptureFile(defaultStyleWidget, suggested, _captureForm);
    if (!choice)
        return;
    // The file dialog was told not to ask about existing files, so the question is put here, and
    // only when the path exists. Declining ends the whole request; the file dialog does not come
    // back.
    if (QFileInfo::exists(choice->path) && !askAppend(defaultStyleWidget, choice->path))
        return;
    startCapture(choice->path, choice->form);
}

// Returns false on a FileError, after the balloon and the diagnostic line. The remembered folder
// and form then stay as they were, so a failed start does not change what the next dialog
// suggests.
bool MainWindow::startCapture(const QString &path, CaptureForm form)
{
    try {
        _session->capture()->start(path, form);
    } catch (const FileError &e) {
        BalloonTip::showBalloon(QIcon(), QStringLiteral("Capture failed"), failureText(e),
                                txtEdtOutput->mapToGlobal(QPoint(20, 20)), BALLOON_TIMEOUT_MS);
        printDiagnostic(__LINE__, e);
        return false;
    }
    // Reached only once the start has succeeded. Just the folder is kept: "/tmp/logs/a.log" leaves
    // "/tmp/logs".
    _captureFolder = QFileInfo(path).absolutePath();
    _captureForm = form;
    // A capture every port opened takes the form last chosen.
    if (actionCapture_Every_Port->isChecked())
        _session->capture()->setEveryPort(_session->capture()->everyPortFolder(), form);
    return true;
}

void MainWindow::onStopCapture() { _session->capture()->stop(); }

// The click has already flipped the check mark when this runs, so `checked` is the new state.
void MainWindow::onCaptureEveryPort(bool checked)
{
    Capture *capture = _session->capture();
    if (!checked) {
        // An empty folder is what stands for off; captureSettings reads it the same way.
        capture->setEveryPort(QString(), _captureForm);
        return;
    }
    // The first usable folder wins: the one already set for every port, then the last capture's if
    // it still exists, then the home directory.
    const QString start = !capture->everyPortFolder().isEmpty() ? capture->everyPortFolder()
                          : QFileInfo(_captureFolder).isDir() ? _captureFolder
                                                               : QDir::homePath();
    const QString folder = askCaptureFolder(defaultStyleWidget, start);
    if (folder.isEmpty()) {
        // Takes back the tick the click made, since no folder was chosen.
        actionCapture_Every_Port->setChecked(false);
        return;
    }
    // Has to come before portOpened, which is given only the port's name: the folder and form
    // reach the capture through this call.
    capture->setEveryPort(folder, _captureForm);
    // The port open now gets its file at once, as if it had just been opened.
    if (serialport.isOpen())
        capture->portOpened(QString::fromStdString(serialport.port()));
}

void MainWindow::onCaptureFailed(const QString &message)
{
    BalloonTip::showBalloon(QIcon(), QStringLiteral("Capture stopped"), message,
                            txtEdtOutput->mapToGlobal(QPoint(20, 20)), BALLOON_TIMEOUT_MS);
    printDiagnostic(__LINE__, message);
}

// Runs on each stateChanged and on each timer tick, so it must be harmless to repeat. Exactly one
// of the start and stop entries is visible afterwards.
void MainWindow::updateCaptureStatus()
{
    const Capture *capture = _session->capture();
    const bool on = capture->isCapturing();
    actionCapture->setVisible(!on);
    actionStop_Capture->setVisible(on);
    lblCapture->setVisible(on);
    if (!on) {
        _captureStatusTimer->stop();
        return;
    }
    // Starting a running QTimer begins its interval again, so a timer already going is left alone.
    if (!_captureStatusTimer->isActive())
        _captureStatusTimer->start();
    const QString path = QDir::toNativeSeparators(capture->path());
    // Both values go in with one arg call, so a "%2" within the file name is not taken for a place
    // to fill. The C locale keeps the number's format the same everywhere: 1536 bytes read "1.50
    // KiB".
    lblCapture->setText(QStringLiteral("Capturing to %1: %2")
                            .arg(QFileInfo(capture->path()).fileName(),
                                 QLocale::c().formattedDataSize(capture->written())));
    lblCapture->setToolTip(path);
}

void MainWindow::captureSettings(SettingsValues &v) const
{
    v.captureFolder = _captureFolder;
    // With no folder remembered and the form still Text there is nothing to record, and
    // v.captureForm keeps what the caller had in it. A remembered folder writes the form even when
    // it is Text.
    if (!_captureFolder.isEmpty() || _captureForm != CaptureForm::Text)
        v.captureForm = formName(_captureForm);
    const QString everyPort = _session->capture()->everyPortFolder();
    // While off, neither every-port field is touched, so what the caller passed in stays.
    if (!everyPort.isEmpty()) {
        v.captureEveryPort = QStringLiteral("on");
        v.captureEveryPortFolder = everyPort;
    }
}

void MainWindow::applyCaptureSettings(const SettingsValues &v)
{
    _captureFolder = v.captureFolder;
    // Any value but "raw", an empty or unknown one included, loads as Text. Set before
    // setEveryPort below, which passes it on.
    _captureForm = v.captureForm == formName(CaptureForm::Raw) ? CaptureForm::Raw : CaptureForm::Text;
    // Needs both the word and a folder: "on" with an empty folder loads as off.
    const bool everyPort = v.captureEveryPort == QLatin1String("on") &&
                           !v.captureEveryPortFolder.isEmpty();
    actionCapture_Every_Port->setChecked(everyPort);
    _session->capture()->setEveryPort(everyPort ? v.captureEveryPortFolder : QString(),
                                      _captureForm);
}
