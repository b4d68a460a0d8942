// The command line of a run: the port as an argument of its own, beside the options.

#include <QtTest>

#include "formats/cmdline.h"
#include "testhome.h"

// Each row hands an argument list straight to cmdline::parse() and looks at the Options it
// returns, so no port is opened. A refusal comes back as text in options.error; an empty error
// means the arguments were accepted.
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
        // --open takes no value, so the path behind it is the port, while --baud takes the 9600
        // that follows.
        QTest::newRow("among options")
            << QStringList{"--open", "/dev/ttyUSB0", "--baud", "9600"} << "/dev/ttyUSB0" << true << "";
        // Both values belong to their options, which leaves no port; that is accepted, not
        // refused.
        QTest::newRow("a value is no argument")
            << QStringList{"--baud", "9600", "--capture", "a.log"} << "" << false << "";
        // After -- an argument is taken as it is, even with a leading dash, and -- itself is
        // dropped.
        QTest::newRow("after --") << QStringList{"--open", "--", "-odd"} << "-odd" << true << "";
        // A single dash counts as an argument, not as an option.
        QTest::newRow("- alone") << QStringList{"-"} << "-" << false << "";
        QTest::newRow("--port alone") << QStringList{"--port=COM3"} << "COM3" << false << "";
        // The message names the two sources in the order they came; the row after this one swaps
        // them.
        QTest::newRow("then --port")
            << QStringList{"/dev/ttyUSB0", "--port", "/dev/ttyUSB1"} << "" << false
            << "the port is given twice, as /dev/ttyUSB0 and with --port";
        QTest::newRow("after --port")
            << QStringList{"--port=/dev/ttyUSB1", "/dev/ttyUSB0"} << "" << false
            << "the port is given twice, with --port and as /dev/ttyUSB0";
        QTest::newRow("a second one")
            << QStringList{"a", "--open", "b"} << "" << false
            << "unexpected argument b: only one port may be given";
        // The -- does not start a new count: a is already the port when b arrives.
        QTest::newRow("a second one after --")
            << QStringList{"a", "--", "b"} << "" << false
            << "unexpected argument b: only one port may be given";
        // An empty argument is an error, unlike giving none at all.
        QTest::newRow("empty") << QStringList{""} << "" << false << "the port argument is empty";
    }

    void portArgument()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, port);
        QFETCH(bool, open);
        QFETCH(QString, error);
        const cmdline::Options options = cmdline::parse(args);
        // The whole message is compared, so rewording one in the parser means changing its row
        // here.
        QCOMPARE(options.error, error);
        // After a refusal port and open are not looked at; the values in those rows are fillers.
        if (error.isEmpty()) {
            QCOMPARE(options.port, port);
            QCOMPARE(options.open, open);
        }
    }

    // The receive view, where lines end and the stamps: values as the settings take them,
    // anything else refused with the values it could have been.
    void viewOptions_data()
    {
        QTest::addColumn<QStringList>("args");
        // The order matters: viewOptions() builds its list from the three fields in this same
        // order.
        QTest::addColumn<QStringList>("values");   // view, new line, timestamp
        QTest::addColumn<QString>("error");
        QTest::newRow("dump") << QStringList{"--view", "dump"} << QStringList{"dump", "", ""} << "";
        QTest::newRow("terminal") << QStringList{"--view", "terminal"} << QStringList{"terminal", "", ""} << "";
        // hex and HEX are two different views, so case has to be kept; Dump in the next row is
        // refused for the same reason.
        QTest::newRow("HEX") << QStringList{"--view=HEX"} << QStringList{"HEX", "", ""} << "";
        QTest::newRow("unknown view") << QStringList{"--view", "Dump"} << QStringList{}
                                      << "option --view needs one of ascii|hex|HEX|dump|terminal, not Dump";
        QTest::newRow("line feed") << QStringList{"--new-line-at", "lf"} << QStringList{"", "lf", ""} << "";
        QTest::newRow("bytes") << QStringList{"--new-line-at=bytes:0302"} << QStringList{"", "bytes:0302", ""} << "";
        // Two options in one run fill two fields, and neither disturbs the other.
        QTest::newRow("pause") << QStringList{"--new-line-at", "pause:20", "--timestamp", "send"}
                               << QStringList{"", "pause:20", "send"} << "";
        // The option has a value here, only no digits after the colon. The refusal differs from
        // that of an option with nothing behind it, as in the last row.
        QTest::newRow("no bytes")
            << QStringList{"--new-line-at", "bytes:"} << QStringList{}
            << "option --new-line-at needs burst, lf, bytes:HEX (1 to 16 bytes) or pause:MS (1 to 60000), not bytes:";
        QTest::newRow("stamps off") << QStringList{"--timestamp", "off"} << QStringList{"", "", "off"} << "";
        QTest::newRow("unknown form") << QStringList{"--timestamp", "delta"} << QStringList{}
                                      << "option --timestamp needs off, time, open, previous or send, not delta";
        QTest::newRow("no value") << QStringList{"--timestamp"} << QStringList{}
                                  << "option --timestamp needs a value";
    }
    void viewOptions()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, values);
        QFETCH(QString, error);
        const cmdline::Options options = cmdline::parse(args);
        QCOMPARE(options.error, error);
        // Refused rows carry an empty list, which would not match the three entries built here.
        if (error.isEmpty())
            QCOMPARE((QStringList{options.view, options.newLineAt, options.timestamp}), values);
        // Does not depend on the row; it holds the help text to naming the option.
        QVERIFY(cmdline::usage().contains(QLatin1String("--view VIEW")));
    }
};

NEROLITH_CORE_TEST_MAIN(TestCmdline)
#include "tst_cmdline.moc"
