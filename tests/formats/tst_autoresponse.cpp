// The automatic responses' rules: what makes a rule unusable, and the rules file, which
// keeps every rule as written and refuses a file it does not know whole.

#include "formats/autoresponse.h"
#include "formats/errors.h"
#include "autorulesupport.h"
#include "testhome.h"

// QTest::addColumn and QFETCH pass a rule through Qt's meta-type system, which has to know the
// type.
Q_DECLARE_METATYPE(AutoRule)

using testsupport::autoRule;

namespace {

// Counts as record 1 of a file, so the first rule after it is record 2 in the messages. The
// closing newline lets a case append its record directly.
const QString HEADER = QStringLiteral("Enabled,Match As,Match,Response As,Response,Delay ms,Times\n");

} // namespace

// Qt Test runs a slot once for each row that the slot of the same name with _data adds. Problems
// and refusals are compared by their start only, so the rest of a message may change without
// breaking a row.
class TestAutoResponse : public QObject {
    Q_OBJECT

private slots:
    // An empty problem marks a usable rule. An empty match column means that matchBytes is not
    // checked for that row, either because the match is unusable or because it is an expression.
    void rulesBecomeBytesOrSayWhyNot_data()
    {
        QTest::addColumn<AutoRule>("rule");
        QTest::addColumn<QByteArray>("match");      // for literal matches
        QTest::addColumn<QByteArray>("response");   // for text and hex responses
        QTest::addColumn<QString>("problem");       // the start of it
        using M = MatchForm;
        using R = ResponseForm;
        // The C++ literal holds a backslash and an r, which the escaped form turns into the single
        // byte 0D.
        QTest::newRow("text, escapes") << autoRule(M::Text, "login:", R::TextEscaped, "root\\r")
                                       << QByteArray("login:") << QByteArray("root\r") << "";
        // The same kind of backslash sequence stays as it is in the plain form: three bytes, a,
        // backslash and n.
        QTest::newRow("text is taken as written") << autoRule(M::Text, "a\\n", R::Hex, "06")
                                                  << QByteArray("a\\n") << QByteArray("\x06") << "";
        // An empty response is no problem, unlike the empty match further down.
        QTest::newRow("escaped match") << autoRule(M::TextEscaped, "OK\\r\\n", R::TextEscaped, "")
                                       << QByteArray("OK\r\n") << QByteArray() << "";
        QTest::newRow("hex") << autoRule(M::Hex, "02 10", R::Hex, "06") << QByteArray("\x02\x10")
                             << QByteArray("\x06") << "";
        QTest::newRow("empty match") << autoRule(M::Text, "", R::Hex, "06") << QByteArray() << QByteArray()
                                     << "Nothing to match";
        QTest::newRow("bad hex match") << autoRule(M::Hex, "0G", R::Hex, "06") << QByteArray() << QByteArray()
                                       << "'0G' is not hexadecimal.";
        // Only the response is bad here, so the match column is filled: matchBytes must still give
        // 02 for a rule that has a problem.
        QTest::newRow("bad hex response") << autoRule(M::Hex, "02", R::Hex, "zz") << QByteArray("\x02")
                                          << QByteArray() << "'zz' is not hexadecimal.";
        // U+20AC lies above U+00FF, so it has no single Latin-1 byte.
        QTest::newRow("above Latin-1") << autoRule(M::Text, QStringLiteral("\u20ac"), R::Hex, "06")
                                       << QByteArray() << QByteArray() << "bytes must be";
        // Each x is one byte, so this match is exactly one byte over the limit.
        QTest::newRow("too long") << autoRule(M::Text, QString(AUTO_RULE_MAX_MATCH_BYTES + 1, 'x'), R::Hex, "")
                                  << QByteArray() << QByteArray() << "A match may be";
        QTest::newRow("expression") << autoRule(M::Expression, "AT\\+\\w+", R::TextEscaped, "OK")
                                    << QByteArray() << QByteArray("OK") << "";
        QTest::newRow("expression that does not compile")
            << autoRule(M::Expression, "(a", R::Hex, "") << QByteArray() << QByteArray()
            << "The regular expression does not compile at character";
        // x* compiles but also matches zero characters, so it is refused for a different reason
        // than the row above.
        QTest::newRow("expression matching nothing") << autoRule(M::Expression, "x*", R::Hex, "")
                                                     << QByteArray() << QByteArray()
                                                     << "The regular expression matches an empty text";
        // The blanks around the number are allowed: " 12 " is row 12 to the user and index 11 from
        // responseRow.
        QTest::newRow("row") << autoRule(M::Text, "a", R::QuickSendRow, " 12 ") << QByteArray("a")
                             << QByteArray() << "";
        QTest::newRow("row zero") << autoRule(M::Text, "a", R::QuickSendRow, "0") << QByteArray("a")
                                  << QByteArray() << "'0' is no quick-send row number";
        // The whole text must be a number; the leading 2 is not taken on its own.
        QTest::newRow("row not a number") << autoRule(M::Text, "a", R::QuickSendRow, "2a")
                                          << QByteArray("a") << QByteArray() << "'2a' is no";
    }
    void rulesBecomeBytesOrSayWhyNot()
    {
        QFETCH(AutoRule, rule);
        QFETCH(QByteArray, match);
        QFETCH(QByteArray, response);
        QFETCH(QString, problem);
        const QString found = ruleProblem(rule);
        // Every string starts with an empty one, so a usable rule needs its own check that nothing
        // was found.
        QVERIFY2(problem.isEmpty() ? found.isEmpty() : found.startsWith(problem), qPrintable(found));
        if (!match.isEmpty())
            QCOMPARE(matchBytes(rule), match);
        if (problem.isEmpty() && rule.responseForm != ResponseForm::QuickSendRow)
            QCOMPARE(responseBytes(rule), response);
        // Rows are numbered from 1 in the rule and from 0 in the result, which is why row zero has
        // to be a problem.
        if (problem.isEmpty() && rule.responseForm == ResponseForm::QuickSendRow)
            QCOMPARE(responseRow(rule), rule.response.trimmed().toInt() - 1);
    }

