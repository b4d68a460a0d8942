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
#include "mainwindow/capturecontroller.h"
#include "mainwindow/linescontroller.h"
#include "mainwindow/lineviewcontroller.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/networkcontroller.h"
#include "mainwindow/pacecontroller.h"
#include "mainwindow/plotcontroller.h"
#include "mainwindow/reopencontroller.h"
#ifdef NEROLITH_TERMINAL
#include "mainwindow/terminalcontroller.h"
#endif
#include "mainwindow/textviewcontroller.h"
#include "widgets/typedtext.h"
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
    if (txtEdtInput->lineEnding() != LineEnding::None)
        v.sendLineEnding = lineEndingName(txtEdtInput->lineEnding());
    linesController->save(v);
    captureController->save(v);
    reopenController->save(v);
    networkController->save(v);
    paceController->save(v);
    textViewController->save(v);
#ifdef NEROLITH_TERMINAL
    terminalController->save(v);
#endif
#ifdef NEROLITH_PLOT
    plotController->save(v);
#endif
    lineViewController->save(v);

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

    // A value naming no mode of the View menu (one this build has not) keeps the built-in
    // one.
    ViewMode mode = VIEWMODE_HEX_UPPERCASE;
    QAction *viewAction = actionHEX_UPPERCASE;
    if (const std::optional<ViewMode> saved = viewModeFromText(v.receiveView)) {
        for (QAction *action : _viewGroup->actions()) {
            if (viewModeFromText(action->text()) == saved) {
                mode = *saved;
                viewAction = action;
            }
        }
    }
    viewAction->setChecked(true);
    _viewMode = mode;
    readerThread->setViewMode(mode);

    setSendBoxText(txtEdtInput, v.sendText);
    // The choice lists the endings in the order of the enum.
    cmbLineEnding->setCurrentIndex(int(lineEndingFromName(v.sendLineEnding)));

    linesController->load(v);
    captureController->load(v);
    reopenController->load(v);
    networkController->load(v);
    paceController->load(v);
    textViewController->load(v);
#ifdef NEROLITH_TERMINAL
    terminalController->load(v);
#endif
#ifdef NEROLITH_PLOT
    plotController->load(v);
#endif
    lineViewController->load(v);
}
