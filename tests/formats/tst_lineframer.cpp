// Cutting received bytes into lines: rows of reads, expiries and mode changes in, pieces
// of lines out, with no port and no clock.
#include <vector>

#include "formats/lineframer.h"
#include "formats/newline.h"
#include "formats/textviewstage.h"
#include "testhome.h"

namespace {

// The framer counts in nanoseconds and the steps are written in milliseconds: "e 30" expires at
// 30,000,000.
constexpr qint64 MS = 1'000'000;

// "\r", "\n", "\\xHH" and "\\\\" in a step's text; anything else as it is.
QByteArray unescape(const QString &text)
{
    QByteArray bytes;
    for (int i = 0; i < text.size(); ++i) {
        // A backslash at the very end has no letter to go with it and is kept as a byte.
        if (text[i] != QLatin1Char('\\') || i + 1 >= text.size()) {
            bytes.append(char(text[i].unicode()));
            continue;
        }
        // i now stands on the letter. For x the two digits behind it are read and stepped over, so
        // \x03b gives the byte 03 and then b; a second backslash falls to the last branch and
        // gives one.
        const QChar c = text[++i];
        if (c == QLatin1Char('r'))
            bytes.append('\r');
        else if (c == QLatin1Char('n'))
            bytes.append('\n');
        else if (c == QLatin1Char('x'))
            bytes.append(char(text.mid(i + 1, 2).toInt(nullptr, 16))), i += 2;
        else
            bytes.append(char(c.unicode()));
    }
    return bytes;
}

// A piece as "[" when it begins a line, its bytes escaped, and "]" when it ends one.
QString describe(const LinePiece &piece)
{
    // A line handed out in two parts reads "[ab" and then "cd]", so a missing bracket shows that
    // the line was open on that side.
    QString text = piece.beginsLine ? QStringLiteral("[") : QString();
    for (const char c : piece.bytes) {
        if (c == '\r')
            text += QStringLiteral("\\r");
        else if (c == '\n')
            text += QStringLiteral("\\n");
        else if (uchar(c) < 0x20 || uchar(c) >= 0x7f)
            text += QStringLiteral("\\x%1").arg(uchar(c), 2, 16, QLatin1Char('0'));
        else
            text += QLatin1Char(c);
    }
    if (piece.endsLine)
        text += QLatin1Char(']');
    return text;
}

// Runs steps on a framer: "f T text" feeds text whose bytes came at T ms (or "f T-U"
// from T to U), "e T" expires at T ms, "b" ends a burst, "x" flushes, "m MODE" sets a
// mode by its command-line name.
std::vector<LinePiece> run(LineFramer &framer, const QStringList &steps)
{
    // Pieces of all steps gather in one list, so a row tells which pieces came and in what order,
    // but not which step gave them.
    std::vector<LinePiece> out;
    for (const QString &step : steps) {
        const QString kind = step.section(QLatin1Char(' '), 0, 0);
        const QString at = step.section(QLatin1Char(' '), 1, 1);
        if (kind == QLatin1String("f")) {
            // "0-9" spreads the read from 0 to 9 ms; a single number makes both times equal.
            const qint64 first = at.section(QLatin1Char('-'), 0, 0).toLongLong() * MS;
            const qint64 last = at.contains(QLatin1Char('-'))
                                    ? at.section(QLatin1Char('-'), 1, 1).toLongLong() * MS
                                    : first;
            // Everything from the third field on is the text, blanks included: "f 0 login: " keeps
            // its last blank.
            const QByteArray bytes = unescape(step.section(QLatin1Char(' '), 2));
            framer.feed(bytes.constData(), size_t(bytes.size()), first, last, out);
        } else if (kind == QLatin1String("e")) {
            framer.expire(at.toLongLong() * MS, out);
        } else if (kind == QLatin1String("b")) {
            framer.endBurst(out);
        } else if (kind == QLatin1String("x")) {
            framer.flush(out);
        } else if (kind == QLatin1String("m")) {
            // The result is dereferenced unchecked, so a step may only name a mode that
            // newLineModeFromText() accepts.
            framer.setMode(*newLineModeFromText(at), out);
        }
    }
    return out;
}

} // namespace

