// The port box's list of present ports.

#include <algorithm>
#include <cctype>

#include "app/constants.h"
#include "mainwindow/mainwindow.h"
#include "serial/portlist.h"
#include "widgets/balloontip.h"
#include "widgets/combo.h"

namespace {

// Orders runs of digits by value, so that COM2 comes before COM10.
bool naturalLess(const std::string &a, const std::string &b)
{
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool da = std::isdigit(static_cast<unsigned char>(a[i]));
        const bool db = std::isdigit(static_cast<unsigned char>(b[j]));
        if (da && db) {
            size_t ei = i, ej = j;
            while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei])))
                ++ei;
            while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej])))
                ++ej;
            // Compare values without converting: strip leading zeros, then length, then digits.
            size_t zi = i, zj = j;
            while (zi + 1 < ei && a[zi] == '0')
                ++zi;
            while (zj + 1 < ej && b[zj] == '0')
                ++zj;
            if (ei - zi != ej - zj)
                return ei - zi < ej - zj;
            if (int c = a.compare(zi, ei - zi, b, zj, ej - zj); c != 0)
                return c < 0;
            if (ei - i != ej - j)   // equal values: fewer leading zeros first
                return ei - i < ej - j;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j])
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
        ++i;
        ++j;
    }
    return a.size() - i < b.size() - j;
}

} // namespace

std::pair<int, QString> MainWindow::onEnumPorts()
{
    const QString previous = cmbPort->currentText();
    cmbPort->clear();

    std::vector<PortRecord> ports = listPorts();
    std::sort(ports.begin(), ports.end(),
              [](const PortRecord &a, const PortRecord &b) { return naturalLess(a.device, b.device); });

    int count = 0;
    QString info;
    int selected = -1;
    for (const PortRecord &port : ports) {
        const QString device = QString::fromStdString(port.device);
        const QString entry = device + QStringLiteral("  ") + QString::fromStdString(port.description);
        cmbPort->addItem(entry);
        info += entry + '\n';
        if (selected < 0 && device == previous)
            selected = count;
        ++count;
    }
    fixComboViewSize(cmbPort);
    if (selected >= 0)
        cmbPort->setCurrentIndex(selected);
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

void MainWindow::onPortChanged(const QString &text)
{
    const int space = text.indexOf(QLatin1Char(' '));
    if (space > 0)
        cmbPort->setCurrentText(text.left(space));
}