    void echoStaysOneLine()
    {
        QCOMPARE(responseEcho(QByteArray("root\r\n"), false), QStringLiteral("root<CR><LF>"));
        // With true the bytes come out as hex pairs, each followed by a space, the last one too.
        QCOMPARE(responseEcho(QByteArray("\x06\x0d", 2), true), QStringLiteral("06 0D "));
    }

    void timesReadAsShown_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("times");   // -1: not a count
        // The first three rows feed the output of timesName back in, so they hold whatever wording
        // it uses.
        QTest::newRow("every") << timesName(0) << 0;
        QTest::newRow("once") << timesName(1) << 1;
        QTest::newRow("named count") << timesName(3) << 3;
        QTest::newRow("plain number") << " 7 " << 7;
        QTest::newRow("lower case") << "once per open" << 1;
        QTest::newRow("negative") << "-2" << -1;
        QTest::newRow("words") << "often" << -1;
    }
    void timesReadAsShown()
    {
        QFETCH(QString, text);
        QFETCH(int, times);
        // A text that is no count gives an empty optional, which becomes -1 here. "-2" therefore
        // expects -1, not -2.
        QCOMPARE(timesFromName(text).value_or(-1), times);
    }

    // Texts that need quotes, a rule half written, and every form survive the file.
    void fileKeepsEveryRuleAsWritten()
    {
        QList<AutoRule> rules;
        rules << autoRule(MatchForm::Text, "login:", ResponseForm::TextEscaped, "root\\r\\n");
        // The comma, the quotes and the line break each force quoting in the file, and the break
        // also spreads one record over two lines.
        AutoRule quoted = autoRule(MatchForm::Expression, "a,\"b\"\nc", ResponseForm::Hex, "06 15");
        quoted.enabled = false;
        quoted.delayMs = 250;
        quoted.times = 3;
        rules << quoted;
        // Neither 0G nor x is usable, yet both must come back unchanged: writing and reading do
        // not apply ruleProblem.
        AutoRule once = autoRule(MatchForm::Hex, "0G", ResponseForm::QuickSendRow, "x");
        once.times = 1;
        rules << once << autoRule(MatchForm::TextEscaped, "", ResponseForm::TextEscaped, "");
        const QString text = writeAutoRules(rules);
        QVERIFY(text.startsWith(HEADER));
        // Inside the quoted field each quote is doubled, while the line break is written as it is.
        QVERIFY(text.contains(QStringLiteral("off,RE,\"a,\"\"b\"\"\nc\",H,06 15,250,3\n")));
        // A count of 1 is written as a word, whereas the 3 above stays a number.
        QVERIFY(text.contains(QStringLiteral("on,H,0G,QS,x,0,once\n")));
        QCOMPARE(parseAutoRules(text), rules);
        // A header without records is a valid file with no rules; a wholly empty text is refused
        // in the test below.
        QCOMPARE(parseAutoRules(HEADER), QList<AutoRule>());
        // Fields a later version adds are passed over; an empty line is no rule.
        QCOMPARE(parseAutoRules(HEADER.trimmed() + QStringLiteral(",Note\n\non,A,a,AS,b,5,every,x\n")),
                 QList<AutoRule>{[] {
                     AutoRule r = autoRule(MatchForm::Text, "a", ResponseForm::TextEscaped, "b");
                     // Only the delay differs from what autoRule fills in, because "every" reads
                     // as 0, its default for times.
                     r.delayMs = 5;
                     return r;
                 }()});
    }

    void refusesFileItDoesNotKnow_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << "" << "This is no rules file";
        QTest::newRow("quick-send file") << "1,H,31 32\n" << "This is no rules file";
        QTest::newRow("short record") << HEADER + "on,A,a,AS,b,0\n" << "Record 2 of the rules file: 6 fields, not 7";
        QTest::newRow("enabled") << HEADER + "yes,A,a,AS,b,0,every\n" << "Record 2 of the rules file: 'yes' is neither on nor off";
        QTest::newRow("match form") << HEADER + "on,a,a,AS,b,0,every\n" << "Record 2 of the rules file: 'a' is no form of match";
        // A is a form of match but not of response, so the two columns have separate sets of
        // codes.
        QTest::newRow("response form") << HEADER + "on,A,a,A,b,0,every\n" << "Record 2 of the rules file: 'A' is no form of response";
        // The first rule is good and the second is not: with the header as record 1, the bad one
        // is record 3, and the good one does not save the file.
        QTest::newRow("delay") << HEADER + "on,A,a,AS,b,0,every\non,A,a,AS,b,-1,every\n"
                               << "Record 3 of the rules file: '-1' is no delay";
        QTest::newRow("delay too long") << HEADER + "on,A,a,AS,b,600001,every\n" << "Record 2 of the rules file: '600001'";
        // A plain 0 is refused although "every" is held as 0, so that value has to be written as
        // the word.
        QTest::newRow("times") << HEADER + "on,A,a,AS,b,0,0\n" << "Record 2 of the rules file: '0' is neither";
        QTest::newRow("unclosed quote") << HEADER + "on,A,\"a\n" << "The quoted field that starts on line 2";
    }
    void refusesFileItDoesNotKnow()
    {
        QFETCH(QString, text);
        QFETCH(QString, message);
        try {
            parseAutoRules(text);
            // Reached only when parsing did not throw, so a file that is accepted by mistake fails
            // the row.
            QFAIL("no failure");
        } catch (const ValueError &e) {
            QVERIFY2(failureText(e).startsWith(message), qPrintable(failureText(e)));
        }
    }
};

NEROLITH_CORE_TEST_MAIN(TestAutoResponse)
#include "tst_autoresponse.moc"
