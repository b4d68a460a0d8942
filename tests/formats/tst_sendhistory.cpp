// The send box's history: what is kept, the walk with Ctrl+Up and Ctrl+Down, and the file.

#include <QtTest>

#include "formats/errors.h"
#include "formats/sendhistory.h"
#include "testhome.h"

// Test data columns hold their values by metatype, so both types are declared here, at global
// scope, before a column or QFETCH uses them.
Q_DECLARE_METATYPE(SendEntry)
Q_DECLARE_METATYPE(QVector<SendEntry>)

namespace QTest {
// Lets a failed QCOMPARE print the two entries. Qt Test frees the returned text with delete[],
// hence qstrdup. The specialization must stand before the first comparison that would use it.
template <> char *toString(const SendEntry &entry)
{
    // The form is optional, and an entry without one has no name to ask for.
    const QString form = entry.form ? sendFormName(entry) : QStringLiteral("unknown form");
    // The call of arg with two strings fills both markers in one pass, so a "%2" inside the
    // entry's text stays as it is.
    return qstrdup(QStringLiteral("%1 (%2)").arg(entry.text, form).toUtf8().constData());
}
} // namespace QTest

namespace {

// The ending defaults to none, so tests name it just where it matters.
SendEntry asc(const QString &text, LineEnding ending = LineEnding::None)
{
    return {text, SendBoxForm::Asc, ending};
}
// Always without an ending, which is also how the history keeps a hexadecimal send.
SendEntry hex(const QString &text) { return {text, SendBoxForm::Hex, LineEnding::None}; }
// As the files of earlier versions give it.
SendEntry formless(const QString &text) { return {text, std::nullopt, LineEnding::None}; }

QVector<SendEntry> ascEntries(const QStringList &texts)
{
    QVector<SendEntry> entries;
    for (const QString &text : texts)
        entries << asc(text);
    return entries;
}

// Drops form and ending, for tests where the texts alone are of interest.
QStringList textsOf(const QVector<SendEntry> &entries)
{
    QStringList texts;
    for (const SendEntry &entry : entries)
        texts << entry.text;
    return texts;
}

} // namespace

// SendHistory holds the entries and the state of a walk through them. older() starts a walk or
// takes it one entry back, newer() leads forward to the draft the walk began with, and add() or
// endWalk() ends it. The tests drive it without a widget, so they play the part of the send box
// themselves.
class TestSendHistory : public QObject {
    Q_OBJECT

    // A history holding `entries`, added one by one.
    static SendHistory historyOf(const QVector<SendEntry> &entries)
    {
        // Goes through add() and not setEntries(), so the rules for a send apply to what the tests
        // put in: an empty text or a repeat of the newest entry does not arrive.
        SendHistory h;
        for (const SendEntry &entry : entries)
            h.add(entry);
        return h;
    }
    static SendHistory historyOf(const QStringList &texts) { return historyOf(ascEntries(texts)); }

private slots:
    void keepsSendsNewestLastWithoutRepeatingTheLast()
    {
        // The second b repeats the entry before it and is dropped. The second a stays, because b
        // lies between it and the first one. The empty text is not kept.
        const SendHistory h = historyOf(QStringList{"a", "b", "b", "a", "", "c"});
        QCOMPARE(textsOf(h.entries()), (QStringList{"a", "b", "a", "c"}));
    }

