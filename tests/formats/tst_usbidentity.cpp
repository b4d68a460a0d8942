// The USB identity read from a port's hardware id, and the shapes that give none.

#include <QtTest>

#include "formats/usbidentity.h"
#include "testhome.h"

// Each row gives a hardware id and whether it must yield an identity; the three parts are compared
// as one joined string.
class TestUsbIdentity : public QObject {
    Q_OBJECT

private slots:
    void readsTheIdentity_data()
    {
        QTest::addColumn<QString>("hwid");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("expected");   // "vendor product serial"
        const auto row = [](const char *name, const char *hwid, bool valid, const char *expected) {
            QTest::newRow(name) << QString::fromLatin1(hwid) << valid << QString::fromLatin1(expected);
        };
        row("with serial number", "USB VID:PID=0403:6001 SER=A50285BI", true, "0403 6001 A50285BI");
        // The expected text ends in a space because the test joins the parts with spaces even when
        // the serial number is empty.
        row("without serial number", "USB VID:PID=1A86:7523", true, "1A86 7523 ");
        // The serial number runs to the end of the id, so "0001 B" stays whole.
        row("serial number with a space", "USB VID:PID=10C4:EA60 SER=0001 B", true, "10C4 EA60 0001 B");
        row("not USB", "n/a", false, "");
        row("empty", "", false, "");
        row("lower-case digits", "USB VID:PID=1a86:7523", false, "");
        row("short product", "USB VID:PID=0403:601", false, "");
        // Leaving out SER is accepted, but SER= with nothing after it rejects the whole id.
        row("empty serial number", "USB VID:PID=0403:6001 SER=", false, "");
        row("something else after", "USB VID:PID=0403:6001 LOCATION=1-1", false, "");
        row("no separator", "USB VID:PID=04036001", false, "");
    }

    void readsTheIdentity()
    {
        QFETCH(QString, hwid);
        QFETCH(bool, valid);
        QFETCH(QString, expected);
        const std::optional<UsbIdentity> id = usbIdentityOf(hwid.toStdString());
        // A wrong verdict ends the row here, so the parts are compared only where an identity was
        // expected.
        QCOMPARE(id.has_value(), valid);
        if (id)
            QCOMPARE(QString::fromStdString(id->vendor + " " + id->product + " " + id->serial),
                     expected);
    }
};

NEROLITH_CORE_TEST_MAIN(TestUsbIdentity)
#include "tst_usbidentity.moc"
