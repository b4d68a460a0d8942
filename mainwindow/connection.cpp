// Line parameters, opening and closing the port, and read failures.

#include <QComboBox>

#include "formats/appinfo.h"
#include "formats/diagnostic.h"
#include "formats/errors.h"
#include "formats/porttitle.h"
#include "mainwindow/linescontroller.h"
#include "mainwindow/lineviewcontroller.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/networkcontroller.h"
#include "mainwindow/reopencontroller.h"
#include "serial/permissionhint.h"
#include "widgets/animationswitchbutton.h"
#include "widgets/balloontip.h"
#include "widgets/combo.h"

namespace {

// Gives the enum as the number that stopBitsText takes for the window title, so OnePointFive
// becomes 1.5.
double stopBitsValue(StopBits bits)
{
    switch (bits) {
    case StopBits::One: return 1.0;
    case StopBits::OnePointFive: return 1.5;
    case StopBits::Two: return 2.0;
    }
    // Reached only by a value outside the three named ones. With no default label, compilers can
    // warn when an enumerator is added and not handled above.
    return 1.0;
}

} // namespace

// The place for balloons about the port: 20 pixels right of and below the port box's top left
// corner. pos() is relative to the parent, so this holds only while the box is a direct child of
// the window.
QPoint MainWindow::portAnchor() const { return mapToGlobal(cmbPort->pos()) + QPoint(20, 20); }

void MainWindow::onBaudRateChanged(const QString &)
{
    // The rate goes on as text, unparsed, just as openPort passes it in the settings.
    serialport.setBaudrate(cmbBaudRate->currentText().toStdString());
}

// The signal's text is ignored; the value comes from the same getter that openPort uses, so a
// change made on an open port and a fresh opening read the box alike.
void MainWindow::onDataBitsChanged(const QString &) { serialport.setBytesize(getDataBits()); }

void MainWindow::onParityChanged(const QString &) { serialport.setParity(getParity()); }

void MainWindow::onStopBitsChanged(const QString &)
{
    const QPoint anchor = cmbStopBits->mapToGlobal(QPoint(0, 0)) + QPoint(20, 20);
    try {
        // Either failure puts the box back to "1"; only the second kind shows its reason in the
        // balloon.
        serialport.setStopbits(getStopBits());
    } catch (const SerialValueError &) {
        BalloonTip::showBalloon(QIcon(), QStringLiteral("Invalid Parameter"), QString(), anchor,
                                BALLOON_TIMEOUT_MS);
        cmbStopBits->setCurrentText(QStringLiteral("1"));
    } catch (const SerialError &e) {
        BalloonTip::showBalloon(QIcon(), QStringLiteral("Invalid Parameter"),
                                failureText(e), anchor, BALLOON_TIMEOUT_MS);
        cmbStopBits->setCurrentText(QStringLiteral("1"));
    }
}

// Goes through the session, while the other line parameters here are set on serialport directly.
void MainWindow::onRTSCTSChanged(int) { _session->setRtscts(chkRTSCTS->isChecked()); }

void MainWindow::onXonXoffChanged(int) { serialport.setXonxoff(chkXonXoff->isChecked()); }

QString MainWindow::getPort() const { return cmbPort->currentText(); }

// Text that is not a number gives 0.
int MainWindow::getDataBits() const { return cmbDataBits->currentText().toInt(); }

char MainWindow::getParity() const
{
    // "None" -> N, "Even" -> E, "Odd" -> O, "Mark" -> M, "Space" -> S
    const QString text = cmbParity->currentText();
    // Only the first letter counts, so the box's entries must differ in it. The empty check comes
    // first because at(0) needs at least one character.
    return text.isEmpty() ? 'N' : char(text.at(0).toLatin1());
}

// Matches the exact texts "1.5" and "2"; anything else, an empty box included, counts as one stop
// bit.
StopBits MainWindow::getStopBits() const
{
    const QString text = cmbStopBits->currentText();
    if (text == QLatin1String("1.5"))
        return StopBits::OnePointFive;
    if (text == QLatin1String("2"))
        return StopBits::Two;
    return StopBits::One;
}

void MainWindow::onOpen(bool state)
{
    // The user's word ends a wait for a lost port, either way: quietly, or to try the
    // port once now.
    reopenController->stopWaiting(state ? QStringLiteral("; trying to open it once") : QString());
    // The wanted state is compared with the port's, so a call that matches it already does
    // nothing, such as one with false after a failed opening. A network port that is still
    // connecting counts as something to close, so switching off also ends the attempt.
    if (state && !serialport.isOpen())
        openPort();
    else if (!state && (serialport.isOpen() || _session->isConnecting()))
        closePort();
}

