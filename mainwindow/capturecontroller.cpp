#include "mainwindow/capturecontroller.h"

#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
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

const QString TEXT_FILTER = QStringLiteral("Text as shown (*.log *.txt)");
const QString RAW_FILTER = QStringLiteral("Raw received bytes (*.bin)");

QString formName(CaptureForm form)
{
    return form == CaptureForm::Raw ? QStringLiteral("raw") : QStringLiteral("text");
}

} // namespace

// The form is the file type chosen in the dialog. Existing files are asked about after.
std::function<std::optional<CaptureController::CaptureChoice>(QWidget *, const QString &,
                                                              CaptureForm)>
    CaptureController::askCaptureFile = [](QWidget *parent, const QString &suggested,
                                           CaptureForm form) -> std::optional<CaptureChoice> {
    QString filter = form == CaptureForm::Raw ? RAW_FILTER : TEXT_FILTER;
    const QString path = QFileDialog::getSaveFileName(
        parent, QStringLiteral("Capture to file"), suggested,
        TEXT_FILTER + QStringLiteral(";;") + RAW_FILTER, &filter,
        QFileDialog::DontConfirmOverwrite);
    if (path.isEmpty())
        return std::nullopt;
    return CaptureChoice{path, filter == RAW_FILTER ? CaptureForm::Raw : CaptureForm::Text};
};

std::function<bool(QWidget *, const QString &)> CaptureController::askAppend =
    [](QWidget *parent, const QString &path) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Capture to File"),
                        QStringLiteral("%1 exists.\nAppend the capture to it?")
                            .arg(QDir::toNativeSeparators(path)),
                        QMessageBox::Cancel, parent);
        box.setTextFormat(Qt::PlainText);
        QPushButton *append = box.addButton(QStringLiteral("Append"), QMessageBox::AcceptRole);
        box.setDefaultButton(append);
        box.exec();
        return box.clickedButton() == append;
    };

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
    lblCapture->setVisible(false);
    statusbar->addPermanentWidget(lblCapture);
    _statusTimer = new QTimer(this);
    _statusTimer->setInterval(CAPTURE_STATUS_EVERY_MS);

    connect(actionCapture, &QAction::triggered, this, &CaptureController::onCaptureToFile);
    connect(actionStop_Capture, &QAction::triggered, this, &CaptureController::onStopCapture);
    connect(actionCapture_Every_Port, &QAction::triggered, this,
            &CaptureController::onCaptureEveryPort);
    connect(_statusTimer, &QTimer::timeout, this, &CaptureController::updateCaptureStatus);
    Capture *capture = _session->capture();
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
    const QString folder = QFileInfo(_captureFolder).isDir() ? _captureFolder : QDir::currentPath();
    const QString port = _session->isOpen() ? QString::fromStdString(_session->port().port())
                                            : _portBox->currentText();
    const QString suggested = QDir(folder).filePath(
        captureFileName(port, QDateTime::currentDateTime(), _captureForm == CaptureForm::Raw));
    const std::optional<CaptureChoice> choice = askCaptureFile(_dialogParent, suggested, _captureForm);
    if (!choice)
        return;
    if (QFileInfo::exists(choice->path) && !askAppend(_dialogParent, choice->path))
        return;
    startCapture(choice->path, choice->form);
}

bool CaptureController::startCapture(const QString &path, CaptureForm form)
{
    Capture *capture = _session->capture();
    try {
        capture->start(path, form);
    } catch (const FileError &e) {
        showBalloon(QStringLiteral("Capture failed"), failureText(e));
        printDiagnostic(__LINE__, e);
        return false;
    }
    _captureFolder = QFileInfo(path).absolutePath();
    _captureForm = form;
    // A capture every port opened takes the form last chosen.
    if (actionCapture_Every_Port->isChecked())
        capture->setEveryPort(capture->everyPortFolder(), form);
    return true;
}

void CaptureController::onStopCapture() { _session->capture()->stop(); }

void CaptureController::onCaptureEveryPort(bool checked)
{
    Capture *capture = _session->capture();
    if (!checked) {
        capture->setEveryPort(QString(), _captureForm);
        return;
    }
    const QString start = !capture->everyPortFolder().isEmpty() ? capture->everyPortFolder()
                          : QFileInfo(_captureFolder).isDir() ? _captureFolder
                                                               : QDir::homePath();
    const QString folder = askCaptureFolder(_dialogParent, start);
    if (folder.isEmpty()) {
        actionCapture_Every_Port->setChecked(false);
        return;
    }
    capture->setEveryPort(folder, _captureForm);
}

void CaptureController::onCaptureFailed(const QString &message)
{
    showBalloon(QStringLiteral("Capture stopped"), message);
    printDiagnostic(__LINE__, message);
}

void CaptureController::updateCaptureStatus()
{
    const Capture *capture = _session->capture();
    const bool on = capture->isCapturing();
    actionCapture->setVisible(!on);
    actionStop_Capture->setVisible(on);
    lblCapture->setVisible(on);
    if (!on) {
        _statusTimer->stop();
        return;
    }
    if (!_statusTimer->isActive())
        _statusTimer->start();
    const QString path = QDir::toNativeSeparators(capture->path());
    const QString name = QFileInfo(capture->path()).fileName();
    lblCapture->setText(capture->waitingForReader()
                            ? QStringLiteral("Capturing to %1: waiting for a program to read it")
                                  .arg(name)
                            : QStringLiteral("Capturing to %1: %2")
                                  .arg(name, QLocale::c().formattedDataSize(capture->written())));
    lblCapture->setToolTip(path);
}

void CaptureController::save(SettingsValues &v) const
{
    v.captureFolder = _captureFolder;
    if (!_captureFolder.isEmpty() || _captureForm != CaptureForm::Text)
        v.captureForm = formName(_captureForm);
    const QString everyPort = _session->capture()->everyPortFolder();
    if (!everyPort.isEmpty()) {
        v.captureEveryPort = QStringLiteral("on");
        v.captureEveryPortFolder = everyPort;
    }
}

void CaptureController::load(const SettingsValues &v)
{
    _captureFolder = v.captureFolder;
    _captureForm = v.captureForm == formName(CaptureForm::Raw) ? CaptureForm::Raw : CaptureForm::Text;
    const bool everyPort = v.captureEveryPort == QLatin1String("on") &&
                           !v.captureEveryPortFolder.isEmpty();
    actionCapture_Every_Port->setChecked(everyPort);
    _session->capture()->setEveryPort(everyPort ? v.captureEveryPortFolder : QString(),
                                      _captureForm);
}
