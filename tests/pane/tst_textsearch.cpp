// Finding text and bytes in the output pane's line store: the query of pairs, matches
// across burst boundaries, letter case, the count in slices, and seeks that go round.

#include <QtTest>

#include "formats/chunkformat.h"
#include "formats/hexdump.h"
#include "pane/textsearch.h"
#include "formats/timestamp.h"
#include "testhome.h"

namespace {

constexpr std::uint32_t BLUE = 0xff0000ff;

// Appends each text as the window appends a chunk: on a line of its own.
void appendLines(LineStore &store, const QStringList &lines, std::uint32_t color = LineStore::BLACK)
{
    for (const QString &line : lines)
        store.append(QStringLiteral("\n") + line, color);
}

QString hexLine(const QByteArray &bytes, bool stamped, bool upper = true)
{
    return (stamped ? formatTimestamp(9, 41, 5, 7000) : QString()) + formatHex(bytes, upper);
}

// Counts in the smallest slices there are: a deadline that has always passed.
qint64 countInSlices(TextSearch &search, int *slices = nullptr)
{
    int n = 0;
    while (!search.countUntil(QDeadlineTimer(0)))
        ++n;
    if (slices)
        *slices = n;
    return search.total();
}

SearchMatch seekFrom(const TextSearch &search, TextPosition origin, bool backward,
                     bool inclusive = false)
{
    TextSearch::Seek seek = search.startSeek(origin, backward, inclusive);
    while (!search.seekUntil(seek, QDeadlineTimer(0))) {
    }
    return seek.found ? *seek.found : SearchMatch{{-1, -1}, {-1, -1}};
}

} // namespace