    // A send repeats the newest entry only with the same text, form and ending.
    void repeatsOnlyTheSameTextFormAndEnding_data()
    {
        QTest::addColumn<SendEntry>("newest");
        QTest::addColumn<SendEntry>("sent");
        QTest::addColumn<QVector<SendEntry>>("kept");
        // Written out in full because hex() gives no ending, and these rows need a send that
        // arrives with one.
        const SendEntry hexWithCR{"01", SendBoxForm::Hex, LineEnding::CR};
        QTest::newRow("same text and form")
            << hex("AA 55") << hex("AA 55") << QVector<SendEntry>{hex("AA 55")};
        QTest::newRow("same text, other form")
            << hex("AA 55") << asc("AA 55") << QVector<SendEntry>{hex("AA 55"), asc("AA 55")};
        QTest::newRow("same text, other ending")
            << asc("a") << asc("a", LineEnding::CRLF)
            << QVector<SendEntry>{asc("a"), asc("a", LineEnding::CRLF)};
        QTest::newRow("same ending")
            << asc("a", LineEnding::LF) << asc("a", LineEnding::LF)
            << QVector<SendEntry>{asc("a", LineEnding::LF)};
        // A hexadecimal send takes no ending, whatever the choice beside the box says.
        QTest::newRow("hex with an ending chosen, same")
            << hex("01") << hexWithCR << QVector<SendEntry>{hex("01")};
        // The kept entry is hex("01") without the CR: add() removes the ending and does not merely
        // ignore it when comparing.
        QTest::newRow("hex with an ending chosen, new")
            << asc("01") << hexWithCR << QVector<SendEntry>{asc("01"), hex("01")};
        // An unknown form equals no known one, so the text is kept a second time, now with its
        // form.
        QTest::newRow("known form after the same text of unknown form")
            << formless("a") << asc("a") << QVector<SendEntry>{formless("a"), asc("a")};
    }

    void repeatsOnlyTheSameTextFormAndEnding()
    {
        QFETCH(SendEntry, newest);
        QFETCH(SendEntry, sent);
        QFETCH(QVector<SendEntry>, kept);
        SendHistory h = historyOf(QVector<SendEntry>{newest});
        h.add(sent);
        QCOMPARE(h.entries(), kept);
    }

    void keepsTheNewestHundred()
    {
        SendHistory h;
        // The texts 0 to 249 all differ, so none is dropped as a repeat. The oldest 150 go, and
        // 150 to 249 remain.
        for (int i = 0; i < 250; ++i)
            h.add(asc(QString::number(i)));
        QCOMPARE(h.entries().size(), SendHistory::MAX_ENTRIES);
        QCOMPARE(h.entries().first().text, QStringLiteral("150"));
        QCOMPARE(h.entries().last().text, QStringLiteral("249"));
    }

    void leavesOutTextsTooLongToRecall()
    {
        SendHistory h = historyOf(QStringList{"a"});
        // One character over the limit leaves the text out whole. Were it cut to fit, the history
        // would hold three entries and not two.
        h.add(asc(QString(SendHistory::MAX_ENTRY_CHARS + 1, QLatin1Char('x'))));
        // Exactly at the limit is still kept.
        h.add(hex(QString(SendHistory::MAX_ENTRY_CHARS, QLatin1Char('y'))));
        QCOMPARE(h.entries().size(), 2);
        QCOMPARE(h.entries().last().text.size(), SendHistory::MAX_ENTRY_CHARS);
    }

    // Each row: the history, the text in the box, then the keys ('u' Ctrl+Up, 'd'
    // Ctrl+Down, 'e' the box edited to "edited") and the box after each key ("-" when the
    // key leaves it as it is).
    void walksWithTheTypedTextKept_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QStringList>("shown");

