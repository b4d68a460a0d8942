// The Send dock: one send, or a periodic loop send driven by the ticker thread.

#include "app/constants.h"
#include "app/errors.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/typedtext.h"
#include "mainwindow/theme.h"
#include "serial/loopsendthread.h"
#include "widgets/balloontip.h"

void MainWindow::onLoopChanged()
{
    if (_is_loop_mode) {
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

    loopSendThread->start(milliseconds / 1000.0);
    btnSend->setStyleSheet(theme::sendRunningStyle());
    btnSend->setText(QStringLiteral("Stop"));
    _is_loop_sending = true;
}

void MainWindow::stopLoopSend()
{
    loopSendThread->join();
    btnSend->setStyleSheet(theme::sendIdleStyle());
    btnSend->setText(QStringLiteral("Start"));
    _is_loop_sending = false;
}

void MainWindow::onPeriodTrigger()
{
    loopSendThread->tickTaken();
    // A tick still queued when the loop stopped sends nothing.
    if (_is_loop_sending)
        send();
}

void MainWindow::send()
{
    if (!serialport.isOpen())
        return;
    try {
        const QString text = typedText(*txtEdtInput->document());
        if (rdoHEX->isChecked())
            transmitHex(text);
        else
            transmitAsc(text);
    } catch (const std::exception &e) {
        if (_is_loop_sending)
            stopLoopSend();
        BalloonTip::showBalloon(QIcon(), QStringLiteral("Send Failed"),
                                failureText(e),
                                txtEdtInput->mapToGlobal(QPoint(20, 20)), BALLOON_TIMEOUT_MS);
    }
}
