// The port box's list of present ports.

#include "formats/netaddress.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/networkcontroller.h"
#include "serial/portlist.h"
#include "widgets/balloontip.h"
#include "widgets/combo.h"

std::pair<int, QString> MainWindow::onEnumPorts() { return showPorts(listPorts()); }

// Refills the box and returns the number of system ports with their entries, one to a line. The
// list is taken by value because it is sorted here.
std::pair<int, QString> MainWindow::showPorts(std::vector<PortRecord> ports)
{
    // Read before clear(), which empties the edit field too.
    const QString previous = cmbPort->currentText();
    cmbPort->clear();
    sortPorts(ports);

    int count = 0;
    QString info;
    int selected = -1;
    for (const PortRecord &port : ports) {
        const QString device = QString::fromStdString(port.device);
        const QString entry = portEntryText(port);
        cmbPort->addItem(entry);
        info += entry + '\n';
        // Compared with the device name, not the whole entry, because onPortChanged leaves only
        // the name in the box. The first match wins.
        if (selected < 0 && device == previous)
            selected = count;
        ++count;
    }
    // The network addresses opened last, after the ports the system lists; they are not
    // counted as ports found. An address typed in the box stays there.
    const QStringList addresses = networkController->recentAddresses();
    for (int i = 0; i < addresses.size(); ++i) {
        cmbPort->addItem(addresses[i]);
        // Addresses follow the ports in the box: after three ports, the second address has index 3
        // + 1 = 4.
        if (selected < 0 && addresses[i] == previous)
            selected = count + i;
    }
    fixComboViewSize(cmbPort);
    if (selected >= 0)
        cmbPort->setCurrentIndex(selected);
    else if (isNetworkAddress(previous.toStdString()))
        cmbPort->setCurrentText(previous);
    else
        cmbPort->setCurrentText(QString());
    return {count, info};
}

void MainWindow::onRefreshPorts()
{
    const auto [count, info] = onEnumPorts();
    BalloonTip::showBalloon(QIcon(), QStringLiteral("%1 Port(s) Found").arg(count), info,
                            portAnchor(), BALLOON_TIMEOUT_MS);
}

// Cuts a chosen entry down to its port name. Setting the text calls this slot again; the
// comparison ends that once the name stays the same.
void MainWindow::onPortChanged(const QString &text)
{
    const QString name = portNameOfEntry(text);
    if (name != text)
        cmbPort->setCurrentText(name);
}