// Checks the boxes, gathers the settings and hands them to the session. It ends with the switch
// turned off and a balloon, with a connection still under way, or with the window shown as open.
void MainWindow::openPort()
{
    if (serialport.isOpen())
        return;
    const QString port = getPort();
    if (port.isEmpty()) {
        BalloonTip::showBalloon(QIcon(), QStringLiteral("Invalid parameters"),
                                QStringLiteral("Port is empty"), portAnchor(), BALLOON_TIMEOUT_MS);
        // The switch is already on when an opening is tried, so each failing path has to turn it
        // off, or it would show a closed port as open.
        asbtnOpen->setChecked(false);
        return;
    }
    const QString baud = cmbBaudRate->currentText();
    if (baud.isEmpty()) {
        BalloonTip::showBalloon(QIcon(), QStringLiteral("Invalid parameters"),
                                QStringLiteral("Baudrate is empty"), portAnchor(),
                                BALLOON_TIMEOUT_MS);
        asbtnOpen->setChecked(false);
        return;
    }

    PortSettings settings;
    settings.port = port.toStdString();
    settings.baudrate = baud.toStdString();
    settings.bytesize = getDataBits();
    settings.stopbits = getStopBits();
    settings.parity = getParity();
    settings.rtscts = chkRTSCTS->isChecked();
    settings.xonxoff = chkXonXoff->isChecked();
    settings.timeout = 0.5;
    // The starting levels of both lines travel with the settings, so the session has them when it
    // opens the port.
    settings.dtr = lineAtOpenLevel(linesController->dtrAtOpen());
    settings.rts = lineAtOpenLevel(linesController->rtsAtOpen());
    try {
        _session->open(settings);
    } catch (const std::exception &e) {
        const QString reason = failureText(e);
        const QString message = reason + refusedOpenHint(port, reason);
        BalloonTip::showBalloon(QIcon(), QStringLiteral("Open port failed"), message, portAnchor(),
                                BALLOON_TIMEOUT_MS);
        asbtnOpen->setChecked(false);
        // The diagnostic gets the bare reason; the hint is added for the balloon only.
        printDiagnostic(__LINE__, reason);
        return;
    }
    // A network port connects on a worker; the outcome comes later.
    if (_session->isConnecting())
        return;

    showPortOpen();
}

// Brings the window into its open state; closePort undoes the title, the port box and the two
// setPortOpen calls.
void MainWindow::showPortOpen()
{
    showOpenTitle();
    // Locked so that the name in the box stays that of the open port.
    cmbPort->setEnabled(false);
    linesController->setPortOpen(true);
    networkController->setPortOpen(true);
    lineViewController->portOpened();
}

void MainWindow::showOpenTitle()
{
    // A port whose server takes no line settings has none to show.
    if (!serialport.hasLineSettings()) {
        setWindowTitle(portTitle(appInfo::title, QString::fromStdString(serialport.port())));
        return;
    }
    // The values are read back from the port and not from the boxes, so the title tells what the
    // port holds even where a box differs.
    setWindowTitle(portTitle(appInfo::title, QString::fromStdString(serialport.port()),
                             serialport.baudrate(), serialport.bytesize(), serialport.parity(),
                             stopBitsText(stopBitsValue(serialport.stopbits())),
                             serialport.rtscts(), serialport.xonxoff()));
}

// Ends loop sending before the session closes, so that the loop does not run on against a closed
// port, then puts the window back into its closed state.
void MainWindow::closePort()
{
    // No early return for a closed port: after a read failure the session has closed
    // it already and the window still has to follow. With the window closed too, all
    // that follows leaves it as it is.
    if (_is_loop_sending)
        stopLoopSend();
    // The stopped writes report before this returns (a file's "bytes sent" line).
    _session->close();
    setWindowTitle(appInfo::title);
    cmbPort->setEnabled(true);
    linesController->setPortOpen(false);
    networkController->setPortOpen(false);
}

void MainWindow::onReaderExcept(const QString &e)
{
    // Closing comes before the switch is turned off: an onOpen(false) that follows from the switch
    // then finds the port closed and does not close it again.
    closePort();
    asbtnOpen->setChecked(false);
    BalloonTip::showBalloon(QIcon(), QStringLiteral("Read Failed"), e, portAnchor(),
                            BALLOON_TIMEOUT_MS);
}