class TestTextSearch : public QObject {
    Q_OBJECT

private slots:
    // A dump: a query of pairs finds bytes across rows and across lines; any other text
    // is found in the ASCII column alone (not in offsets or pairs), across rows as well.
    // A match lights its pairs and its ASCII in each row.
    void findsInDumpRows_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("matchCase");
        QTest::addColumn<QList<int>>("matches");   // from line, offset, to line, offset, ...
        const int a = DUMP_ASCII_START;
        QTest::newRow("pairs across a row and across lines")
            << "0D 0A" << false
            << QList<int>{1, dumpPairOffset(15), 2, dumpPairOffset(0) + 2, 3, dumpPairOffset(1), 4,
                          dumpPairOffset(0) + 2};
        QTest::newRow("ASCII, any case") << "hello" << false << QList<int>{4, a + 1, 4, a + 6};
        QTest::newRow("ASCII, its case") << "hello" << true << QList<int>{};
        QTest::newRow("ASCII across rows, dots for line ends") << "e.." << false
                                                               << QList<int>{1, a + 14, 2, a + 1};
        QTest::newRow("no byte is in the offsets") << "00" << false << QList<int>{};
        QTest::newRow("text is not in the pairs") << "1" << false << QList<int>{1, a + 1, 1, a + 2};
    }
    void findsInDumpRows()
    {
        QFETCH(QString, query);
        QFETCH(bool, matchCase);
        QFETCH(QList<int>, matches);
        LineStore store;
        store.appendDump(QString(), "0123456789abcde\r\n", true, 0, LineStore::BLACK);
        store.appendDump(QString(), "x\r", true, 0, LineStore::BLACK);
        store.appendDump(QString(), "\nHello", true, 0, LineStore::BLACK);
        TextSearch search(store);
        search.setQuery({query, matchCase, true});
        QList<int> found;
        for (const SearchMatch &m : search.matchesIn(0, store.lineCount() - 1))
            found << m.from.line << m.from.offset << m.to.line << m.to.offset;
        QCOMPARE(found, matches);
        QCOMPARE(countInSlices(search), qint64(matches.size() / 4));
        if (matches.isEmpty())
            return;
        // Per row its pairs and its ASCII, nothing between them.
        const SearchMatch first = search.matchesIn(0, store.lineCount() - 1).front();
        const auto bands = search.bandsOf(first);
        QCOMPARE(int(bands.size()), 2 * (first.to.line - first.from.line + 1));
        for (const TextSearch::Band &band : bands) {
            QCOMPARE(band.first.line, band.second.line);
            const QString lit = store.lineText(band.first.line).mid(band.first.offset,
                                                                    band.second.offset - band.first.offset);
            QVERIFY2(!lit.contains(QLatin1Char('|')), qPrintable(lit));
        }
    }

    void parsesQueriesOfPairs_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QByteArray>("bytes");   // empty: not a query of pairs
        QTest::newRow("spaced") << "DE AD BE EF" << QByteArray("\xde\xad\xbe\xef");
        QTest::newRow("joined, lower case") << "deadbeef" << QByteArray("\xde\xad\xbe\xef");
        QTest::newRow("groups, mixed case") << " De aD  BEEF " << QByteArray("\xde\xad\xbe\xef");
        QTest::newRow("one pair") << "0a" << QByteArray("\x0a");
        QTest::newRow("odd digits") << "DEA" << QByteArray();
        QTest::newRow("blank inside a pair") << "D EAD" << QByteArray();
        QTest::newRow("not a digit") << "0x41" << QByteArray();
        QTest::newRow("blanks only") << "   " << QByteArray();
        QTest::newRow("empty") << "" << QByteArray();
        QTest::newRow("full-width digit") << QString::fromUtf8("\xef\xbc\x91" "1") << QByteArray();
    }

    void parsesQueriesOfPairs()
    {
        QFETCH(QString, query);
        QFETCH(QByteArray, bytes);
        const std::optional<QByteArray> parsed = parseHexPairs(query);
        QCOMPARE(parsed.has_value(), !bytes.isEmpty());
        if (parsed)
            QCOMPARE(*parsed, bytes);
    }

    // As it is typed: a digit after whole pairs names the first half of one byte more.
    void parsesQueriesOfPairsAsTyped_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QByteArray>("bytes");   // empty: not a query of pairs
        QTest::addColumn<int>("nextHigh");
        QTest::newRow("whole pairs") << "DE AD" << QByteArray("\xde\xad") << -1;
        QTest::newRow("a digit more") << "DE AD B" << QByteArray("\xde\xad") << 0xb;
        QTest::newRow("joined, a digit more") << "dea" << QByteArray("\xde") << 0xa;
        QTest::newRow("a lone digit") << "D" << QByteArray() << -1;
        QTest::newRow("a digit, then a blank") << "DE A " << QByteArray() << -1;
    }

    void parsesQueriesOfPairsAsTyped()
    {
        QFETCH(QString, query);
        QFETCH(QByteArray, bytes);
        QFETCH(int, nextHigh);
        const std::optional<HexQuery> parsed = parseTypedHexQuery(query);
        QCOMPARE(parsed.has_value(), !bytes.isEmpty());
        if (parsed) {
            QCOMPARE(parsed->bytes, bytes);
            QCOMPARE(parsed->nextHigh, nextHigh);
        }
    }

    void findsTextWithOrWithoutCase_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("matchCase");
        QTest::addColumn<int>("count");
        QTest::newRow("any case") << "ok" << false << 4;
        QTest::newRow("lower case only") << "ok" << true << 2;
        QTest::newRow("upper case only") << "OK" << true << 1;
        QTest::newRow("non-overlapping in a line") << "aa" << false << 2;
        QTest::newRow("Latin-1, any case") << QString::fromUtf8("\xc3\x89t\xc3\xa9") << false << 2;
        QTest::newRow("Latin-1, case kept") << QString::fromUtf8("\xc3\xa9t\xc3\xa9") << true << 1;
        QTest::newRow("beyond Latin-1") << QString::fromUtf8("\xcf\x89") << false << 2;
        QTest::newRow("emoji") << QString::fromUtf8("\xf0\x9f\x98\x80") << false << 1;
        QTest::newRow("nowhere") << "absent" << false << 0;
    }

    void findsTextWithOrWithoutCase()
    {
        QFETCH(QString, query);
        QFETCH(bool, matchCase);
        QFETCH(int, count);
        LineStore store;
        appendLines(store, {"ok", "OK then", "not ok", "aaaa", "Ok",
                            QString::fromUtf8("\xc3\xa9t\xc3\xa9 \xc3\x89T\xc3\x89"),
                            QString::fromUtf8("\xce\xa9 \xcf\x89 \xf0\x9f\x98\x80")});
        TextSearch search(store);
        search.setQuery({query, matchCase, false});
        QCOMPARE(countInSlices(search), qint64(count));
        for (const SearchMatch &m : search.matchesIn(0, store.lineCount() - 1))
            QCOMPARE(store.text(m.from, m.to).compare(query, matchCase ? Qt::CaseSensitive
                                                                      : Qt::CaseInsensitive),
                     0);
    }

    // Lines of Latin-1 text are searched as stored bytes: the outcome must be what
    // QString::indexOf finds in their text, for every Latin-1 character and for queries
    // beyond Latin-1 that fold into it (Greek mu and the micro sign, Y with diaeresis,
    // the Kelvin sign).
    void latin1LinesFindWhatQStringFinds()
    {
        LineStore store;
        QString all;
        for (int c = 1; c < 256; ++c)
            if (c != '\n' && c != '\r')
                all += QChar(c);
        appendLines(store, {all, all.toUpper(), all.toLower(), QStringLiteral("kKk sss")});
        const QStringList queries{
            "k", "K", QString(QChar(0x212a)), QString(QChar(0xb5)), QString(QChar(0x3bc)),
            QString(QChar(0x39c)), QString(QChar(0x178)), QString(QChar(0xff)), QString(QChar(0xdf)),
            QString(QChar(0x17f)), "ss", QString::fromLatin1("\xc0\xe0"), "xyz", "\t", "a"};
        TextSearch search(store);
        for (const QString &query : queries) {
            for (const bool matchCase : {false, true}) {
                qint64 expected = 0;
                for (int line = 0; line < store.lineCount(); ++line) {
                    const QString text = store.lineText(line);
                    const Qt::CaseSensitivity cs = matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
                    for (int i = text.indexOf(query, 0, cs); i >= 0; i = text.indexOf(query, i + query.size(), cs))
                        ++expected;
                }
                search.setQuery({query, matchCase, false});
                QVERIFY2(countInSlices(search) == expected,
                         qPrintable(QStringLiteral("U+%1 %2").arg(query[0].unicode(), 4, 16).arg(matchCase)));
            }
        }
    }

    // DE AD BE EF split by the 50 ms gathering over two or three chunks, with and without
    // timestamps, in either letter case of the view.
    void findsBytesAcrossBurstBoundaries_data()
    {
        QTest::addColumn<bool>("stamped");
        QTest::addColumn<bool>("upper");
        QTest::newRow("no timestamps") << false << true;
        QTest::newRow("timestamps") << true << true;
        QTest::newRow("timestamps, lower case") << true << false;
    }

    void findsBytesAcrossBurstBoundaries()
    {
        QFETCH(bool, stamped);
        QFETCH(bool, upper);
        LineStore store;
        const QList<QByteArray> chunks{"\x01\xde\xad", "\xbe\xef\x02\xde", "\xad", "\xbe\xef",
                                       "\xde\xad\xbe\xef"};
        for (const QByteArray &chunk : chunks)
            appendLines(store, {hexLine(chunk, stamped, upper)});
        TextSearch search(store);
        for (const char *query : {"DE AD BE EF", "deadbeef", "DEAD BEEF"}) {
            search.setQuery({QString::fromLatin1(query), false, true});
            QVERIFY(search.searchesBytes());
            QCOMPARE(countInSlices(search), qint64(3));
            const std::vector<SearchMatch> found = search.matchesIn(0, store.lineCount() - 1);
            QCOMPARE(int(found.size()), 3);
            const int p = stamped ? TIMESTAMP_SIZE : 0;
            // From the first pair to the last, over the boundaries and the timestamps.
            QCOMPARE(found[0].from, (TextPosition{1, p + 3}));
            QCOMPARE(found[0].to, (TextPosition{2, p + 5}));
            QCOMPARE(found[1].from, (TextPosition{2, p + 9}));
            QCOMPARE(found[1].to, (TextPosition{4, p + 5}));
            QCOMPARE(found[2].from, (TextPosition{5, p}));
            QCOMPARE(found[2].to, (TextPosition{5, p + 11}));
            const QString spanned = store.text(found[1].from, found[1].to);
            QVERIFY(spanned.startsWith(upper ? "DE \n" : "de \n"));
            QVERIFY(spanned.endsWith(upper ? "BE EF" : "be ef"));
        }
        // The text view, or a query that names no bytes, looks for text.
        search.setQuery({"DE AD BE EF", false, false});
        QCOMPARE(countInSlices(search), qint64(1));
        search.setQuery({"e\n", false, true});
        QCOMPARE(countInSlices(search), qint64(0));
    }

    // Typed digit by digit, every query of pairs from the first on finds the first match
    // of the whole, also where the query's end lies in the next burst's line; a match's
    // parts are its pairs, without the timestamp between, and their text is the bytes'.
    void aQueryAsItIsTypedKeepsItsFirstMatch()
    {
        LineStore store;
        for (const QByteArray &chunk : {QByteArray("\x01\xde\xad"), QByteArray("\xbe\xef"), QByteArray("\xde\xad\xbe\xef")})
            appendLines(store, {hexLine(chunk, true)});
        TextSearch search(store);
        const QString whole = QStringLiteral("DE AD BE EF");
        for (int typed = 2; typed <= whole.size(); ++typed) {
            const QString query = whole.left(typed);
            search.setQuery({query, false, true});
            QVERIFY(search.searchesBytes());
            const SearchMatch first = seekFrom(search, {0, 0}, false, true);
            QCOMPARE(first.from, (TextPosition{1, TIMESTAMP_SIZE + 3}));
            QString text;
            for (const auto &part : search.bandsOf(first))
                text += store.text(part.first, part.second);
            QCOMPARE(text, query.trimmed());
            QCOMPARE(countInSlices(search), qint64(2));
        }
        // A digit that begins no byte there: only the whole line of the last burst.
        search.setQuery({"DE AD BE E", false, true});
        QCOMPARE(countInSlices(search), qint64(2));
        search.setQuery({"DE AD B0", false, true});
        QCOMPARE(countInSlices(search), qint64(0));
        search.setQuery({"DE AD BE EF 0", false, true});
        QCOMPARE(countInSlices(search), qint64(0));
    }

    // Sent bytes echoed in blue, and text, do not continue the received stream.
    void byteStreamBreaksAtOtherLines()
    {
        LineStore store;
        appendLines(store, {hexLine("\x11\xde", false)});
        appendLines(store, {hexLine("\xad", false)}, BLUE);
        appendLines(store, {hexLine("\x11\xde", false), "text", hexLine("\xad", false)});
        TextSearch search(store);
        search.setQuery({"DEAD", false, true});
        QCOMPARE(countInSlices(search), qint64(0));
        // A line of pairs amid text is found as bytes, text lines as text.
        appendLines(store, {"DEAD", hexLine("\xde\xad", true)});
        search.linesChanged(store.lineCount() - 2);
        QCOMPARE(countInSlices(search), qint64(2));
    }

    void seeksGoRoundBothWays()
    {
        LineStore store;
        appendLines(store, {"a x", "b", "x x", "c"});
        TextSearch search(store);
        search.setQuery({"x", false, false});
        const TextPosition first{1, 2}, second{3, 0}, third{3, 2};
        QCOMPARE(seekFrom(search, {0, 0}, false).from, first);
        QCOMPARE(seekFrom(search, first, false).from, second);
        QCOMPARE(seekFrom(search, second, false).from, third);
        QCOMPARE(seekFrom(search, third, false).from, first);   // round the end
        QCOMPARE(seekFrom(search, first, true).from, third);    // round the start
        QCOMPARE(seekFrom(search, third, true).from, second);
        QCOMPARE(seekFrom(search, second, false, true).from, second);
        QCOMPARE(seekFrom(search, store.end(), false).from, first);

        // One match: next and previous come back to it.
        search.setQuery({"b", false, false});
        QCOMPARE(seekFrom(search, {2, 0}, false).from, (TextPosition{2, 0}));
        QCOMPARE(seekFrom(search, {2, 0}, true).from, (TextPosition{2, 0}));
        search.setQuery({"zzz", false, false});
        QCOMPARE(seekFrom(search, {2, 0}, false).from.line, -1);
        QCOMPARE(seekFrom(search, {2, 0}, true).from.line, -1);
    }

    // Many blocks: counting in slices, the place of each match, seeks that skip empty
    // blocks, and lines that arrive after the count.
    void countsAndPlacesOverManyBlocks()
    {
        LineStore store;
        const int lines = 5 * TextSearch::BLOCK + 17;
        QStringList texts;
        QList<int> withMatch;
        for (int i = 1; i <= lines; ++i) {
            const bool match = i % 997 == 0 || i == 3 || i == lines;
            texts << (match ? QStringLiteral("line %1 needle").arg(i) : QStringLiteral("line %1").arg(i));
            if (match)
                withMatch << i;
        }
        appendLines(store, texts);
        TextSearch search(store);
        search.setQuery({"NEEDLE", false, false});
        int slices = 0;
        QCOMPARE(countInSlices(search, &slices), qint64(withMatch.size()));
        QVERIFY(slices > 5);
        QVERIFY(search.isCounted());

        TextPosition at{0, 0};
        for (int k = 0; k < withMatch.size(); ++k) {
            const SearchMatch m = seekFrom(search, at, false);
            QCOMPARE(m.from.line, withMatch[k]);
            QCOMPARE(search.indexOf(m), std::optional<qint64>(k));
            at = m.from;
        }
        QCOMPARE(seekFrom(search, at, false).from.line, withMatch.first());
        QCOMPARE(seekFrom(search, {withMatch[1], 0}, true).from.line, withMatch[0]);

        // New lines are counted as they come; lines without a match change nothing.
        appendLines(store, {"plain", "a needle", "needle needle"});
        search.linesChanged(lines + 1);
        QVERIFY(!search.isCounted());
        QCOMPARE(countInSlices(search), qint64(withMatch.size() + 3));

        // An edit that removes lines: what follows is counted again.
        store.replace({withMatch[0], 0}, {withMatch[2], 0}, QString());
        search.linesChanged(withMatch[0]);
        QCOMPARE(countInSlices(search), qint64(withMatch.size() + 3 - 2));

        store.clear();
        search.linesChanged(0);
        QCOMPARE(countInSlices(search), qint64(0));
    }
};

NEROLITH_CORE_TEST_MAIN(TestTextSearch)
#include "tst_textsearch.moc"