// Rows build their own framer, so no open line or half-matched ending passes from one to the next.
// framesLines() looks at the framer alone; textViewHidesTheLineEnd() sends its pieces on through a
// TextViewStage.
class TestLineFramer : public QObject {
    Q_OBJECT

private slots:
    void readsNewLineModes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("named");   // empty: refused
        QTest::newRow("burst") << "burst" << "burst";
        QTest::newRow("line feed, any case") << "LF" << "lf";
        // The name comes back in one fixed form: blanks dropped, digits in upper case.
        QTest::newRow("bytes with blanks") << "bytes:0d 0a" << "bytes:0D0A";
        QTest::newRow("bytes packed") << "bytes:0302" << "bytes:0302";
        QTest::newRow("pause") << "pause:20" << "pause:20";
        QTest::newRow("no bytes") << "bytes:" << "";
        QTest::newRow("odd digit") << "bytes:0D0" << "";
        // 34 digits are 17 bytes, one more than the 16 allowed.
        QTest::newRow("too many bytes") << "bytes:" + QString(34, QLatin1Char('A')) << "";
        QTest::newRow("pause of nothing") << "pause:0" << "";
        QTest::newRow("pause too long") << "pause:60001" << "";
        // Qt's number conversion takes a plus sign, so toInt() alone would let this through.
        QTest::newRow("pause with a sign") << "pause:+20" << "";
        QTest::newRow("other") << "cr" << "";
    }
    void readsNewLineModes()
    {
        QFETCH(QString, text);
        QFETCH(QString, named);
        const std::optional<NewLineMode> mode = newLineModeFromText(text);
        // Compared before the if, so a mode refused by mistake fails the row instead of skipping
        // the check.
        QCOMPARE(mode.has_value(), !named.isEmpty());
        if (mode)
            QCOMPARE(newLineModeText(*mode), named);
    }

    void framesLines_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("pieces");
        QTest::newRow("each burst is a line, line feeds and all")
            << "burst" << QStringList{"f 0 a\\nb", "f 5 c", "b", "f 9 d", "b"}
            << QStringList{"[a\\nbc]", "[d]"};
        // In this mode the end of a burst closes nothing; only the line feed does.
        QTest::newRow("a line in two reads 60 ms apart is one line")
            << "lf" << QStringList{"f 0 temp=2", "b", "f 60 1.5\\r\\n", "b"}
            << QStringList{"[temp=21.5\\r\\n]"};
        QTest::newRow("ten lines in one read are ten lines")
            << "lf" << QStringList{"f 0-9 0\\n1\\n2\\n3\\n4\\n5\\n6\\n7\\n8\\n9\\n"}
            << QStringList{"[0\\n]", "[1\\n]", "[2\\n]", "[3\\n]", "[4\\n]",
                           "[5\\n]", "[6\\n]", "[7\\n]", "[8\\n]", "[9\\n]"};
        QTest::newRow("CR LF split between reads stays one line end")
            << "lf" << QStringList{"f 0 ok\\r", "b", "f 3 \\nnext\\n", "b"}
            << QStringList{"[ok\\r\\n]", "[next\\n]"};
        // The match goes on across reads: 03 ends the first and 02 opens the second. The last c is
        // still waiting when the steps run out, so it is not listed.
        QTest::newRow("03 02 split between reads")
            << "bytes:0302" << QStringList{"f 0 a\\x03", "f 1 \\x02b\\x03\\x02c"}
            << QStringList{"[a\\x03\\x02]", "[b\\x03\\x02]"};
        // Three 0D come before the 0A. The third breaks the match, but the last two are again a
        // valid start, so the matcher must fall back to two bytes and not to none. The second line
        // has a single 0D and therefore no end.
        QTest::newRow("a sequence that begins again inside itself")
            << "bytes:0D0D0A" << QStringList{"f 0 a\\r\\r", "f 1 \\r\\nb\\r\\n"}
            << QStringList{"[a\\r\\r\\r\\n]"};
        QTest::newRow("a lone first byte of the sequence is no end")
            << "bytes:0302" << QStringList{"f 0 a\\x03b\\x02c", "x"}
            << QStringList{"[a\\x03b\\x02c]"};
        // The last byte came at 10 ms, so the line is over at 10 + 20 = 30: 29 gives nothing, 30
        // exactly does.
        QTest::newRow("a pause ends the line once it is over")
            << "pause:20" << QStringList{"f 0 ab", "f 10 cd", "e 29", "e 30", "f 100 ef"}
            << QStringList{"[abcd]"};
        // No expiry runs between the reads; feed() has to notice the 25 ms gap itself and close
        // the line before taking cd.
        QTest::newRow("a pause seen between two reads")
            << "pause:20" << QStringList{"f 0 ab", "f 25 cd", "x"}
            << QStringList{"[ab]", "[cd]"};
        // The gap counts from the read before, not from the start of the line: 19 and 19 ms keep
        // it open though 38 have passed.
        QTest::newRow("shorter gaps keep the line")
            << "pause:20" << QStringList{"f 0 ab", "f 19 cd", "f 38 ef", "x"}
            << QStringList{"[abcdef]"};
        // Showing the open part does not end the line: the rest comes without an opening bracket.
        QTest::newRow("an open line is shown after a second and goes on")
            << "lf" << QStringList{"f 0 login: ", "e 999", "e 1000", "f 1500 x\\n"}
            << QStringList{"[login: ", "x\\n]"};
        // The pause is counted anew from cd: 2000 + 5000 = 7000, whatever was shown at 1000.
        QTest::newRow("a long pause shows the open part after a second")
            << "pause:5000" << QStringList{"f 0 ab", "e 1000", "f 2000 cd", "e 7000"}
            << QStringList{"[ab", "cd]"};
        // setMode() hands out ab as a finished line; cd then falls under the new rule and is over
        // at 5 + 20 = 25 ms.
        QTest::newRow("a new mode ends the open line")
            << "lf" << QStringList{"f 0 ab", "m pause:20", "f 5 cd", "e 30"}
            << QStringList{"[ab]", "[cd]"};
        QTest::newRow("a stop hands over what waits")
            << "lf" << QStringList{"f 0 a\\nb", "x"} << QStringList{"[a\\n]", "[b]"};
    }
    void framesLines()
    {
        QFETCH(QString, mode);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, pieces);
        LineFramer framer(*newLineModeFromText(mode));
        QStringList got;
        for (const LinePiece &piece : run(framer, steps))
            got << describe(piece);
        // Whole lists are compared, so a piece too many fails as well.
        QCOMPARE(got, pieces);
    }

    // Each line is stamped with its first byte's time, those of one read spread over the
    // time it took to come.
    void timesEachLineByItsFirstByte()
    {
        LineFramer framer(*newLineModeFromText(QStringLiteral("lf")));
        std::vector<LinePiece> out;
        const QByteArray lines("ab\ncd\nef");
        // 8 bytes over 70 ms lie 10 ms apart: c is byte 3 and gets 30 ms, e is byte 6 and gets 60.
        framer.feed(lines.constData(), size_t(lines.size()), 0, 70 * MS, out);
        // The hold runs from the first byte of the open line, 60 ms, not from the end of the read
        // at 70.
        QCOMPARE(framer.deadline(), std::optional<qint64>(60 * MS + LineFramer::HOLD_NS));
        const QByteArray rest("\n");
        // The late line feed completes ef, whose time stays at 60 ms.
        framer.feed(rest.constData(), 1, 900 * MS, 900 * MS, out);
        QCOMPARE(int(out.size()), 3);
        QCOMPARE(out[0].at, 0);
        QCOMPARE(out[1].at, 30 * MS);
        QCOMPARE(out[2].at, 60 * MS);
        // With no line open there is nothing to wait for.
        QVERIFY(!framer.deadline());
    }

    // A frame longer than the bound is cut there; nothing is lost or doubled.
    void cutsLinesAtTheBound()
    {
        LineFramer framer(*newLineModeFromText(QStringLiteral("lf")));
        std::vector<LinePiece> out;
        QByteArray bytes(100 * 1024, 'x');
        bytes.append('\n');
        // 102401 bytes make 25 reads of 4000 and one of 2401. The offset doubles as the time in
        // nanoseconds, so the whole run takes about 0.1 ms and the hold never cuts in.
        for (int at = 0; at < bytes.size(); at += 4000)
            framer.feed(bytes.constData() + at, size_t(std::min(4000, int(bytes.size()) - at)), at, at, out);
        QCOMPARE(int(out.size()), 2);
        QCOMPARE(out[0].bytes.size(), LineFramer::MAX_LINE);
        // The cut ends one line and begins another, unlike the hold, which leaves the line open.
        QVERIFY(out[0].beginsLine && out[0].endsLine && out[1].beginsLine && out[1].endsLine);
        QCOMPARE(out[0].bytes + out[1].bytes, bytes);
        QCOMPARE(framer.waiting(), 0);
    }

    // The text view shows a line without its own line end; the hex views get every byte.
    void textViewHidesTheLineEnd_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("CR LF") << "lf" << QStringList{"f 0 abc\\r\\n"} << QStringList{"[abc]"};
        QTest::newRow("empty line") << "lf" << QStringList{"f 0 \\r\\n"} << QStringList{"[]"};
        // At 1000 ms the CR may still belong to a line end, so the stage keeps it back; the LF
        // proves it did, and both stay hidden.
        QTest::newRow("CR LF split after the open part was shown")
            << "lf" << QStringList{"f 0 abc\\r", "e 1000", "f 1200 \\n"} << QStringList{"[abc", "]"};
        // Here the line goes on after the CR, so the byte kept back is put in front of the next
        // piece.
        QTest::newRow("a CR inside a line that goes on")
            << "pause:5000" << QStringList{"f 0 50%\\r", "e 1000", "f 1200 60%", "e 7000"}
            << QStringList{"[50%", "\\r60%]"};
        QTest::newRow("a pause ends a line with its CR")
            << "pause:20" << QStringList{"f 0 ok\\r", "e 40"} << QStringList{"[ok]"};
        QTest::newRow("each burst keeps every byte")
            << "burst" << QStringList{"f 0 abc\\r\\n", "b"} << QStringList{"[abc\\r\\n]"};
    }
    void textViewHidesTheLineEnd()
    {
        QFETCH(QString, mode);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, shown);
        LineFramer framer(*newLineModeFromText(mode));
        // One stage sees all pieces of a row in order, since it may hold a CR from one to the
        // next.
        TextViewStage stage;
        QStringList got;
        for (LinePiece &piece : run(framer, steps)) {
            // format() changes the piece in place, hence the non-const reference. The flag is
            // false for bursts, whose line ends are shown.
            stage.format(piece, mode != QLatin1String("burst"));
            got << describe(piece);
        }
        QCOMPARE(got, shown);
    }

    void decodesEscapesPerPiece()
    {
        TextViewStage stage;
        LinePiece piece;
        // The doubled backslash puts the two characters \t into the bytes, an escape for the stage
        // to decode, before a real CR LF.
        piece.bytes = "tab\\there\r\n";
        stage.format(piece, true);
        QCOMPARE(piece.text, QStringLiteral("tab\there"));
        LinePiece plain;
        plain.bytes = "plain\n";
        stage.format(plain, true);
        // Without an escape no text is made: it stays null and the trimmed bytes carry the line.
        QVERIFY(plain.text.isNull());
        QCOMPARE(plain.bytes, QByteArray("plain"));
    }
};

NEROLITH_CORE_TEST_MAIN(TestLineFramer)
#include "tst_lineframer.moc"
