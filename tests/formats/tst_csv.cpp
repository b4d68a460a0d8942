/*
 * Checks the CSV writer and reader against each other and against fixed text. A table is a list of
 * records, each a list of fields; writeCsv turns it into text and parseCsv must give the same
 * records back, whatever quotes, commas or line ends the fields hold. The reader's QuotedCrLf
 * argument settles whether CR LF inside quotes is kept or becomes LF; outside quotes CR, LF and CR
 * LF each end a record. The one malformation refused here is a quoted field left open, which
 * throws std::runtime_error naming a line.
 */
#include <QtTest>

#include <stdexcept>

#include "formats/csv.h"
#include "testhome.h"

using Records = QList<QStringList>;
// Lets Records be stored in a QVariant, which the test columns and QFETCH rely on. The macro must
// stand at global scope.
Q_DECLARE_METATYPE(Records)

namespace {

// Each # stands for a NUL, since a C string with real ones would end at the first.
QString withNul(const char *text)
{
    return QString::fromLatin1(text).replace(QLatin1Char('#'), QChar(0));
}

} // namespace

class TestCsv : public QObject {
    Q_OBJECT

private slots:
    void quotesOnlyFieldsThatNeedIt_data();
    void quotesOnlyFieldsThatNeedIt();
    void dataSurvivesWriteAndRead();
    void dataSurvivesWindowsLineEnds();
    void quotedLineEndsSurviveByteForByte();
    void writesDefaultTableByteForByte();
    void readsRecordsOfAnyLength_data();
    void readsRecordsOfAnyLength();
    void treatsMalformedInputAsDefined_data();
    void treatsMalformedInputAsDefined();
    void readsVeryLongFields();
    void normalisesLineEnds_data();
    void normalisesLineEnds();
};

void TestCsv::quotesOnlyFieldsThatNeedIt_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("written");

    QTest::newRow("plain") << "AA 55" << "AA 55";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("spaces kept bare") << "  a b  " << "  a b  ";
    QTest::newRow("non-ASCII bare") << QStringLiteral("Grüße Ω") << QStringLiteral("Grüße Ω");
    QTest::newRow("comma") << "a,b" << "\"a,b\"";
    // Each quote inside the field is doubled and the whole is wrapped in a further pair.
    QTest::newRow("double quote doubled") << "say \"hi\"" << "\"say \"\"hi\"\"\"";
    QTest::newRow("line feed") << "a\nb" << "\"a\nb\"";
    QTest::newRow("carriage return") << "a\rb" << "\"a\rb\"";
    QTest::newRow("CR LF") << "a\r\nb" << "\"a\r\nb\"";
    // One quote becomes four: opening, the doubled quote, closing.
    QTest::newRow("only a quote") << "\"" << "\"\"\"\"";
    QTest::newRow("backslash bare") << "\\x41" << "\\x41";
}

void TestCsv::quotesOnlyFieldsThatNeedIt()
{
    QFETCH(QString, field);
    QFETCH(QString, written);

    // The field sits between two others, so a wrongly placed quote or comma would also disturb its
    // neighbours.
    const QString text = writeCsv({{QStringLiteral("1"), field, QStringLiteral("x")}});
    QCOMPARE(text, QStringLiteral("1,") + written + QStringLiteral(",x\n"));
    // Kept is needed for the CR LF row; the other mode would return that field with a bare LF.
    const Records back = parseCsv(text, QuotedCrLf::Kept);
    QCOMPARE(back, (Records{{QStringLiteral("1"), field, QStringLiteral("x")}}));
}

void TestCsv::dataSurvivesWriteAndRead()
{
    // A record with one empty field and a record with no fields must be written differently: an
    // empty line reads back as no fields, so the single empty field needs a pair of quotes.
    const Records records{
        {QStringLiteral("1"), QStringLiteral("A"),
         QStringLiteral("a,b \"quoted\"\nsecond line: Grüße, Ωμέγα, 日本語")},
        {QStringLiteral(""), QStringLiteral(""), QStringLiteral("")},
        {QString()}, // must not come back as an empty line
        {},
        {QStringLiteral("3"), QStringLiteral("AS"), QStringLiteral("\\r\\n,\"\"")},
    };
    QCOMPARE(parseCsv(writeCsv(records)), records);
}

