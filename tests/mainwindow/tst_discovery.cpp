// The port box's list: order, entry texts, the refresh notice, cutting a pick to its name.

#include <QDir>
#include <QLabel>
#include <QPushButton>

#include "formats/configpath.h"
#include "mainwindow/mainwindow.h"
#include "serial/portlist.h"
#include "testsupport.h"
#include "widgets/balloontip.h"
#include "widgets/combo.h"

// Feeds made-up port lists to sortPorts and, through showPorts, to the port box of a real
// MainWindow, then lets the refresh button list the machine's own ports. The cases check the
// returned count and text as well as what the box holds, and that a pick or typed text shrinks to
// the device name. Each case builds its own window, so no pick carries over from one to the next.
class TestDiscovery : public QObject {
    Q_OBJECT

    static QStringList entries(Combo *box)
    {
        QStringList items;
        for (int i = 0; i < box->count(); ++i)
            items << box->itemText(i);
        return items;
    }

private slots:
    // Qt Test runs this before each case and each data row, so a window never starts with settings
    // saved by an earlier one.
    void init() { QDir(configpath::setting_root()).removeRecursively(); }

    void naturalOrder()
    {
        std::vector<PortRecord> ports{{"COM10", "", ""}, {"COM2", "", ""}, {"/dev/ttyUSB10", "", ""},
                                      {"/dev/ttyUSB9", "", ""}, {"COM1", "", ""}, {"COM02", "", ""}};
        sortPorts(ports);
        QStringList names;
        for (const PortRecord &p : ports)
            names << QString::fromStdString(p.device);
        // Runs of digits compare by value: 9 comes before 10, and COM2 before COM10. COM2 and
        // COM02 have equal numbers; COM2 is expected first, which is also their order in the
        // input.
        QCOMPARE(names, (QStringList{"/dev/ttyUSB9", "/dev/ttyUSB10", "COM1", "COM2", "COM02", "COM10"}));
    }

    void listingFillsBoxAndKeepsPick()
    {
        MainWindow w;
        // Given in reverse, so the expected texts below also prove that showPorts sorts.
        const std::vector<PortRecord> ports{{"COM3", "USB Serial Port (COM3)", "x"},
                                            {"COM1", "Communications Port (COM1)", "y"}};
        const auto [count, info] = w.showPorts(ports);
        QCOMPARE(count, 2);
        QCOMPARE(info, QStringLiteral("COM1  Communications Port (COM1)\nCOM3  USB Serial Port (COM3)\n"));
        QCOMPARE(entries(w.cmbPort), (QStringList{"COM1  Communications Port (COM1)",
                                                  "COM3  USB Serial Port (COM3)"}));
        // Nothing was picked before: the box is empty.
        QCOMPARE(w.cmbPort->currentText(), QString());
        // Picking an entry leaves its device name; the next listing keeps it selected.
        w.cmbPort->setCurrentIndex(1);
        // The entry "COM3  USB Serial Port (COM3)" is cut at its first space, while the index
        // stays on the entry.
        QCOMPARE(w.cmbPort->currentText(), QStringLiteral("COM3"));
        w.showPorts(ports);
        QCOMPARE(w.cmbPort->currentIndex(), 1);
        QCOMPARE(w.cmbPort->currentText(), QStringLiteral("COM3"));
        // A name the system does not list is cleared by the next listing.
        w.cmbPort->setCurrentText("/dev/virtual0");
        w.showPorts(ports);
        QCOMPARE(w.cmbPort->currentText(), QString());
        // Letter case counts.
        w.cmbPort->setCurrentText("com3");
        // "com3" does not match the listed "COM3", so it is cleared like an unknown name.
        w.showPorts(ports);
        QCOMPARE(w.cmbPort->currentText(), QString());
    }

    void typedSpaceCutsAtOnce_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("name and space") << "COM1 " << "COM1";
        QTest::newRow("entry text") << "COM3  USB Serial Port" << "COM3";
        // A space at position 0 does not cut, since nothing stands before it to keep.
        QTest::newRow("leading space stays") << " COM1" << " COM1";
        QTest::newRow("no space") << "/dev/ttyACM0" << "/dev/ttyACM0";
    }

    void typedSpaceCutsAtOnce()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        MainWindow w;
        w.cmbPort->setCurrentText(typed);
        QCOMPARE(w.cmbPort->currentText(), shown);
    }

    void refreshReportsWhatTheSystemLists()
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Any balloon already up is dropped first, so the one read below comes from the click.
        BalloonTip::hideBalloon();
        w.btnRefresh->click();
        // The system is asked again after the click, so the numbers agree only while no port comes
        // or goes in between.
        const std::vector<PortRecord> system = listPorts();
        BalloonTip *balloon = BalloonTip::instance();
        QVERIFY(balloon);
        QCOMPARE(balloon->titleLabel->text(), QStringLiteral("%1 Port(s) Found").arg(system.size()));
        // The message has one line break per port, so with no ports the count is 0.
        QCOMPARE(balloon->msgLabel->text().count('\n'), int(system.size()));
        QCOMPARE(w.cmbPort->count(), int(system.size()));
    }

    void emptyListing()
    {
        MainWindow w;
        w.cmbPort->setCurrentText("COM9");
        const auto [count, info] = w.showPorts({});
        QCOMPARE(count, 0);
        QCOMPARE(info, QString());
        QCOMPARE(w.cmbPort->count(), 0);
        QCOMPARE(w.cmbPort->currentText(), QString());
    }
};

NEROLITH_TEST_MAIN(TestDiscovery)
#include "tst_discovery.moc"
