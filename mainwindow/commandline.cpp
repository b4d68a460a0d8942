// What the command line asks of the window: its port and rate over the saved ones, the
// view, where lines end and the stamps, a capture from the start, reopening for this run,
// and opening the port once shown.

#include <cstdio>

#include <QActionGroup>
#include <QFileInfo>
#include <QTimer>

#include "formats/newline.h"
#include "formats/timestamp.h"
#include "mainwindow/capturecontroller.h"
#include "mainwindow/lineviewcontroller.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/reopencontroller.h"
#include "widgets/animationswitchbutton.h"
#include "widgets/combo.h"

void MainWindow::applyCommandLine(const cmdline::Options &options)
{
    // --reopen turns the option on for this run; the settings file keeps the user's own
    // choice. The port and rate go over the saved ones, as if the user had typed them.
    if (options.reopen)
        reopenController->actionReopen->setChecked(true);
    if (!options.port.isEmpty())
        cmbPort->setCurrentText(options.port);
    if (!options.baud.isEmpty())
        cmbBaudRate->setCurrentText(options.baud);
    // --view chooses as the View menu does.
    if (!options.view.isEmpty()) {
        const QMap<QString, QString> texts = {{QStringLiteral("ascii"), QStringLiteral("Ascii")},
                                              {QStringLiteral("hex"), QStringLiteral("hex(lowercase)")},
                                              {QStringLiteral("HEX"), QStringLiteral("HEX(UPPERCASE)")},
                                              {QStringLiteral("dump"), QStringLiteral("Hex Dump")},
                                              {QStringLiteral("terminal"), QStringLiteral("Terminal")}};
        QAction *chosen = nullptr;
        for (QAction *view : _viewGroup->actions())
            if (view->text() == texts.value(options.view))
                chosen = view;
        if (chosen)
            chosen->trigger();
        else
            std::fprintf(stderr, "nerolith: this build has no %s view\n", qPrintable(options.view));
    }
    // Where lines end and the stamps, for this run.
    if (const std::optional<NewLineMode> mode = newLineModeFromText(options.newLineAt))
        lineViewController->setNewLineMode(*mode);
    if (const std::optional<TimeForm> form = timeFormFromName(options.timestamp))
        lineViewController->setTimeForm(*form);
    if (!options.timestamp.isEmpty() && (options.timestamp != QLatin1String("off")) != _is_timestamp)
        onTimestamp();

    // Once the window is shown, the capture before the open, so that it has the first
    // chunk. A file that cannot be opened is shown like one chosen in the menu, and the
    // program goes on without it.
    if (!options.capture.isEmpty()) {
        const QString path = QFileInfo(options.capture).absoluteFilePath();
        const CaptureForm form = options.captureRaw ? CaptureForm::Raw : CaptureForm::Text;
        QTimer::singleShot(0, this, [this, path, form] {
            if (!captureController->startCapture(path, form))
                std::fprintf(stderr, "nerolith: could not capture to %s\n", qPrintable(path));
        });
    }
    // As a click on the switch does: a refused open turns it off again with its balloon.
    if (options.open)
        QTimer::singleShot(0, this, [this] {
            asbtnOpen->setChecked(true);
            onOpen(true);
        });
}
