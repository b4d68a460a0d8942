// The command line of a run: the port as an argument of its own, beside the options.

#include <QtTest>

#include "formats/cmdline.h"
#include "testhome.h"

class TestCmdline : public QObject {
    Q_OBJECT

private slots:
    // Each row: the arguments Qt leaves, then the port and --open that parse() reads, or
    // the start of its refusal.
    void portArgument_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("open");
        QTest::addColumn<QString>("error");

        QTest::newRow("alone") << QStringList{"/dev/ttyUSB0"} << "/dev/ttyUSB0" << false << "";
        QTest::newRow("among options")
            << QStringList{"--open", "/dev/ttyUSB0", "--baud", "9600"} << "/dev/ttyUSB0" << true << "";
        QTest::newRow("a value is no argument")
            << QStringList{"--baud", "9600", "--capture", "a.log"} << "" << false << "";
        QTest::newRow("after --") << QStringList{"--open", "--", "-odd"} << "-odd" << true << "";
        QTest::newRow("- alone") << QStringList{"-"} << "-" << false << "";
        QTest::newRow("--port alone") << QStringList{"--port=COM3"} << "COM3" << false << "";
        QTest::newRow("then --port")
            << QStringList{"/dev/ttyUSB0", "--port", "/dev/ttyUSB1"} << "" << false
            << "the port is given twice, as /dev/ttyUSB0 and with --port";
        QTest::newRow("after --port")
            << QStringList{"--port=/dev/ttyUSB1", "/dev/ttyUSB0"} << "" << false
            << "the port is given twice, with --port and as /dev/ttyUSB0";
        QTest::newRow("a second one")
            << QStringList{"a", "--open", "b"} << "" << false
            << "unexpected argument b: only one port may be given";
        QTest::newRow("a second one after --")
            << QStringList{"a", "--", "b"} << "" << false
            << "unexpected argument b: only one port may be given";
        QTest::newRow("empty") << QStringList{""} << "" << false << "the port argument is empty";
    }

    void portArgument()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, port);
        QFETCH(bool, open);
        QFETCH(QString, error);
        const cmdline::Options options = cmdline::parse(args);
        QCOMPARE(options.error, error);
        if (error.isEmpty()) {
            QCOMPARE(options.port, port);
            QCOMPARE(options.open, open);
        }
    }

    void viewOption_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("error");
        QTest::newRow("terminal") << QStringList{"--view", "terminal"} << "terminal" << "";
        QTest::newRow("HEX after =") << QStringList{"--view=HEX", "--open"} << "HEX" << "";
        QTest::newRow("hex") << QStringList{"--view", "hex"} << "hex" << "";
        QTest::newRow("ascii") << QStringList{"/dev/ttyUSB0", "--view", "ascii"} << "ascii" << "";
        QTest::newRow("none") << QStringList{"--open"} << "" << "";
        QTest::newRow("case counts") << QStringList{"--view", "Terminal"} << ""
                                     << "option --view needs one of ascii, hex, HEX, terminal, not Terminal";
        QTest::newRow("no value") << QStringList{"--view"} << "" << "option --view needs a value";
    }
    void viewOption()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, view);
        QFETCH(QString, error);
        const cmdline::Options options = cmdline::parse(args);
        QCOMPARE(options.error, error);
        if (error.isEmpty())
            QCOMPARE(options.view, view);
        QVERIFY(cmdline::usage().contains(QLatin1String("--view VIEW")));
    }
};

NEROLITH_CORE_TEST_MAIN(TestCmdline)
#include "tst_cmdline.moc"
