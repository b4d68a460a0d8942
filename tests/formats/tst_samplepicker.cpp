#include <QtTest>

#include <charconv>

#include "formats/errors.h"
#include "formats/linesplitter.h"
#include "formats/samplepicker.h"
#include "testhome.h"

namespace {

QString shown(const std::vector<PickedValue> &values)
{
    QStringList parts;
    for (const PickedValue &v : values) {
        char number[32];
        const auto written = std::to_chars(number, number + sizeof number, v.value);
        parts << QString::fromUtf8(v.name, v.nameSize) + '=' +
                     QString::fromLatin1(number, int(written.ptr - number));
    }
    return parts.join(' ');
}

// Each line that the chunks end, as the picker reads it: "name=value ...", empty for a
// line that gives nothing.
QStringList picked(SamplePicker &picker, const QByteArrayList &chunks)
{
    LineSplitter splitter;
    QStringList lines;
    std::vector<PickedValue> values;
    for (const QByteArray &chunk : chunks) {
        splitter.feed(chunk, [&](const char *line, int size) {
            picker.pick(line, size, values);
            lines << shown(values);
        });
    }
    return lines;
}

} // namespace

class TestSamplePicker : public QObject {
    Q_OBJECT

private slots:
    void picksNumbersOfFreeFormLines_data()
    {
        QTest::addColumn<QByteArrayList>("chunks");
        QTest::addColumn<QStringList>("lines");

        const auto row = [](const char *name, QByteArrayList chunks, QStringList lines) {
            QTest::newRow(name) << chunks << lines;
        };
        row("equals pairs", {"T=23.51 RH=45.2\n"}, {"T=23.51 RH=45.2"});
        row("units stuck to numbers", {"T=23.51C RH=45.2% P=1013.2hPa a=9.81m/s^2 t=25\xc2\xb0" "C\n"},
            {"T=23.51 RH=45.2 P=1013.2 a=9.81 t=25"});
        row("colon pairs", {"ax:-0.12 ay:0.98 az:9.79\n"}, {"ax=-0.12 ay=0.98 az=9.79"});
        row("colon then blank, unit apart", {"Temperature: 23.5 C, Humidity: 45 %\n"},
            {"Temperature=23.5 Humidity=45"});
        row("blanks around equals", {"x = 1 y =2 z= 3\n"}, {"x=1 y=2 z=3"});
        row("name value pairs", {"rpm 3000 temp 45.5\n"}, {"rpm=3000 temp=45.5"});
        row("name value beside other pairs", {"rpm 3000 T=21\n"}, {"rpm=3000 T=21"});
        row("csv by position", {"1023,512,77\n"}, {"1=1023 2=512 3=77"});
        row("tabs", {"1\t2.5\t-3\n"}, {"1=1 2=2.5 3=-3"});
        row("semicolons and blanks", {"10; 20 ;30  40\n"}, {"1=10 2=20 3=30 4=40"});
        row("one number", {"45\n"}, {"1=45"});
        row("signs and bare points", {"-5,+6,-.5,7.\n"}, {"1=-5 2=6 3=-0.5 4=7"});
        row("exponents", {"1e3,2.5E-2,-1.5e+2,3e\n"}, {"1=1000 2=0.025 3=-150 4=3"});
        row("out of range", {"a=1e999 b=-1e-999 c=2\n"}, {"b=-0 c=2"});
        row("nan and inf skipped", {"T=nan RH=45 P=inf Q=-Infinity\n"}, {"RH=45"});
        row("nan keeps the positions", {"1,NaN,3\n"}, {"1=1 3=3"});
        row("mixed line", {"[12:03:44.123] sensor: T=23.51C RH=45.2% ok\n"}, {"T=23.51 RH=45.2"});
        row("names with indexes and a prefix", {"adc[0]=512 adc[1]=77 sensor:T=21\n"},
            {"adc[0]=512 adc[1]=77 T=21"});
        row("numbers in words are none", {"id=0x1f w=1.2.3 n=12:30 d=2024-01-31 b=0b101 T=5\n"},
            {"T=5"});
        row("a number without a name beside pairs", {"T=1 45\n"}, {"T=1"});
        row("a word among bare pairs", {"T 1 H 2 ok\n"}, {""});
        row("boot lines",
            {"ets Jun  8 2016 00:22:57\r\n",
             "rst:0x1 (POWERON_RESET),boot:0x13 (SPI_FAST_FLASH_BOOT)\r\n"
             "entry 0x400805f0\r\nConnecting to WiFi...\r\nIP address: 192.168.1.10\r\n"
             "Firmware v1.2.3 build 45\r\nRetrying in 5 s\r\nStarted at 2024-01-31 12:30:05\r\n"},
            {"", "", "", "", "", "", "", ""});
        row("line split over two chunks", {"T=23.", "51 RH=4", "5.2\r\n"}, {"T=23.51 RH=45.2"});
        row("every line end", {"a=1\nb=2\r\nc=3\rd=4\n"}, {"a=1", "b=2", "c=3", "d=4"});
        row("CR LF split between chunks", {"a=1\r", "\nb=2\r", "c=3\n"}, {"a=1", "b=2", "c=3"});
        row("empty lines", {"\n\r\n\r"}, {"", "", ""});
        row("a line not yet ended", {"T=1\nT=2"}, {"T=1"});
        row("UTF-8 names", {"Temp\xc3\xa9rature=21.5\n"}, {QStringLiteral("Température=21.5")});
    }

