// The window's title while a port is open.

#include "formats/porttitle.h"
#include "testhome.h"

// Fixes the title's exact text: port, baud rate, then data bits, parity letter and stop bits run
// together, and last the flow controls that are on.
class TestPortTitle : public QObject {
    Q_OBJECT

private slots:
    void writesStopBits_data()
    {
        // Rows must write 1.0 and not 1, because Qt Test wants data of exactly the column's type.
        QTest::addColumn<double>("bits");
        QTest::addColumn<QString>("text");
        QTest::newRow("1") << 1.0 << "1";
        QTest::newRow("1.5") << 1.5 << "1.5";
        QTest::newRow("2") << 2.0 << "2";
    }
    void writesStopBits()
    {
        QFETCH(double, bits);
        QFETCH(QString, text);
        QCOMPARE(stopBitsText(bits), text);
    }

    void buildsPortTitle_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("dataBits");
        QTest::addColumn<char>("parity");
        QTest::addColumn<double>("stopBits");
        QTest::addColumn<bool>("rtscts");
        QTest::addColumn<bool>("xonxoff");
        QTest::addColumn<QString>("title");
        QTest::newRow("no flow control")
            << "COM3" << 115200 << 8 << 'N' << 1.0 << false << false
            << "Nerolith on COM3 [115200, 8N1]";
        // With both on, RTS/CTS comes before Xon/Xoff, each after a space and inside the bracket.
        QTest::newRow("1.5 stop bits, both flow controls")
            << "/dev/ttyUSB0" << 9600 << 7 << 'E' << 1.5 << true << true
            << "Nerolith on /dev/ttyUSB0 [9600, 7E1.5 RTS/CTS Xon/Xoff]";
        QTest::newRow("Xon/Xoff only")
            << "COM10" << 57600 << 8 << 'M' << 2.0 << false << true
            << "Nerolith on COM10 [57600, 8M2 Xon/Xoff]";
        // Chained QString::arg calls would take the %1 and %2 of an inserted port name for place
        // markers and put later values there. The name has to come out untouched.
        QTest::newRow("port name with a percent sign")
            << "/dev/%1%2" << 300 << 5 << 'S' << 1.0 << true << false
            << "Nerolith on /dev/%1%2 [300, 5S1 RTS/CTS]";
    }
    void buildsPortTitle()
    {
        QFETCH(QString, port);
        QFETCH(int, baud);
        QFETCH(int, dataBits);
        QFETCH(char, parity);
        QFETCH(double, stopBits);
        QFETCH(bool, rtscts);
        QFETCH(bool, xonxoff);
        QFETCH(QString, title);
        // portTitle takes the stop bits as text, so they pass through stopBitsText first and 1.5
        // reaches the title as "7E1.5".
        QCOMPARE(portTitle(QStringLiteral("Nerolith"), port, baud, dataBits, parity,
                           stopBitsText(stopBits), rtscts, xonxoff),
                 title);
    }
};

NEROLITH_CORE_TEST_MAIN(TestPortTitle)
#include "tst_porttitle.moc"
