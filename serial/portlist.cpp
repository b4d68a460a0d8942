/*
 * Lists the system's serial ports as records, orders them by device name, and turns a record into
 * a port-box entry and an entry back into the name. listPorts() keeps the order the system gives;
 * sortPorts() is a separate step that applies naturalLess().
 */
#include "serial/portlist.h"

#include <algorithm>
#include <cctype>

#include <QSerialPortInfo>

namespace {

std::string hardwareId(const QSerialPortInfo &info)
{
    if (!info.hasVendorIdentifier() || !info.hasProductIdentifier())
        return "n/a";
    QString id = QStringLiteral("USB VID:PID=%1:%2")
                     .arg(info.vendorIdentifier(), 4, 16, QLatin1Char('0'))
                     .arg(info.productIdentifier(), 4, 16, QLatin1Char('0'))
                     .toUpper();
    // Added after toUpper(), so the serial number keeps its case.
    if (!info.serialNumber().isEmpty())
        id += QStringLiteral(" SER=") + info.serialNumber();
    return id.toStdString();
}

} // namespace

std::vector<PortRecord> listPorts()
{
    std::vector<PortRecord> ports;
    const QList<QSerialPortInfo> infos = QSerialPortInfo::availablePorts();
    ports.reserve(size_t(infos.size()));
    for (const QSerialPortInfo &info : infos) {
        PortRecord record;
#ifdef Q_OS_WIN
        record.device = info.portName().toStdString();
#else
        record.device = info.systemLocation().toStdString();
#endif
        record.description = info.description().isEmpty() ? std::string("n/a")
                                                          : info.description().toStdString();
        record.hwid = hardwareId(info);
        ports.push_back(std::move(record));
    }
    return ports;
}

bool naturalLess(const std::string &a, const std::string &b)
{
    // The cast matters: isdigit() is undefined for the negative values a plain char can hold.
    const auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            size_t ei = i, ej = j;
            while (ei < a.size() && digit(a[ei]))
                ++ei;
            while (ej < b.size() && digit(b[ej]))
                ++ej;
            // Compare the values without converting: skip leading zeros, then the longer
            // run is the larger number, else the digits decide.
            size_t zi = i, zj = j;
            // The last digit always stays, so a run of zeros counts as a single 0.
            while (zi + 1 < ei && a[zi] == '0')
                ++zi;
            while (zj + 1 < ej && b[zj] == '0')
                ++zj;
            // COM2 against COM10: lengths 1 and 2, so COM2 comes first.
            if (ei - zi != ej - zj)
                return ei - zi < ej - zj;
            if (const int c = a.compare(zi, ei - zi, b, zj, ej - zj); c != 0)
                return c < 0;
            // COM2 goes before COM02, so names that differ only in such zeros still have a fixed
            // order.
            if (ei - i != ej - j)   // equal values: fewer leading zeros first
                return ei - i < ej - j;
            i = ei;
            j = ej;
            continue;
        }
        // Compared as unsigned bytes, so that those above 0x7F sort after ASCII whether or not
        // char is signed.
        if (a[i] != b[j])
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
        ++i;
        ++j;
    }
    // At least one name has run out: the one with nothing left goes first, and equal names give
    // false, as std::sort requires.
    return a.size() - i < b.size() - j;
}

void sortPorts(std::vector<PortRecord> &ports)
{
    std::sort(ports.begin(), ports.end(),
              [](const PortRecord &x, const PortRecord &y) { return naturalLess(x.device, y.device); });
}

QString portEntryText(const PortRecord &port)
{
    return QString::fromStdString(port.device) + QStringLiteral("  ") +
           QString::fromStdString(port.description);
}

QString portNameOfEntry(const QString &text)
{
    // In "COM3  USB Serial" the first space is at 4, which leaves "COM3".
    const int space = text.indexOf(QLatin1Char(' '));
    return space > 0 ? text.left(space) : text;
}
