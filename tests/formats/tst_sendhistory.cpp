// The send box's history: what is kept, the walk with Ctrl+Up and Ctrl+Down, and the file.

#include <QtTest>

#include "formats/errors.h"
#include "formats/sendhistory.h"
#include "testhome.h"

class TestSendHistory : public QObject {
    Q_OBJECT

    // A history holding `texts`, added one by one.
    static SendHistory historyOf(const QStringList &texts)
    {
        SendHistory h;
        for (const QString &text : texts)
            h.add(text);
        return h;
    }

private slots:
    void keepsSendsNewestLastWithoutRepeatingTheLast()
    {
        const SendHistory h = historyOf({"a", "b", "b", "a", "", "c"});
        QCOMPARE(h.entries(), (QStringList{"a", "b", "a", "c"}));
    }

    void keepsTheNewestHundred()
    {
        SendHistory h;
        for (int i = 0; i < 250; ++i)
            h.add(QString::number(i));
        QCOMPARE(h.entries().size(), SendHistory::MAX_ENTRIES);
        QCOMPARE(h.entries().first(), QStringLiteral("150"));
        QCOMPARE(h.entries().last(), QStringLiteral("249"));
    }

    void leavesOutTextsTooLongToRecall()
    {
        SendHistory h = historyOf({"a"});
        h.add(QString(SendHistory::MAX_ENTRY_CHARS + 1, QLatin1Char('x')));
        h.add(QString(SendHistory::MAX_ENTRY_CHARS, QLatin1Char('y')));
        QCOMPARE(h.entries().size(), 2);
        QCOMPARE(h.entries().last().size(), SendHistory::MAX_ENTRY_CHARS);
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
        QTest::newRow("up to the oldest and no further")
            << abc << "typing" << "uuuu" << QStringList{"c", "b", "a", "-"};
        QTest::newRow("down brings the typed text back")
            << abc << "typing" << "uudd" << QStringList{"c", "b", "c", "typing"};
        QTest::newRow("down past the typed text does nothing")
            << abc << "typing" << "udd" << QStringList{"c", "typing", "-"};
        QTest::newRow("down without a walk does nothing") << abc << "typing" << "d" << QStringList{"-"};
        QTest::newRow("an empty box comes back empty")
            << abc << "" << "ud" << QStringList{"c", ""};
        QTest::newRow("the text just sent is the newest entry")
            << abc << "c" << "uudd" << QStringList{"b", "a", "b", "c"};
        QTest::newRow("and there is nothing below it") << abc << "c" << "udd" << QStringList{"b", "c", "-"};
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
        QString box = typed;
        QStringList seen;
        for (const QChar key : keys) {
            if (key == QLatin1Char('e')) {
                box = QStringLiteral("edited");
                h.endWalk();
                seen << box;
                continue;
            }
            const std::optional<QString> text = key == QLatin1Char('u') ? h.older(box) : h.newer();
            if (text)
                box = *text;
            seen << (text ? *text : QStringLiteral("-"));
        }
        QCOMPARE(seen, shown);
    }

    void aSendEndsTheWalk()
    {
        SendHistory h = historyOf({"a", "b"});
        QCOMPARE(h.older("x"), std::optional<QString>("b"));
        QCOMPARE(h.older("b"), std::optional<QString>("a"));
        h.add("a");
        QVERIFY(!h.isWalking());
        QCOMPARE(h.newer(), std::nullopt);
        QCOMPARE(h.older("a"), std::optional<QString>("b"));
    }

    void fileKeepsAnyTextExactly()
    {
        const QStringList entries{"plain",
                                  "two\nlines",
                                  "cr\rlf\r\n",
                                  "\n",
                                  "back\\slash \\n \\\\ \\r \\",
                                  QStringLiteral("  spaces, tab\t, é\u00ff \u20ac 😀  "),
                                  "31 32 FF"};
        const QByteArray file = writeSendHistory(entries);
        QCOMPARE(file.count('\n'), entries.size());
        QCOMPARE(parseSendHistory(file), entries);
        QCOMPARE(writeSendHistory(parseSendHistory(file)), file);
    }

    void readsWhatAnEditorLeaves_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("empty") << QByteArray() << QStringList{};
        QTest::newRow("no last line feed") << QByteArray("a\nb") << QStringList{"a", "b"};
        QTest::newRow("CR LF line ends") << QByteArray("a\\r\r\nb\r\n") << QStringList{"a\r", "b"};
        QTest::newRow("empty lines skipped") << QByteArray("\n\na\n\n") << QStringList{"a"};
        QTest::newRow("byte order mark") << QByteArray("\xef\xbb\xbf" "a\n") << QStringList{"a"};
    }

    void readsWhatAnEditorLeaves()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, entries);
        QCOMPARE(parseSendHistory(file), entries);
    }

    void refusesDamagedFiles_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("message");
        QTest::newRow("not UTF-8") << QByteArray("a\n\xff\xfe\n") << "not UTF-8";
        QTest::newRow("cut UTF-8 sequence") << QByteArray("a\xc3") << "not UTF-8";
        QTest::newRow("unknown escape") << QByteArray("a\nb\\x41\n") << "Line 2";
        QTest::newRow("backslash at line end") << QByteArray("a\\\nb\n") << "Line 1";
        QTest::newRow("backslash at file end") << QByteArray("a\\") << "Line 1";
        QTest::newRow("bare carriage return") << QByteArray("a\n\nb\rc\n") << "Line 3";
    }

    void refusesDamagedFiles()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, message);
        try {
            parseSendHistory(file);
            QFAIL("the file was read");
        } catch (const ValueError &e) {
            QVERIFY2(failureText(e).contains(message), e.what());
        }
    }

    void readingKeepsTheRulesOfAdding()
    {
        QStringList texts;
        for (int i = 0; i < 120; ++i)
            texts << QString::number(i) << QString::number(i);
        SendHistory h;
        h.setEntries(parseSendHistory(writeSendHistory(texts)));
        QCOMPARE(h.entries().size(), SendHistory::MAX_ENTRIES);
        QCOMPARE(h.entries().first(), QStringLiteral("20"));
        QCOMPARE(h.entries().at(1), QStringLiteral("21"));
    }
};

NEROLITH_CORE_TEST_MAIN(TestSendHistory)
#include "tst_sendhistory.moc"
