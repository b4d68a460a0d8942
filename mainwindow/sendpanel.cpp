// The Send dock: one send, or a periodic loop send driven by the ticker thread, and the
// send box's history file.

#include <QFileInfo>

#include "formats/configpath.h"
#include "formats/diagnostic.h"
#include "formats/errors.h"
#include "formats/localetext.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/pacecontroller.h"
#include "mainwindow/theme.h"
#include "widgets/balloontip.h"

// Toggles between single sends and loop mode, and relabels the one send button for whichever comes
// next.
void MainWindow::onLoopChanged()
{
    if (_is_loop_mode) {
        // A running loop is stopped before the mode ends. stopLoopSend() labels the button
        // "Start", so the "Send" below has to be set after it.
        if (_is_loop_sending)
            stopLoopSend();
        _is_loop_mode = false;
        btnLoop->setStyleSheet(theme::toggleButtonStyle(chkbtn_SSTemplate, false));
        btnSend->setText(QStringLiteral("Send"));
    } else {
        _is_loop_mode = true;
        btnLoop->setStyleSheet(theme::toggleButtonStyle(chkbtn_SSTemplate, true));
        btnSend->setText(QStringLiteral("Start"));
    }
    spnPeriod->setEnabled(_is_loop_mode);
}

void MainWindow::onSend()
{
    if (!serialport.isOpen())
        return;
    if (!_is_loop_mode)
        send();
    else if (_is_loop_sending)
        stopLoopSend();
    else
        startLoopSend();
}

// A period that is no number, an empty box included, throws before anything has changed: the loop
// stays off and the button keeps its look.
void MainWindow::startLoopSend()
{
    // The number shown, not value(): while the user types, the box may show less than
    // its minimum, which counts as the minimum.
    bool ok = false;
    const QString shown = spnPeriod->cleanText().trimmed();
    int milliseconds = shown.toInt(&ok);
    if (!ok)
        throw ValueError(QStringLiteral("Period is not a number: '%1'").arg(shown));
    milliseconds = qMax(milliseconds, spnPeriod->minimum());

    // startLoop() gets the period divided by 1000.0, so 250 becomes 0.25; an integer division
    // would make it 0.
    _session->startLoop(milliseconds / 1000.0);
    btnSend->setStyleSheet(theme::sendRunningStyle());
    btnSend->setText(QStringLiteral("Stop"));
    _is_loop_sending = true;
}

// Loop mode itself stays on, so the button goes back to "Start" and not to "Send".
void MainWindow::stopLoopSend()
{
    _session->stopLoop();
    btnSend->setStyleSheet(theme::sendIdleStyle());
    btnSend->setText(QStringLiteral("Start"));
    _is_loop_sending = false;
}

// The session ticks only while the loop runs and its previous write is done.
void MainWindow::onPeriodTrigger() { send(); }

// Button clicks and loop ticks both end here. Ticks do not pass through onSend(), so the port is
// checked again.
void MainWindow::send()
{
    if (!serialport.isOpen())
        return;
    WriteRequest request;
    request.tag = _is_loop_sending ? WRITE_LOOP : WRITE_ONCE;
    // A failure can show up in two ways: as an exception caught below, or as the error text of
    // this result. Both go to showSendFailure().
    request.done = [this](const WriterThread::Result &result) {
        if (!result.error.isEmpty())
            showSendFailure(result.error);
    };
    paceController->applyTo(request);
    try {
        const SendEntry entry = txtEdtInput->currentEntry();
        const std::optional<qint64> count = entry.form == SendBoxForm::Hex
                                                ? transmitHex(entry.text, true, request)
                                                : transmitAscLine(entry.text, request);
        // No count, or a count of 0, leaves the history as it was.
        if (count && *count > 0)
            txtEdtInput->history().add(entry);
    } catch (const std::exception &e) {
        showSendFailure(failureText(e));
    }
}

// Stops the loop first, so that one failure does not bring up a new balloon on every tick.
void MainWindow::showSendFailure(const QString &message)
{
    if (_is_loop_sending)
        stopLoopSend();
    BalloonTip::showBalloon(QIcon(), QStringLiteral("Send Failed"), message,
                            txtEdtInput->mapToGlobal(QPoint(20, 20)), BALLOON_TIMEOUT_MS);
}

void MainWindow::loadSendHistory()
{
    // Declared outside the try block because the handler needs it for noteRefusedFile().
    QString path;
    try {
        path = configpath::get_config_path(SEND_HISTORY_FILE);
        const QFileInfo info(path);
        if (!info.isFile())
            return;
        // The size is checked before the read, since the whole file is taken into memory.
        if (info.size() > SendHistory::MAX_FILE_BYTES)
            throw ValueError(QStringLiteral("The send history is larger than %1 bytes")
                                 .arg(SendHistory::MAX_FILE_BYTES));
        txtEdtInput->history().setEntries(parseSendHistory(readWholeFile(path)));
    } catch (const std::exception &e) {
        printDiagnostic(__LINE__, failureText(e) + noteRefusedFile(path, failureText(e)));
    }
}

void MainWindow::saveSendHistory()
{
    // What was typed at a login prompt may be in it.
    saveConfigFile(SEND_HISTORY_FILE, writeSendHistory(txtEdtInput->history().entries()),
                   FileAccess::OwnerOnly);
}
