#include "serial/portlist.h"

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
