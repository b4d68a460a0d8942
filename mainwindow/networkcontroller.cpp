/*
 * Carries the session's news about a port connection into the window: the switch's colour and
 * tooltip, the port box, the line-setting boxes and the label in the status bar. An attempt starts
 * in showConnecting and ends in onOpened or onOpenFailed, which both go through endConnecting to
 * take the connecting look away; closing the port does so too. Once the port is shown open,
 * setPortOpen greys the line settings by the port's kind and gives them back on closing. The list
 * of recent addresses lives here as well, filled by remember and carried through the settings by
 * load and save.
 */
#include "mainwindow/networkcontroller.h"

#include <QCheckBox>
#include <QComboBox>
#include <QStatusBar>

#include "formats/diagnostic.h"
#include "formats/netaddress.h"
#include "formats/porttitle.h"
#include "formats/settingsdoc.h"
#include "mainwindow/mainwindow.h"
#include "widgets/animationswitchbutton.h"
#include "widgets/balloontip.h"
#include "widgets/combo.h"
#include "widgets/elidedlabel.h"

namespace {

// The switch's track while a connection is under way: the open colour, faded.
QColor connectingColor(const QColor &on) { return QColor::fromHsv(on.hue(), on.saturation() / 3, on.value()); }

// Where a balloon points: 20 pixels right of and below the widget's top left corner in screen
// coordinates, so a widget at (100, 300) gives (120, 320).
QPoint anchorOf(const QWidget *w) { return w->mapToGlobal(QPoint(0, 0)) + QPoint(20, 20); }

} // namespace

NetworkController::NetworkController(PortSession *session, MainWindow *window, QObject *parent)
    : QObject(parent), _session(session), _window(window)
{
    lblNetwork = new ElidedLabel(window->statusbar);
    lblNetwork->setObjectName(QStringLiteral("lblNetwork"));
    window->statusbar->addWidget(lblNetwork, 1);
    lblNetwork->hide();
    // The order matters after this: the saved tooltips are matched to these widgets by index.
    _lineSettings = {window->cmbBaudRate, window->cmbDataBits, window->cmbParity,
                     window->cmbStopBits, window->chkRTSCTS, window->chkXonXoff};
    // Read before an attempt can fade it, since endConnecting puts this colour back.
    _switchOn = window->asbtnOpen->bgColorOn;
    // An address is longer than the box: its whole text in the tooltip.
    const QString portTip = window->cmbPort->toolTip();
    connect(window->cmbPort, &QComboBox::currentTextChanged, this, [box = window->cmbPort, portTip](const QString &text) {
        box->setToolTip(isNetworkAddress(text.toStdString()) ? text : portTip);
    });

    connect(_session, &PortSession::connecting, this, &NetworkController::showConnecting);
    connect(_session, &PortSession::opened, this, &NetworkController::onOpened);
    connect(_session, &PortSession::openFailed, this, &NetworkController::onOpenFailed);
    connect(_session, &PortSession::lineSettingRefused, this, &NetworkController::onRefused);
    connect(_session, &PortSession::reopened, this, [this](const QString &device) {
        if (isNetworkAddress(device.toStdString()))
            remember(device);
    });
}

void NetworkController::showConnecting(const QString &port)
{
    AnimationSwitchButton *sw = _window->asbtnOpen;
    // Faded from the colour saved at the start, not from the switch's present one, so a second
    // call does not fade it further: a saturation of 240 gives 80 each time.
    sw->bgColorOn = connectingColor(_switchOn);
    sw->setToolTip(QStringLiteral("Connecting to %1; click to stop").arg(port));
    sw->update();
    // The port cannot be changed during the attempt. endConnecting does not enable the box again;
    // onOpenFailed does that itself.
    _window->cmbPort->setEnabled(false);
    lblNetwork->setText(QStringLiteral("Connecting to %1…").arg(port));
    lblNetwork->show();
}

void NetworkController::endConnecting()
{
    AnimationSwitchButton *sw = _window->asbtnOpen;
    sw->bgColorOn = _switchOn;
    sw->setToolTip(QString());
    sw->update();
    lblNetwork->hide();
}

void NetworkController::onOpened()
{
    // Before the window shows the port open: this hides lblNetwork, which setPortOpen may show
    // again with its Telnet note. The other way round, the note would be lost.
    endConnecting();
    remember(QString::fromStdString(_window->serialport.port()));
    _window->showPortOpen();
}

