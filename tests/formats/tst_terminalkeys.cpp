// The Terminal view's choices as the settings file keeps them, and a paste as the device
// gets it.

#include "formats/terminalkeys.h"
#include "testhome.h"

using Lines = QList<QByteArray>;

class TestTerminalKeys : public QObject {
    Q_OBJECT

private slots:
    void readsChoicesWithDefaults()
    {
        // An empty or unknown name falls back to CR. Names match exactly: "CR LF" is known, "crlf"
        // is not.
        QCOMPARE(enterFromName(QString()), LineEnding::CR);
        QCOMPARE(enterFromName(QStringLiteral("None")), LineEnding::CR);
        QCOMPARE(enterFromName(QStringLiteral("LF")), LineEnding::LF);
        QCOMPARE(enterFromName(QStringLiteral("CR LF")), LineEnding::CRLF);
        QCOMPARE(enterFromName(QStringLiteral("crlf")), LineEnding::CR);
        for (const BackspaceKey key : {BackspaceKey::Del, BackspaceKey::Bs})
            QCOMPARE(backspaceKeyFromName(backspaceKeyName(key)), key);
        // The name differs only in case, and that is enough to give the default, Del.
        QCOMPARE(backspaceKeyFromName(QStringLiteral("bs")), BackspaceKey::Del);
        QCOMPARE(backspaceByte(BackspaceKey::Del), '\x7f');
        QCOMPARE(backspaceByte(BackspaceKey::Bs), '\x08');
        const auto scrollback = [](const char *text) {
            return settingNumber(QString::fromLatin1(text), DEFAULT_SCROLLBACK, MIN_SCROLLBACK,
                                 MAX_SCROLLBACK);
        };
        QCOMPARE(scrollback("50000"), 50000);
        QCOMPARE(scrollback(""), DEFAULT_SCROLLBACK);
        // A number outside the range gives the default and is not moved to the nearest limit, so
        // 10 does not become MIN_SCROLLBACK.
        QCOMPARE(scrollback("10"), DEFAULT_SCROLLBACK);
        // This is more than a 32-bit int holds, so it must not wrap into some valid number.
        QCOMPARE(scrollback("99999999999"), DEFAULT_SCROLLBACK);
        // The whole text has to be a number; the leading 5000 is not taken by itself.
        QCOMPARE(scrollback("5000 lines"), DEFAULT_SCROLLBACK);
    }

    void cutsPasteIntoLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("enter");
        QTest::addColumn<Lines>("lines");
        const int cr = int(LineEnding::CR), lf = int(LineEnding::LF), crlf = int(LineEnding::CRLF);
        // Text without a break at its end gets no line ending, so the paste does not press Enter
        // for the user.
        QTest::newRow("one word") << "ls" << cr << Lines{"ls"};
        // The break at the end closes "pwd" and starts no empty line after it.
        QTest::newRow("LF becomes CR") << "ls\npwd\n" << cr << Lines{"ls\r", "pwd\r"};
        QTest::newRow("CR LF is one break") << "a\r\nb" << cr << Lines{"a\r", "b"};
        QTest::newRow("lone CR") << "a\rb\r" << lf << Lines{"a\n", "b\n"};
        QTest::newRow("to CR LF") << "a\nb\r\nc\r" << crlf << Lines{"a\r\n", "b\r\n", "c\r\n"};
        QTest::newRow("empty lines") << "\n\n" << cr << Lines{"\r", "\r"};
        // Only CR followed by LF is one break. Here the LF ends "a" and the CR then ends an empty
        // line.
        QTest::newRow("LF CR is two breaks") << "a\n\rb" << cr << Lines{"a\r", "\r", "b"};
        // The literal is split before C because C is a hex digit and would be read as part of
        // \xb0.
        QTest::newRow("UTF-8") << QStringLiteral("echo \u00b0C \u20ac\n") << cr
                               << Lines{"echo \xc2\xb0" "C \xe2\x82\xac\r"};
        QTest::newRow("nothing") << "" << cr << Lines{};
    }
    void cutsPasteIntoLines()
    {
        QFETCH(QString, text);
        QFETCH(int, enter);
        QFETCH(Lines, lines);
        QCOMPARE(pasteLines(text, LineEnding(enter)), lines);
    }
};

NEROLITH_CORE_TEST_MAIN(TestTerminalKeys)
#include "tst_terminalkeys.moc"