// A file written in text mode on Windows has CR LF for every line feed, inside quoted
// fields too; read as such a file, it gives the same records back.
void TestCsv::dataSurvivesWindowsLineEnds()
{
    const Records records{
        {QStringLiteral("1"), QStringLiteral("A"), QStringLiteral("line 1\nline 2,\"x\"")},
        {QStringLiteral("2"), QStringLiteral("H"), QStringLiteral("")},
        {QStringLiteral("3"), QStringLiteral("A"), QStringLiteral("cr\rcrlf\r\n\"\"\r")},
    };
    QString onDisk = writeCsv(records);
    // Line feeds inside quoted fields are changed as well. The field's own CR LF becomes CR CR LF
    // on disk; reading turns the last two into LF and the first CR stays, which restores CR LF.
    onDisk.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    QCOMPARE(parseCsv(onDisk, QuotedCrLf::AsLineFeed), records);
}

// A cell's CR, LF and CR LF are its own bytes: they used to come back as LF.
void TestCsv::quotedLineEndsSurviveByteForByte()
{
    // In the fourth record a doubled quote stands between CR and LF, so they are two separate
    // characters and not a pair.
    const QString text = QStringLiteral("1,A,\"a\rb\"\n2,A,\"c\nd\"\n3,A,\"e\r\nf\"\n"
                                        "4,A,\"\r\"\"\n\"\n");
    const Records records = parseCsv(text, QuotedCrLf::Kept);
    QCOMPARE(records, (Records{{"1", "A", "a\rb"},
                               {"2", "A", "c\nd"},
                               {"3", "A", "e\r\nf"},
                               {"4", "A", "\r\"\n"}}));
    QCOMPARE(writeCsv(records), text);
}

void TestCsv::writesDefaultTableByteForByte()
{
    Records table;
    for (int row = 1; row <= 50; ++row)
        table.append({QString::number(row), QStringLiteral("H"), QString()});

    const QByteArray bytes = writeCsv(table).toUtf8();
    // The third field is empty and written bare, so each row ends in a comma.
    QVERIFY(bytes.startsWith("1,H,\n2,H,\n3,H,\n"));
    QVERIFY(bytes.endsWith("\n49,H,\n50,H,\n"));
    QCOMPARE(bytes.count('\n'), 50);
    QCOMPARE(bytes.size(), 9 * 5 + 41 * 6); // rows 1-9: "n,H,\n"; rows 10-50: "nn,H,\n"
    QCOMPARE(parseCsv(QString::fromUtf8(bytes)), table);
}

void TestCsv::readsRecordsOfAnyLength_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Records>("records");

    QTest::newRow("two fields, empty line, five fields")
        << "1,H\n\n3,A,data,x,y\n"
        << Records{{"1", "H"}, {}, {"3", "A", "data", "x", "y"}};
    // Empty text holds no record at all, while a single line feed is one record without fields.
    QTest::newRow("empty text") << "" << Records{};
    QTest::newRow("single empty line") << "\n" << Records{{}};
    // The last record counts even though no line feed ends it.
    QTest::newRow("no final line feed") << "1,H,a\n2,H,b" << Records{{"1", "H", "a"}, {"2", "H", "b"}};
    QTest::newRow("trailing comma gives empty field") << "1,H,\n" << Records{{"1", "H", ""}};
    QTest::newRow("only commas") << ",,\n" << Records{{"", "", ""}};
    QTest::newRow("spaces belong to the field") << " 1 , H ,  \n" << Records{{" 1 ", " H ", "  "}};
    QTest::newRow("quoted comma, line feed, doubled quote")
        << "1,\"a,b\",\"x\n\"\"y\"\"\"\n2,H,\n"
        << Records{{"1", "a,b", "x\n\"y\""}, {"2", "H", ""}};
    QTest::newRow("quoted empty field") << "\"\"\n" << Records{{""}};
    // A line feed ends a record and does not begin another: three of them give three records, not
    // four.
    QTest::newRow("empty lines at end") << "1,H,\n\n\n" << Records{{"1", "H", ""}, {}, {}};
    // CR LF is one line end; counted as two, it would put extra empty records between the lines.
    QTest::newRow("CR LF ends records")
        << "1,H,a\r\n\r\n3,A\r\n" << Records{{"1", "H", "a"}, {}, {"3", "A"}};
    QTest::newRow("lone CR ends records")
        << "1,H,a\r\r3,A" << Records{{"1", "H", "a"}, {}, {"3", "A"}};
    QTest::newRow("CR after a closing quote ends the record")
        << "\"a\"\rb\n" << Records{{"a"}, {"b"}};
}

void TestCsv::readsRecordsOfAnyLength()
{
    QFETCH(QString, text);
    QFETCH(Records, records);
    QCOMPARE(parseCsv(text), records);
}