    void picksNumbersOfFreeFormLines()
    {
        QFETCH(QByteArrayList, chunks);
        QFETCH(QStringList, lines);
        SamplePicker picker;
        QCOMPARE(picked(picker, chunks), lines);
    }

    void linePastTheLimitIsDroppedWhole()
    {
        LineSplitter splitter;
        QStringList lines;
        const auto sink = [&](const char *line, int size) { lines << QString::fromLatin1(line, size); };
        const QByteArray big(LineSplitter::kMaxLineBytes / 2, '7');
        splitter.feed("T=1\n" + big, sink);
        splitter.feed(big, sink);
        splitter.feed("9,1\nT=2\n", sink);   // the long line ends here: dropped, with its end
        splitter.feed(QByteArray(LineSplitter::kMaxLineBytes + 1, '8') + "\nT=3\n", sink);
        QCOMPARE(lines, QStringList({"T=1", "T=2", "T=3"}));
        QCOMPARE(splitter.droppedLines(), 2);
        // One just at the limit is a line.
        splitter.feed(QByteArray(LineSplitter::kMaxLineBytes, '5') + "\n", sink);
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines.last().size(), LineSplitter::kMaxLineBytes);
    }

    // Lines taken from a stream that runs already: the end of the line joined is left out,
    // also when it ends in a later chunk; a CR LF split there is one line end.
    void streamJoinedMidLineLeavesOutTheLineEnd()
    {
        LineSplitter splitter;
        QStringList lines;
        const auto sink = [&](const char *line, int size) { lines << QString::fromLatin1(line, size); };
        splitter.feed("T=1\nT=2", sink);
        splitter.skipToLineEnd();
        splitter.feed("3 RH=4", sink);   // "y=0.5" of a cut "ay=0.5" would make a series
        splitter.feed("5\r", sink);
        splitter.feed("\nT=4\n", sink);
        QCOMPARE(lines, QStringList({"T=1", "T=4"}));
        splitter.feed("T=5", sink);
        splitter.reset();   // a stream that begins at a line's start
        splitter.feed("T=6\n", sink);
        QCOMPARE(lines, QStringList({"T=1", "T=4", "T=6"}));
        QCOMPARE(splitter.droppedLines(), 0);
    }

    void patternGroupsGiveTheSeries_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QByteArrayList>("chunks");
        QTest::addColumn<QStringList>("lines");

        QTest::newRow("named groups")
            << "temp=(?<temp>\\S+).*?hum=(?<hum>\\S+)"
            << QByteArrayList{"temp=21.5C hum=40%\n", "boot done\n", "temp=22 x hum=41\n"}
            << QStringList{"temp=21.5 hum=40", "", "temp=22 hum=41"};
        QTest::newRow("numbered groups")
            << "^(\\d+)/(\\d+)$" << QByteArrayList{"3/4\n", "x 3/4\n", "10/20\n"}
            << QStringList{"1=3 2=4", "", "1=10 2=20"};
        QTest::newRow("a group without a number gives nothing")
            << "a=(\\w+) b=(?<b>\\S+)" << QByteArrayList{"a=on b=2.5\n", "a=7 b=off\n"}
            << QStringList{"b=2.5", "1=7"};
        QTest::newRow("a group that took no part")
            << "(?:x=(?<x>\\S+)|y=(?<y>\\S+))" << QByteArrayList{"y=3\n"} << QStringList{"y=3"};
        QTest::newRow("first match only")
            << "v=(\\d+)" << QByteArrayList{"v=1 v=2\n"} << QStringList{"1=1"};
    }

    void patternGroupsGiveTheSeries()
    {
        QFETCH(QString, pattern);
        QFETCH(QByteArrayList, chunks);
        QFETCH(QStringList, lines);
        SamplePicker picker;
        picker.setPattern(pattern);
        QCOMPARE(picker.mode(), PickMode::Pattern);
        QCOMPARE(picked(picker, chunks), lines);
    }

    void refusedPatternKeepsTheMode()
    {
        SamplePicker picker;
        picker.setPattern("v=(\\d+)");
        try {
            picker.setPattern("v=(\\d+");
            QFAIL("an unclosed group was taken");
        } catch (const ValueError &e) {
            QVERIFY2(QString::fromLocal8Bit(e.what()).contains("character 7"), e.what());
        }
        QVERIFY_EXCEPTION_THROWN(picker.setPattern("v=\\d+"), ValueError);
        QCOMPARE(picker.pattern(), QStringLiteral("v=(\\d+)"));
        QCOMPARE(picked(picker, {"v=5\n"}), QStringList{"1=5"});
        picker.setAutomatic();
        QCOMPARE(picked(picker, {"T=1 5\n"}), QStringList{"T=1"});
    }
};

NEROLITH_CORE_TEST_MAIN(TestSamplePicker)
#include "tst_samplepicker.moc"
