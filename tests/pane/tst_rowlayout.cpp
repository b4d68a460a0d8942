// How lines wrap into rows, as a QTextEdit wraps them: after blanks (which may hang past
// the edge) and where the line-breaking rules allow, a piece wider than a row wherever the
// row is full, tabs to the next stop, and whole characters only. Here every character is
// one unit wide and tab stops are 8 apart.

#include "pane/linestore.h"
#include "formats/timestamp.h"
#include "pane/rowlayout.h"
#include "testhome.h"

using Starts = QVector<int>;

class TestRowLayout : public QObject {
    Q_OBJECT

private slots:
    void wrapsOneLine_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("columns");
        QTest::addColumn<Starts>("starts");   // where each row of the line begins

        const QString stamped = QStringLiteral("12:00:00.000:0A FF 31 ");
        QTest::newRow("empty") << QString() << 10 << Starts{0};
        QTest::newRow("text that fills the row") << "abcdefghij" << 10 << Starts{0};
        QTest::newRow("text one past") << "abcdefghijk" << 10 << Starts{0, 10};
        QTest::newRow("text, three rows") << QString(25, 'x') << 10 << Starts{0, 10, 20};
        QTest::newRow("text, one column") << "abc" << 1 << Starts{0, 1, 2};
        QTest::newRow("beyond Latin-1") << QString::fromUtf8("\xce\xa9mega") << 3 << Starts{0, 3};
        QTest::newRow("pairs, blank inside the edge") << "0A FF 31 42 " << 10 << Starts{0, 9};
        QTest::newRow("pairs, blank past the edge") << "0A FF 31 42 " << 8 << Starts{0, 9};
        QTest::newRow("pairs, a pane narrower than a pair") << "0a ff " << 1 << Starts{0, 1, 3, 4};
        QTest::newRow("pairs that fit") << "0A FF " << 5 << Starts{0};
        QTest::newRow("stamp and pairs") << stamped << 20 << Starts{0, 19};
        QTest::newRow("stamp wider than the pane") << stamped << 10 << Starts{0, 10, 19};
        QTest::newRow("pairs of both cases wrap as text") << "0A ff " << 4 << Starts{0, 3};
        QTest::newRow("words at blanks") << "hello world foo" << 10 << Starts{0, 6};
        QTest::newRow("blanks hang past the edge") << "abcd     efg" << 4 << Starts{0, 9};
        QTest::newRow("a long word after a short one") << "ab abcdefghijkl" << 5 << Starts{0, 3, 8, 13};
        QTest::newRow("tabs to the next stop") << "a\tb\tc" << 10 << Starts{0, 4};
        QTest::newRow("a tab at a stop") << "abcdefgh\tx" << 10 << Starts{0, 9};
        QTest::newRow("marks stay with their letter")
            << QString::fromUtf8("e\xcc\x81" "e\xcc\x81" "e\xcc\x81") << 2 << Starts{0, 4};
        QTest::newRow("emoji stay whole") << QString::fromUtf8("\xf0\x9f\x98\x80\xf0\x9f\x98\x80x") << 1
                                          << Starts{0, 2, 4};
        QTest::newRow("stamp and other text") << "12:00:00.000:abc" << 10 << Starts{0, 10};
        // Without blanks, where the line-breaking rules allow: after a slash before letters
        // and after a question mark, not before digits nor inside a number.
        QTest::newRow("a URL-like word") << "GET/api/v1?x=1&y-2" << 8 << Starts{0, 8, 11};
        QTest::newRow("a hyphen before digits") << "abc-123-def" << 5 << Starts{0, 5, 8};
        QTest::newRow("beyond Latin-1, after a slash")
            << QString::fromUtf8("\xce\xa9/abc/\xce\xa9x") << 4 << Starts{0, 2, 6};
        QTest::newRow("pairs break at blanks only") << "0A-B FF " << 3 << Starts{0, 3, 5};
    }

    void wrapsOneLine()
    {
        QFETCH(QString, line);
        QFETCH(int, columns);
        QFETCH(Starts, starts);
        LineStore store;
        store.append(line, LineStore::BLACK);
        RowLayout layout(store, columns);

        QCOMPARE(layout.rowsOf(0), starts.size());
        QCOMPARE(layout.rowCount(), qint64(starts.size()));
        QString joined;
        for (int i = 0; i < starts.size(); ++i) {
            QCOMPARE(layout.rowStart(0, i), starts[i]);
            const RowLayout::Row row = layout.rowAt(qint64(i));
            QCOMPARE(row.start, starts[i]);
            QCOMPARE(row.last, i + 1 == starts.size());
            joined += layout.rowText(row);
        }
        QCOMPARE(joined, line);
        // Every offset, the end and past it, lies in the last row that starts at or before it.
        for (int offset = 0; offset <= line.size() + 1; ++offset) {
            const int expected = int(std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin()) - 1;
            QCOMPARE(layout.rowOfOffset(0, offset), expected);
            QCOMPARE(layout.rowAt(0, offset).index, expected);
        }
    }

    // A dump row wraps exactly as the same text stored as a line of Latin-1, at every
    // width, its fitting known from its length alone.
    void dumpRowsWrapAsTheirText()
    {
        LineStore dump, text;
        dump.appendDump(QStringLiteral("12:00:00.000:"), "0123456789abcdefXY", true, 0, LineStore::BLACK);
        dump.appendDump(QString(), QByteArray(), false, 0, LineStore::BLACK);
        // Rows of one shape, and rows with blanks in their ASCII or their stamp.
        QByteArray bytes;
        for (int i = 0; i < 100; ++i)
            bytes.append(char(i * 73 + 5));
        dump.appendDump(QStringLiteral("12:00:00.000:"), bytes, false, 0, LineStore::BLACK);
        dump.appendDump(formatElapsed(25'000'000), "a b c d e f g h i j k l", true, 0, LineStore::BLACK);
        dump.appendDump(blankTimestamp(), bytes, true, 96, LineStore::BLACK);
        for (int line = 0; line < dump.lineCount(); ++line)
            text.append((line ? QStringLiteral("\n") : QString()) + dump.lineText(line), LineStore::BLACK);
        RowLayout byDump(dump, 80), byText(text, 80);
        for (const int columns : {1, 13, 40, 61, 62, 77, 78, 90, 91, 200}) {
            byDump.setColumns(columns);
            byText.setColumns(columns);
            QCOMPARE(byDump.rowCount(), byText.rowCount());
            for (int line = 0; line < dump.lineCount(); ++line)
                for (int row = 0; row < byText.rowsOf(line); ++row)
                    QCOMPARE(byDump.rowStart(line, row), byText.rowStart(line, row));
        }
        byDump.setColumns(91);
        QCOMPARE(byDump.rowCount(), qint64(dump.lineCount()));   // 13 + 78 fits in 91
    }

    void rowsOfLinesFollowEachOther()
    {
        LineStore store;
        store.append(QStringLiteral("abcdefgh\n\n0A FF 31 \nxyz"), LineStore::BLACK);
        RowLayout layout(store, 4);
        // abcd efgh | (empty) | 0A_ FF_ 31_ | xyz (one pair a row: its blank hangs)
        const QVector<int> lineOfRow{0, 0, 1, 2, 2, 2, 3};
        QCOMPARE(layout.rowCount(), qint64(lineOfRow.size()));
        for (int row = 0; row < lineOfRow.size(); ++row)
            QCOMPARE(layout.rowAt(qint64(row)).line, lineOfRow[row]);
        QCOMPARE(layout.firstRow(2), qint64(3));
        QCOMPARE(layout.rowOf({2, 7}), qint64(5));
        QCOMPARE(layout.rowAt(qint64(-5)).line, 0);
        QCOMPARE(layout.rowAt(qint64(100)).line, 3);

        // Lines that change, come and go are laid out again from where they changed.
        const int changed = store.append(QStringLiteral("w\n0B "), LineStore::BLACK);
        layout.updateFrom(changed);
        QCOMPARE(layout.rowCount(), qint64(8));   // "xyzw" still fits; "0B " adds a row
        store.replace({0, 2}, {2, 3}, QStringLiteral("-"));   // "ab-|FF |31 ", "xyzw", "0B "
        layout.updateFrom(0);
        QCOMPARE(layout.rowCount(), qint64(3 + 1 + 1));
        QCOMPARE(layout.rowAt(qint64(3)).line, 1);
        layout.setColumns(100);
        QCOMPARE(layout.rowCount(), qint64(store.lineCount()));
        store.clear();
        layout.updateFrom(0);
        QCOMPARE(layout.rowCount(), qint64(1));
    }

    // A layout pass with a small budget estimates the rows of what it cannot measure;
    // settling lines, refining and edits must end where a full layout ends, at every
    // width, and a line that once fitted must wrap when the pane narrows.
    void estimatesEndAsMeasured()
    {
        LineStore store;
        QString text;
        for (int i = 0; i < 200; ++i) {
            text += QStringLiteral("word ").repeated(i % 13) + QString(i % 7 * 3, 'x') + QStringLiteral("\t|\n");
            if (i % 5 == 0)
                text += QStringLiteral("0A FF 31 42\n") + QString::fromUtf8("\xce\xa9mega ").repeated(i % 4) + '\n';
        }
        store.append(text, LineStore::BLACK);
        RowLayout layout(store, 40);
        layout.setBudget(60);
        auto sameAsFull = [&](int columns) {
            RowLayout full(store, columns);
            QCOMPARE(layout.rowCount(), full.rowCount());
            for (int line = 0; line < store.lineCount(); ++line) {
                QCOMPARE(layout.rowsOf(line), full.rowsOf(line));
                QCOMPARE(layout.firstRow(line), full.firstRow(line));
            }
        };
        for (const int columns : {9, 3, 40, 17}) {
            layout.setWidth(columns);
            QVERIFY(layout.hasEstimates());
            // Lines settled show as measured, whatever is still estimated around them.
            layout.settle(100, 110);
            RowLayout full(store, columns);
            for (int line = 100; line <= 110; ++line)
                QCOMPARE(layout.rowsOf(line), full.rowsOf(line));
            while (layout.hasEstimates())
                layout.refine();
            sameAsFull(columns);
        }

        // Edits: lines joined, a line split in three, text replaced inside a line.
        layout.setWidth(7);
        const TextPosition end = store.replace({3, 2}, {5, 1}, QStringLiteral("ab\ncd efgh ijkl\nmn"));
        layout.replaceLines(3, 5 - 3 + 1, end.line - 3 + 1);
        store.replace({0, 0}, {0, 1}, QStringLiteral("longer words here"));
        layout.replaceLines(0, 1, 1);
        layout.settle(0, store.lineCount() - 1);
        QVERIFY(!layout.hasEstimates());
        sameAsFull(7);
    }
};

NEROLITH_CORE_TEST_MAIN(TestRowLayout)
#include "tst_rowlayout.moc"