void NetworkController::onOpenFailed(const QString &text)
{
    endConnecting();
    _window->asbtnOpen->setChecked(false);
    _window->cmbPort->setEnabled(true);
    BalloonTip::showBalloon(QIcon(), QStringLiteral("Open port failed"), text,
                            anchorOf(_window->cmbPort), BALLOON_TIMEOUT_MS);
    printDiagnostic(__LINE__, text);
}

void NetworkController::onRefused(const QString &text)
{
    // The boxes show what the server's port has; the handle has it already, so putting
    // it in the boxes asks for nothing new.
    const SerialPort &port = _window->serialport;
    _window->cmbBaudRate->setCurrentText(QString::number(port.baudrate()));
    _window->cmbDataBits->setCurrentText(QString::number(port.bytesize()));
    const QString parities[] = {QStringLiteral("None"), QStringLiteral("Even"), QStringLiteral("Odd"),
                                QStringLiteral("Mark"), QStringLiteral("Space")};
    // The port gives its parity as one letter, compared with the first letter of each name, so 'E'
    // picks "Even". A letter that fits none leaves the box as it was.
    for (const QString &p : parities)
        if (p.at(0).toLatin1() == port.parity())
            _window->cmbParity->setCurrentText(p);
    _window->cmbStopBits->setCurrentText(port.stopbits() == StopBits::Two ? QStringLiteral("2")
                                         : port.stopbits() == StopBits::OnePointFive
                                             ? QStringLiteral("1.5")
                                             : QStringLiteral("1"));
    _window->chkRTSCTS->setChecked(port.rtscts());
    _window->chkXonXoff->setChecked(port.xonxoff());
    BalloonTip::showBalloon(QIcon(), QStringLiteral("Invalid Parameter"), text,
                            anchorOf(_window->cmbBaudRate), BALLOON_TIMEOUT_MS);
}

void NetworkController::setPortOpen(bool open)
{
    if (!open) {
        endConnecting();
        // Only after a greying do the saved tooltips belong to what the boxes show now; without
        // this test a close would overwrite the tooltips with an empty or old list and enable
        // boxes that were not greyed here.
        if (_greyed) {
            for (int i = 0; i < _lineSettings.size(); ++i) {
                _lineSettings[i]->setEnabled(true);
                _lineSettings[i]->setToolTip(_toolTips.value(i));
            }
            _greyed = false;
        }
        return;
    }
    const QString port = QString::fromStdString(_window->serialport.port());
    switch (_window->serialport.kind()) {
    case PortKind::RawTcp:
        greyLineSettings(QStringLiteral("not available on a raw TCP port"));
        break;
    case PortKind::Telnet:
        greyLineSettings(QStringLiteral("not available: the server does not take COM-PORT-OPTION"));
        lblNetwork->setText(
            QStringLiteral("%1 is a plain Telnet stream: its server does not take "
                           "COM-PORT-OPTION, so the line settings and lines stay as it has them")
                .arg(port));
        // Stays until the port closes or another attempt ends, when endConnecting hides it.
        lblNetwork->show();
        break;
    default:
        break;
    }
}

void NetworkController::greyLineSettings(const QString &why)
{
    // Tooltips are saved on the first greying only. A second call while greyed would read the
    // reason given by the first and later restore that as the original.
    if (!_greyed) {
        _toolTips.clear();
        for (QWidget *w : _lineSettings)
            _toolTips << w->toolTip();
    }
    for (QWidget *w : _lineSettings) {
        w->setEnabled(false);
        w->setToolTip(why);
    }
    _greyed = true;
}

void NetworkController::remember(const QString &address)
{
    // Removed before it is put in front, so an address appears once. With five kept, A B C D E
    // becomes C A B D E when C is opened, and F A B C D when F is.
    _recent.removeAll(address);
    _recent.prepend(address);
    while (_recent.size() > RECENT)
        _recent.removeLast();
}

void NetworkController::load(const SettingsValues &v)
{
    // The saved order is latest first, so when more than RECENT words are in the file, the ones
    // left out are the oldest.
    _recent.clear();
    // Only what reads as an address: the file may have been edited by hand.
    for (const QString &a : v.recentAddresses.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        if (parseNetAddress(a.toStdString()) && !_recent.contains(a) && _recent.size() < RECENT)
            _recent << a;
}

void NetworkController::save(SettingsValues &v) const { v.recentAddresses = _recent.join(QLatin1Char(' ')); }
