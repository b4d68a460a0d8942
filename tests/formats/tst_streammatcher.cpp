// The stream matcher against whole streams cut at every place: a match split over pieces
// is found once, where it ends, and a pattern's matches never overlap.

#include <random>

#include "formats/streammatcher.h"
#include "testhome.h"

using Hits = QList<QPair<int, qint64>>;   // pattern, end
// QTest::addColumn and QFETCH carry a column's value in a QVariant, which needs its type declared.
// The alias also keeps the comma inside QPair<int, qint64> from splitting the macro's argument.
Q_DECLARE_METATYPE(Hits)

namespace {

// "b:" a byte sequence, "r:" a regular expression.
StreamMatcher matcherFor(const QStringList &patterns)
{
    StreamMatcher m;
    for (const QString &p : patterns) {
        // The two-character prefix picks the kind and mid(2) is the pattern itself; anything
        // without "r:" counts as bytes. Both kinds share one numbering, in list order, and the
        // rows' first numbers count on that. toLatin1 turns a character up to U+00FF into the one
        // byte of that value.
        if (p.startsWith(QLatin1String("r:")))
            m.addExpression(QRegularExpression(p.mid(2)));
        else
            m.addBytes(p.mid(2).toLatin1());
    }
    return m;
}

// The cuts are offsets into the stream in ascending order. The matcher is not reset here, so with
// a fresh one the ends it reports are offsets into the whole stream, whatever the pieces.
Hits feedInPieces(StreamMatcher &m, const QByteArray &stream, const QList<int> &cuts)
{
    Hits hits;
    int from = 0;
    QList<int> ends = cuts;
    // The stream's end is the last cut, so the rest after the final cut is fed too, and an empty
    // list feeds everything in one piece.
    ends << stream.size();
    for (const int to : ends) {
        for (const StreamMatcher::Hit &h : m.feed(stream.mid(from, to - from)))
            hits << qMakePair(h.pattern, h.end);
        from = to;
    }
    return hits;
}

// Every match of each sequence, left to right, each after the end of the one before.
Hits naiveHits(const QList<QByteArray> &sequences, const QByteArray &stream)
{
    Hits hits;
    QVector<qint64> lastEnd(sequences.size(), 0);
    // Going by end first and by pattern second gives the order the matcher's hits are compared in:
    // ascending ends, and the lower pattern first where two end together.
    for (int end = 1; end <= stream.size(); ++end) {
        for (int p = 0; p < sequences.size(); ++p) {
            const QByteArray &s = sequences[p];
            // This is negative while the sequence is longer than what has been read; since lastEnd
            // is at least 0, the test below then fails before mid() is reached. For "AA" in
            // "AAAAA": end 2 starts at 0 and hits, end 3 starts at 1, before lastEnd 2, and is
            // passed over, end 4 starts at 2 and hits.
            const int start = end - s.size();
            if (!s.isEmpty() && start >= lastEnd[p] && stream.mid(start, s.size()) == s) {
                hits << qMakePair(p, qint64(end));
                lastEnd[p] = end;
            }
        }
    }
    return hits;
}

} // namespace