void TestCsv::treatsMalformedInputAsDefined_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<Records>("records"); // when taken
    QTest::addColumn<int>("line");        // named in the message when refused

    // A quote opens a quoted field only as the field's first character; later on it is ordinary
    // text.
    QTest::newRow("stray quote in unquoted field is text")
        << "1,ab\"c,d\n" << false << Records{{"1", "ab\"c", "d"}} << 0;
    QTest::newRow("text after closing quote joins the field")
        << "\"ab\"cd,e\n" << false << Records{{"abcd", "e"}} << 0;
    QTest::newRow("quoted field open at end")
        << "1,H,\n2,H,\"abc\n3,H,\n" << true << Records{} << 2;
    QTest::newRow("lone quote") << "\"" << true << Records{} << 1;
    QTest::newRow("opened after a quoted line break")
        << "\"a\nb\",\"c\n" << true << Records{} << 2;
    QTest::newRow("lines counted by CR, CR LF and LF")
        << "1\r2\r\n3\n\"x" << true << Records{} << 4;
    QTest::newRow("NUL characters are text")
        << withNul("a#b,#\n#\n") << false << Records{{withNul("a#b"), withNul("#")}, {withNul("#")}} << 0;

    // A field made of nothing but quotes: an even run closes, an odd run stays open.
    const int pairs = 200000;
    // Of the 400000 quotes the first opens and the last closes; the 399998 between them are 199999
    // doubled quotes, hence pairs - 1.
    QTest::newRow("long even run of quotes")
        << QString(2 * pairs, QLatin1Char('"')) + QStringLiteral(",x\n") << false
        << Records{{QString(pairs - 1, QLatin1Char('"')), "x"}} << 0;
    // After the opening quote 400000 remain, all of them used up as doubled quotes, so none is
    // left to close the field.
    QTest::newRow("long odd run of quotes")
        << QString(2 * pairs + 1, QLatin1Char('"')) << true << Records{} << 1;
    // The quotes stand after the a, inside unquoted fields, so each line comes back unchanged as
    // one field.
    Records strayLines;
    for (int i = 0; i < 100000; ++i)
        strayLines.append({QStringLiteral("a\"b\"")});
    QTest::newRow("many lines of stray quotes")
        << QStringLiteral("a\"b\"\n").repeated(100000) << false << strayLines << 0;
}

void TestCsv::treatsMalformedInputAsDefined()
{
    QFETCH(QString, text);
    QFETCH(bool, refused);
    QFETCH(Records, records);
    QFETCH(int, line);

    if (refused) {
        // The macro checks the exception's type but gives no access to the object, so the text is
        // parsed a second time to read the message.
        QVERIFY_EXCEPTION_THROWN(parseCsv(text), std::runtime_error);
        try {
            parseCsv(text);
        } catch (const std::runtime_error &failure) {
            const QString message = QString::fromUtf8(failure.what());
            QVERIFY2(message.contains(QStringLiteral("line %1 ").arg(line)), qPrintable(message));
        }
    } else {
        QCOMPARE(parseCsv(text), records);
    }
}

void TestCsv::readsVeryLongFields()
{
    const int length = 8 * 1024 * 1024;
    const QString bare(length, QLatin1Char('x'));
    QString quoted = bare;
    // QString shares its data until written to; the first assignment detaches this copy, so bare
    // keeps its plain x characters. Line feeds and commas alternate every 4096 characters,
    // starting with a line feed at index 0, which forces the field to be quoted.
    for (int i = 0; i < length; i += 4096)
        quoted[i] = (i / 4096) % 2 ? QLatin1Char(',') : QLatin1Char('\n');

    const Records records{{QStringLiteral("1"), QStringLiteral("H"), bare},
                          {QStringLiteral("2"), QStringLiteral("A"), quoted}};
    const QString text = writeCsv(records);
    // The 12 extra characters are 5 in the first row (1,H, and the line feed) and 7 in the second,
    // which also has two quotes. The long field holds no quotes, so nothing is doubled.
    QCOMPARE(text.size(), 2 * length + 12);
    QCOMPARE(parseCsv(text), records);
}

void TestCsv::normalisesLineEnds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("normalised");

    QTest::newRow("CR LF") << "a\r\nb\r\n" << "a\nb\n";
    QTest::newRow("lone CR") << "a\rb\r" << "a\nb\n";
    // The first CR stands alone and the second pairs with the LF, giving two line feeds.
    QTest::newRow("CR CR LF") << "a\r\r\nb" << "a\n\nb";
    // LF CR is not a pair: each ends a line by itself.
    QTest::newRow("LF CR") << "a\n\rb" << "a\n\nb";
    QTest::newRow("LF untouched") << "a\n\nb" << "a\n\nb";
    QTest::newRow("empty") << "" << "";
}

void TestCsv::normalisesLineEnds()
{
    QFETCH(QString, text);
    QFETCH(QString, normalised);
    QCOMPARE(normaliseLineEnds(text), normalised);
}

NEROLITH_CORE_TEST_MAIN(TestCsv)
#include "tst_csv.moc"
