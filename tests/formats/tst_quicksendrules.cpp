// The quick-send table's rules that need no widget: send form codes and how far a loaded
// file grows the table.

#include "formats/quicksendrules.h"
#include "testhome.h"

namespace {

// `count` records numbered from 1, with form "A", unless `defaultLast` makes the last one the
// default row for its place.
QList<QStringList> records(int count, bool defaultLast)
{
    QList<QStringList> list;
    for (int i = 0; i < count; ++i)
        list << QStringList{QString::number(i + 1), "A", "x"};
    // The default row holds its own number, form "H" and empty data. The count is checked because
    // last() must not be called on an empty list.
    if (defaultLast && count > 0)
        list.last() = QStringList{QString::number(count), "H", ""};
    return list;
}

} // namespace

class TestQuickSendRules : public QObject {
    Q_OBJECT

private slots:
    void sendFormCodesGoBothWays()
    {
        const QStringList codes{"H", "A", "AS", "HF", "AF", "BF"};
        for (const QString &code : codes) {
            const std::optional<SendForm> form = sendFormFromCode(code);
            // Has to pass before the optional is dereferenced below.
            QVERIFY2(form, qPrintable(code));
            QCOMPARE(sendFormCode(*form), code);
        }
        // Codes match whole and by case: nothing is trimmed, and neither a longer word nor a part
        // of a code is taken.
        for (const char *other : {"h", "", "H ", "HEX", "X", "B"})
            QVERIFY2(!sendFormFromCode(QString::fromLatin1(other)), other);
    }

    void rowsAfterLoad_data()
    {
        // A file no longer than the table leaves its size alone. A longer one sets it to the
        // number of records plus 10, so 51 records give 61 rows, unless the last record is the
        // default row for its place: then 70 records give 70.
        QTest::addColumn<int>("rows");
        QTest::addColumn<QList<QStringList>>("file");
        QTest::addColumn<int>("expected");
        QTest::newRow("shorter file") << 50 << records(3, false) << 50;
        QTest::newRow("as long as the table") << 50 << records(50, false) << 50;
        QTest::newRow("one record more") << 50 << records(51, false) << 61;
        QTest::newRow("60 records") << 50 << records(60, false) << 70;
        QTest::newRow("ends in its default row") << 50 << records(70, true) << 70;
        QTest::newRow("table already longer") << 80 << records(70, false) << 80;
        QTest::newRow("empty file") << 50 << records(0, false) << 50;

        // From here each row changes one thing in the last of 70 records. If it still counts as
        // the default row the result is 70, otherwise 80.
        QList<QStringList> wrongNumber = records(70, true);
        wrongNumber.last()[0] = "69";
        QTest::newRow("default row of another place") << 50 << wrongNumber << 80;
        QList<QStringList> lowerCase = records(70, true);
        lowerCase.last()[1] = "h";
        QTest::newRow("form h is no default") << 50 << lowerCase << 80;
        // A single space is data; the field is not trimmed before the test.
        QList<QStringList> withData = records(70, true);
        withData.last()[2] = " ";
        QTest::newRow("data is no default") << 50 << withData << 80;
        QList<QStringList> extraFields = records(70, true);
        extraFields.last() << "more";
        QTest::newRow("fields past the third do not count") << 50 << extraFields << 70;
        QList<QStringList> shortLast = records(70, false);
        // A missing data field is not taken as an empty one: the default row needs three fields.
        shortLast.last() = QStringList{"70", "H"};
        QTest::newRow("two fields") << 50 << shortLast << 80;
        QList<QStringList> emptyLine = records(70, false);
        // A record may have no fields at all, so its length has to be known before a field is
        // read.
        emptyLine.last() = QStringList();
        QTest::newRow("empty last line") << 50 << emptyLine << 80;
    }

    void rowsAfterLoad()
    {
        QFETCH(int, rows);
        QFETCH(QList<QStringList>, file);
        QFETCH(int, expected);
        QCOMPARE(quickSendRowsAfterLoad(rows, file), expected);
    }
};

NEROLITH_CORE_TEST_MAIN(TestQuickSendRules)
#include "tst_quicksendrules.moc"