class TestStreamMatcher : public QObject {
    Q_OBJECT

private slots:
    // Each row is fed whole, then cut once at every place, then a byte at a time: the
    // hits are the same every way.
    void findsMatchesWhereverTheStreamIsCut_data()
    {
        QTest::addColumn<QStringList>("patterns");
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<Hits>("hits");
        QTest::newRow("prompt") << QStringList{"b:login: "} << QByteArray("Debian\nlogin: ")
                                << Hits{{0, 14}};
        // The length is given because the stream begins with a NUL. The first 02 10 is followed by
        // another 02, so the match has to start over at offset 3 and ends at 6.
        QTest::newRow("hex frame") << QStringList{"b:\x02\x10\x03"}
                                   << QByteArray("\x00\x02\x10\x02\x10\x03\xff", 7) << Hits{{0, 6}};
        QTest::newRow("no overlap") << QStringList{"b:AA"} << QByteArray("AAAAA") << Hits{{0, 2}, {0, 4}};
        QTest::newRow("suffix of another") << QStringList{"b:abc", "b:bc"} << QByteArray("xabc")
                                           << Hits{{0, 4}, {1, 4}};
        // "bac" starts at offset 3, inside the "abab" that ended at 4: only matches of the same
        // pattern exclude each other. "bac" and "c" both end at 6 and come in pattern order.
        QTest::newRow("fail links") << QStringList{"b:abab", "b:bac", "b:c"}
                                    << QByteArray("ababac") << Hits{{0, 4}, {1, 6}, {2, 6}};
        // A plain literal would be read as UTF-8, where 0xff is invalid, and would stop at the
        // NUL, so fromLatin1 gets a length.
        QTest::newRow("every byte value") << QStringList{QStringLiteral("b:") + QString::fromLatin1("\xff\x00", 2)}
                                          << QByteArray("\xff\xff\x00\xff", 4) << Hits{{0, 3}};
        QTest::newRow("expression") << QStringList{"r:OK\\r\\n"} << QByteArray("AT\r\nOK\r\n")
                                    << Hits{{0, 8}};
        // ^ matches after a line feed but not at the start of a piece: cut after the x, the second
        // piece begins with "login:" and still gives no hit there.
        QTest::newRow("expression at line starts") << QStringList{"r:^login:"}
                                                   << QByteArray("xlogin:\nlogin:") << Hits{{0, 14}};
        QTest::newRow("expression, several") << QStringList{"r:T=\\d+C"}
                                             << QByteArray("T=21C T=22C") << Hits{{0, 5}, {0, 11}};
        QTest::newRow("expression over bytes as Latin-1")
            << QStringList{"r:\\x02[\\x80-\\xff]{2}\\x03"} << QByteArray("\x02\x81\xfe\x03", 4)
            << Hits{{0, 4}};
        QTest::newRow("bytes and an expression") << QStringList{"b:Hit any key", "r:autoboot: *\\d"}
                                                 << QByteArray("Hit any key to stop autoboot:  3")
                                                 << Hits{{0, 11}, {1, 32}};
        QTest::newRow("empty matches are none") << QStringList{"r:\\b"} << QByteArray("ab cd") << Hits{};
        // An empty sequence still takes up a number, so "x" is pattern 1.
        QTest::newRow("empty sequence never matches") << QStringList{"b:", "b:x"} << QByteArray("xx")
                                                      << Hits{{1, 1}, {1, 2}};
    }
    void findsMatchesWhereverTheStreamIsCut()
    {
        QFETCH(QStringList, patterns);
        QFETCH(QByteArray, stream);
        QFETCH(Hits, hits);
        StreamMatcher whole = matcherFor(patterns);
        QCOMPARE(feedInPieces(whole, stream, {}), hits);
        // A new matcher for each cut, because an old one would go on with its offsets and open
        // matches.
        for (int cut = 1; cut < stream.size(); ++cut) {
            StreamMatcher m = matcherFor(patterns);
            QCOMPARE(feedInPieces(m, stream, {cut}), hits);
        }
        QList<int> everyByte;
        for (int cut = 1; cut < stream.size(); ++cut)
            everyByte << cut;
        StreamMatcher bytewise = matcherFor(patterns);
        QCOMPARE(feedInPieces(bytewise, stream, everyByte), hits);
    }

    // Many short sequences over a small alphabet, so that they share prefixes and
    // suffixes, against a plain search, in random pieces.
    void agreesWithPlainSearchForManySequences()
    {
        // std::mt19937 gives the same numbers for the same seed on every platform, so a round that
        // fails does so again on the next run.
        std::mt19937 random(7);
        for (int round = 0; round < 200; ++round) {
            QList<QByteArray> sequences;
            StreamMatcher m;
            for (int p = 0; p < 12; ++p) {
                QByteArray s;
                // Lengths run from 1 to 5 over three letters, so a round may hold the same
                // sequence twice; the plain search reports both numbers, and the matcher has to as
                // well.
                for (int n = 1 + int(random() % 5); n > 0; --n)
                    s += char('a' + random() % 3);
                sequences << s;
                m.addBytes(s);
            }
            QByteArray stream;
            for (int n = 0; n < 300; ++n)
                stream += char('a' + random() % 3);
            QList<int> cuts;
            // The first cut may be 0, which feeds an empty piece first.
            for (int at = int(random() % 20); at < stream.size(); at += 1 + int(random() % 20))
                cuts << at;
            QCOMPARE(feedInPieces(m, stream, cuts), naiveHits(sequences, stream));
        }
    }

    void resetForgetsWhatWasOpen()
    {
        StreamMatcher m = matcherFor({"b:login:", "r:pass(word)?:"});
        QVERIFY(m.feed(QByteArray("log")).empty());
        QVERIFY(m.feed(QByteArray("xpassw")).empty());
        m.reset();
        QVERIFY(m.feed(QByteArray("in:ord:")).empty());
        const std::vector<StreamMatcher::Hit> hits = m.feed(QByteArray("login:"));
        // QCOMPARE returns from the test when it fails, so front() is not reached on an empty
        // vector.
        QCOMPARE(hits.size(), size_t(1));
        // "in:ord:" is 7 bytes and "login:" 6, which makes 13; counted from the first feed it
        // would be 22.
        QCOMPARE(hits.front().end, qint64(13));   // offsets count from the reset
    }

    // A match still open keeps at most the span; one longer than that is given up.
    void expressionSpanIsBounded()
    {
        StreamMatcher m = matcherFor({"r:<[^>]*>"});
        QVERIFY(m.feed(QByteArray("<")).empty());
        // With the "<" before it the open match is now one byte over the span, so the ">" that
        // follows ends nothing, while a new "<ok>" is found as usual.
        QVERIFY(m.feed(QByteArray(StreamMatcher::MAX_EXPRESSION_SPAN, 'x')).empty());
        QVERIFY(m.feed(QByteArray(">")).empty());
        QCOMPARE(m.feed(QByteArray("<ok>")).size(), size_t(1));
    }
};

// The class has Q_OBJECT and is declared in this .cpp, so moc's output has to be included here,
// after the class.
NEROLITH_CORE_TEST_MAIN(TestStreamMatcher)
#include "tst_streammatcher.moc"