        const QStringList abc{"a", "b", "c"};
        // The fourth step finds nothing older than a and returns no entry, so the box keeps its
        // text.
        QTest::newRow("up to the oldest and no further")
            << abc << "typing" << "uuuu" << QStringList{"c", "b", "a", "-"};
        // Two steps up show c and b. The first step down returns to c, the second passes the
        // newest entry and restores the draft.
        QTest::newRow("down brings the typed text back")
            << abc << "typing" << "uudd" << QStringList{"c", "b", "c", "typing"};
        QTest::newRow("down past the typed text does nothing")
            << abc << "typing" << "udd" << QStringList{"c", "typing", "-"};
        QTest::newRow("down without a walk does nothing") << abc << "typing" << "d" << QStringList{"-"};
        // An empty draft is still a draft: the step down returns an entry with empty text, which
        // is not the same as returning none.
        QTest::newRow("an empty box comes back empty")
            << abc << "" << "ud" << QStringList{"c", ""};
        // The box already shows the newest entry, so a first step to c would seem to do nothing.
        // The walk starts one further back, at b.
        QTest::newRow("the text just sent is the newest entry")
            << abc << "c" << "uudd" << QStringList{"b", "a", "b", "c"};
        // The draft and the entry c are one place here, so one step down from b ends the walk.
        QTest::newRow("and there is nothing below it") << abc << "c" << "udd" << QStringList{"b", "c", "-"};
        // After c and b the edit ends the walk. The next step up starts again at c and not at a,
        // and the way back gives "edited" and not "typing".
        QTest::newRow("an edit starts a new walk from the edited text")
            << abc << "typing" << "uueud" << QStringList{"c", "b", "edited", "c", "edited"};
        QTest::newRow("nothing sent yet") << QStringList{} << "typing" << "ud" << QStringList{"-", "-"};
    }

    void walksWithTheTypedTextKept()
    {
        QFETCH(QStringList, entries);
        QFETCH(QString, typed);
        QFETCH(QString, keys);
        QFETCH(QStringList, shown);

        SendHistory h = historyOf(entries);
        SendEntry box = asc(typed);
        QStringList seen;
        for (const QChar key : keys) {
            if (key == QLatin1Char('e')) {
                box = asc(QStringLiteral("edited"));
                // An edit has to be reported to the history. Without this call the next step up
                // would go on from where the old walk stood.
                h.endWalk();
                seen << box.text;
                continue;
            }
            // older() is given the box because the first step of a walk keeps it as the draft.
            // newer() needs nothing, since the draft is already kept.
            const std::optional<SendEntry> entry = key == QLatin1Char('u') ? h.older(box) : h.newer();
            // The box takes over what a step returns, so the next call of older() gets what a user
            // would see there.
            if (entry)
                box = *entry;
            // The dash marks a step that returned no entry, which keeps it apart from one that
            // returned an empty text.
            seen << (entry ? entry->text : QStringLiteral("-"));
        }
        QCOMPARE(seen, shown);
    }

    // Each step gives the whole entry, and the way back ends with the draft as the box
    // had it, form and ending included.
    void walkGivesFormsAndEndingsBack()
    {
        const SendEntry draft = asc("typing", LineEnding::CR);
        SendHistory h = historyOf(QVector<SendEntry>{hex("AA 55"), formless("old"),
                                                     asc("AA 55", LineEnding::CRLF)});
        // The same draft is passed three times, yet the walk moves on each time: once it has
        // begun, the argument neither restarts it nor replaces the kept draft.
        QCOMPARE(h.older(draft), asc("AA 55", LineEnding::CRLF));
        QCOMPARE(h.older(draft), formless("old"));
        QCOMPARE(h.older(draft), hex("AA 55"));
        QCOMPARE(h.newer(), formless("old"));
        QCOMPARE(h.newer(), asc("AA 55", LineEnding::CRLF));
        QCOMPARE(h.newer(), draft);
        // The draft is the end of the way down; after it the walk is over.
        QCOMPARE(h.newer(), std::nullopt);
    }

    // The box holding the newest entry's text in another form is a draft of its own: the
    // first step up gives the newest entry, and the way back the draft.
    void draftIsTheNewestOnlyInTheSameForm()
    {
        SendHistory h = historyOf(QVector<SendEntry>{asc("a"), hex("AA 55")});
        // Same text as the newest entry but sent as Asc, so the box does not count as standing on
        // that entry.
        QCOMPARE(h.older(asc("AA 55")), hex("AA 55"));
        QCOMPARE(h.newer(), asc("AA 55"));

        // The step down above ended the first walk, so this one starts a new walk. Now text and
        // form match the newest entry, which is skipped.
        QCOMPARE(h.older(hex("AA 55")), asc("a"));
        QCOMPARE(h.newer(), hex("AA 55"));
        QCOMPARE(h.newer(), std::nullopt);
    }

    void aSendEndsTheWalk()
    {
        SendHistory h = historyOf(QStringList{"a", "b"});
        QCOMPARE(h.older(asc("x")), asc("b"));
        QCOMPARE(h.older(asc("b")), asc("a"));
        // The walk stood on the oldest entry, a. This send makes the history a, b, a.
        h.add(asc("a"));
        QVERIFY(!h.isWalking());
        QCOMPARE(h.newer(), std::nullopt);
        // A new walk: the box equals the newest entry a, so the first step gives b.
        QCOMPARE(h.older(asc("a")), asc("b"));
    }

    void fileKeepsAnyTextExactly()
    {
        // Line breaks of every kind, backslashes that look like escapes, spaces at both ends,
        // characters outside Latin-1 and a text that begins like a form marker: whatever the
        // file's own syntax uses must survive as text.
        const QVector<SendEntry> entries{asc("plain"),
                                         asc("two\nlines"),
                                         asc("cr\rlf\r\n"),
                                         asc("\n"),
                                         asc("back\\slash \\n \\\\ \\r \\"),
                                         asc(QStringLiteral("  spaces, tab\t, é\u00ff \u20ac 😀  ")),
                                         asc("\\{HEX}}{"),
                                         hex("31 32 FF")};
        const QByteArray file = writeSendHistory(entries);
        // One line feed per entry, which holds only if those inside the texts are written as
        // escapes.
        QCOMPARE(file.count('\n'), entries.size());
        QCOMPARE(parseSendHistory(file), entries);
        QCOMPARE(writeSendHistory(parseSendHistory(file)), file);
    }

    // Every form and ending, and entries of unknown form among them, as the file has them.
    void fileKeepsFormsAndEndings()
    {
        const QVector<SendEntry> entries{hex("AA 55"),
                                         asc("AA 55"),
                                         asc("at", LineEnding::CR),
                                         asc("at", LineEnding::LF),
                                         asc("\\at\r", LineEnding::CRLF),
                                         formless("old"),
                                         formless("\\{ASC}")};
        const QByteArray file = writeSendHistory(entries);
        // A known form is written before the text as a backslash and a name in braces, an unknown
        // one not at all. Backslashes in a text are doubled, so the text \{ASC} of a formless
        // entry starts with two and cannot be read back as a marker.
        QCOMPARE(file, QByteArray("\\{HEX}AA 55\n"
                                  "\\{ASC}AA 55\n"
                                  "\\{ASC CR}at\n"
                                  "\\{ASC LF}at\n"
                                  "\\{ASC CR LF}\\\\at\\r\n"
                                  "old\n"
                                  "\\\\{ASC}\n"));
        QCOMPARE(parseSendHistory(file), entries);
    }

    // A file of an earlier version, which kept the texts alone, reads as it did, with
    // every entry of unknown form, and is written back byte for byte.
    void fileOfEarlierVersionsReadsAsBefore()
    {
        const QByteArray file("plain\n31 32 FF\nback\\\\slash\\nnext line\\r\n");
        const QVector<SendEntry> entries = parseSendHistory(file);
        // "31 32 FF" looks like hexadecimal, but its form is left unknown and not guessed from the
        // text.
        QCOMPARE(entries, (QVector<SendEntry>{formless("plain"), formless("31 32 FF"),
                                              formless("back\\slash\nnext line\r")}));
        QCOMPARE(writeSendHistory(entries), file);
    }

    void readsWhatAnEditorLeaves_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QVector<SendEntry>>("entries");
        const auto texts = [](const QStringList &list) {
            QVector<SendEntry> entries;
            for (const QString &text : list)
                entries << formless(text);
            return entries;
        };
        QTest::newRow("empty") << QByteArray() << texts({});
        QTest::newRow("no last line feed") << QByteArray("a\nb") << texts({"a", "b"});
        // The escaped \r belongs to the text, the real carriage return after it to the line end:
        // the first entry is "a\r", not "a".
        QTest::newRow("CR LF line ends") << QByteArray("a\\r\r\nb\r\n") << texts({"a\r", "b"});
        QTest::newRow("empty lines skipped") << QByteArray("\n\na\n\n") << texts({"a"});
        // The literal is in two parts because a hexadecimal escape takes every hex digit that
        // follows, and the a would be read into \xbf.
        QTest::newRow("byte order mark") << QByteArray("\xef\xbb\xbf" "a\n") << texts({"a"});
        QTest::newRow("byte order mark before a form")
            << QByteArray("\xef\xbb\xbf\\{HEX}01\n") << QVector<SendEntry>{hex("01")};
        QTest::newRow("forms with CR LF line ends")
            << QByteArray("\\{ASC LF}a\r\n\\{HEX}01\r\n")
            << QVector<SendEntry>{asc("a", LineEnding::LF), hex("01")};
        // A marker with no text after it is treated like an empty line, since the history keeps no
        // empty texts.
        QTest::newRow("a form without text skipped")
            << QByteArray("\\{HEX}\n\\{ASC CR}\r\nb\n") << texts({"b"});
    }

    void readsWhatAnEditorLeaves()
    {
        QFETCH(QByteArray, file);
        QFETCH(QVector<SendEntry>, entries);
        QCOMPARE(parseSendHistory(file), entries);
    }

    void refusesDamagedFiles_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("message");
        QTest::newRow("not UTF-8") << QByteArray("a\n\xff\xfe\n") << "not UTF-8";
        // 0xC3 opens a two-byte sequence, and the file ends before its second byte.
        QTest::newRow("cut UTF-8 sequence") << QByteArray("a\xc3") << "not UTF-8";
        // An escape the format does not know is an error and is not passed through as text. The
        // line number in the message counts from 1.
        QTest::newRow("unknown escape") << QByteArray("a\nb\\x41\n") << "Line 2";
        QTest::newRow("backslash at line end") << QByteArray("a\\\nb\n") << "Line 1";
        QTest::newRow("backslash at file end") << QByteArray("a\\") << "Line 1";
        QTest::newRow("bare carriage return") << QByteArray("a\n\nb\rc\n") << "Line 3";
        const QString form = QStringLiteral("of the send history starts with a form that is none of");
        QTest::newRow("unknown form") << QByteArray("a\n\\{BIN}01\n") << "Line 2 " + form;
        QTest::newRow("form in lower case") << QByteArray("\\{hex}01\n") << "Line 1 " + form;
        // No ending is written by naming none, so the word None is refused.
        QTest::newRow("None named") << QByteArray("\\{ASC None}a\n") << "Line 1 " + form;
        QTest::newRow("hex with an ending") << QByteArray("\\{HEX CR}01\n") << "Line 1 " + form;
        QTest::newRow("ending without its form") << QByteArray("\\{CR}a\n") << "Line 1 " + form;
        // The closing brace must be on the marker's own line; the one on the next line does not
        // complete it.
        QTest::newRow("form left open") << QByteArray("\\{ASC\nb}\n") << "Line 1 " + form;
        QTest::newRow("form left open at the end") << QByteArray("a\n\\{ASC") << "Line 2 " + form;
        // One marker is read at the start of a line. What follows is text, where a backslash
        // before a brace is no known escape, hence the other message.
        QTest::newRow("second form") << QByteArray("\\{ASC}\\{HEX}a\n") << "Line 1 of the send history has a backslash";
        QTest::newRow("form after text") << QByteArray("a\\{HEX}\n") << "Line 1 of the send history has a backslash";
    }

    void refusesDamagedFiles()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, message);
        try {
            parseSendHistory(file);
            QFAIL("the file was read");
        } catch (const ValueError &e) {
            // Rows give just the part of the message that tells the cases apart, so a contained
            // match is enough.
            QVERIFY2(failureText(e).contains(message), e.what());
        }
    }

    void readingKeepsTheRulesOfAdding()
    {
        QStringList texts;
        // Each number stands twice, which gives 240 lines in the file. Repeats have to go before
        // the limit is applied: 120 entries remain, and the newest 100 start at 20. With the limit
        // first, the last 100 lines would shrink to the 50 entries from 70 to 119.
        for (int i = 0; i < 120; ++i)
            texts << QString::number(i) << QString::number(i);
        SendHistory h;
        h.setEntries(parseSendHistory(writeSendHistory(ascEntries(texts))));
        QCOMPARE(h.entries().size(), SendHistory::MAX_ENTRIES);
        QCOMPARE(h.entries().first(), asc("20"));
        QCOMPARE(h.entries().at(1), asc("21"));
    }
};

NEROLITH_CORE_TEST_MAIN(TestSendHistory)
#include "tst_sendhistory.moc"
