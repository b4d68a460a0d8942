// The settings file: port parameters, receive view and send box between runs.

#include <QActionGroup>
#include <QFileInfo>

#include "formats/appinfo.h"
#include "formats/configpath.h"
#include "formats/diagnostic.h"
#include "formats/errors.h"
#include "formats/localetext.h"
#include "formats/settingsdoc.h"
#include "formats/viewmode.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/typedtext.h"
#include "serial/readerthread.h"
#include "widgets/combo.h"

namespace {

void selectItem(QComboBox *box, const QString &text)
{
    const int index = box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0)
        box->setCurrentIndex(index);
}

} // namespace

void MainWindow::saveSettings()
{
    SettingsValues v;
    v.port = cmbPort->currentText();
    v.baudrate = cmbBaudRate->currentText();
    v.databits = cmbDataBits->currentText();
    v.parity = cmbParity->currentText();
    v.stopbits = cmbStopBits->currentText();
    v.rtscts = chkRTSCTS->isChecked() ? QStringLiteral("on") : QStringLiteral("off");
    v.xonxoff = chkXonXoff->isChecked() ? QStringLiteral("on") : QStringLiteral("off");
    const QAction *view = _viewGroup->checkedAction();
    v.receiveView = view ? view->text() : QString();
    v.sendText = sendBoxText(*txtEdtInput);
    if (lineEnding() != LineEnding::None)
        v.sendLineEnding = lineEndingName(lineEnding());
    // The defaults are left out, so that a file stays as it was until the user chooses.
    if (dtrAtOpen() != LineAtOpen::Leave)
        v.dtrAtOpen = lineAtOpenName(dtrAtOpen());
    if (rtsAtOpen() != LineAtOpen::Leave)
        v.rtsAtOpen = lineAtOpenName(rtsAtOpen());
    if (pulseMs() != DEFAULT_PULSE_MS)
        v.pulseMs = QString::number(pulseMs());
    if (breakMs() != DEFAULT_BREAK_MS)
        v.breakMs = QString::number(breakMs());
    captureSettings(v);
    if (_reopenSaved)
        v.reopen = QStringLiteral("on");

    // Building the tree is not guarded: a character XML cannot hold goes to the error log.
    saveConfigTextFile(SETTINGS_FILE, buildSettingsXml(appInfo::title, v));
}

void MainWindow::loadSettings()
{
    SettingsValues v;
    QString path;
    try {
        path = configpath::get_config_path(SETTINGS_FILE);
        if (!QFileInfo(path).isFile())
            return;
        v = parseSettingsXml(readLocaleTextFile(path));
    } catch (const std::exception &e) {
        printDiagnostic(__LINE__, failureText(e) + noteRefusedFile(path, failureText(e)));
        return;
    }

    // Each value runs the handler a user's choice runs; one the port handle refuses (a
    // baud rate of "abc" saved last time) is logged like the user's own would be.
    if (!v.port.isEmpty())
        cmbPort->setCurrentText(v.port);
    if (!v.baudrate.isEmpty())
        cmbBaudRate->setCurrentText(v.baudrate);
    selectItem(cmbDataBits, v.databits);
    selectItem(cmbParity, v.parity);
    selectItem(cmbStopBits, v.stopbits);
    chkRTSCTS->setChecked(v.rtscts == QLatin1String("on"));
    chkXonXoff->setChecked(v.xonxoff == QLatin1String("on"));

    // A value naming no mode keeps the built-in one.
    const ViewMode mode = viewModeFromText(v.receiveView).value_or(VIEWMODE_HEX_UPPERCASE);
    QAction *const viewActions[] = {actionAscii, actionHex_lowercase, actionHEX_UPPERCASE};
    viewActions[mode]->setChecked(true);
    _viewMode = mode;
    readerThread->setViewMode(mode);

    setSendBoxText(txtEdtInput, v.sendText);
    // The choice lists the endings in the order of the enum.
    cmbLineEnding->setCurrentIndex(int(lineEndingFromName(v.sendLineEnding)));

    setDtrAtOpen(lineAtOpenFromName(v.dtrAtOpen));
    setRtsAtOpen(lineAtOpenFromName(v.rtsAtOpen));
    setPulseMs(lengthFromText(v.pulseMs, pulseLengthsMs(), DEFAULT_PULSE_MS));
    setBreakMs(lengthFromText(v.breakMs, breakLengthsMs(), DEFAULT_BREAK_MS));
    applyCaptureSettings(v);
    _reopenSaved = v.reopen == QLatin1String("on");
    actionReopen->setChecked(_reopenSaved);
}
