#include "formats/errors.h"
#include "formats/payload.h"
#include "formats/textencoding.h"
#include "testhome.h"

class TestPayload : public QObject {
    Q_OBJECT

private slots:
    void parsesHexText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("echo");
        // The echo puts a space after each byte, the last one included.
        QTest::newRow("31 32 FF") << "31 32 FF" << QByteArray("\x31\x32\xff") << "31 32 FF ";
        // Spaces are dropped before digits are paired: 1 and 2 make 0x12, and the 3 left over
        // makes 0x03.
        QTest::newRow("spaces do not separate") << "1 2 3" << QByteArray("\x12\x03") << "12 03 ";
        QTest::newRow("odd last digit") << "abc" << QByteArray("\xab\x0c") << "AB 0C ";
        QTest::newRow("line break") << "01 02\n03" << QByteArray("\x01\x02\x03") << "01 02 03 ";
        QTest::newRow("CR LF") << "01\r\n02 \r\n" << QByteArray("\x01\x02") << "01 02 ";
        QTest::newRow("lower case echoes upper") << "deadbeef" << QByteArray("\xde\xad\xbe\xef")
                                                 << "DE AD BE EF ";
        // Built by length, because a QByteArray made from the literal "\0" would stop at the NUL
        // and be empty.
        QTest::newRow("zero byte") << "00" << QByteArray(1, '\0') << "00 ";
        QTest::newRow("only spaces and line breaks") << "  \r\n \n" << QByteArray() << "";
    }
    void parsesHexText()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, echo);
        const QByteArray parsed = parseHexText(text);
        QCOMPARE(parsed, bytes);
        // The echo comes from the parsed bytes, so the spacing and letter case of the typed text
        // are gone from it.
        QCOMPARE(hexEcho(parsed), echo);
    }

    void refusesFirstGroupThatIsNotHex_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("group");
        QTest::newRow("3G") << "31 3G" << "3G";
        QTest::newRow("0x prefix") << "0x41" << "0x";
        // A tab is not skipped as a space is: after 31 it pairs with the 3, and the message spells
        // it \x09.
        QTest::newRow("tab") << "31\t32" << "\\x093";
        // A NUL used to end the message after its opening quote.
        QTest::newRow("NUL") << QString::fromLatin1("\0++1", 4) << "\\x00+";
        QTest::newRow("escape and DEL") << "\x1b\x7f" << "\\x1B\\x7F";
        QTest::newRow("C1 control") << QStringLiteral("1\u0085") << "1\\x85";
        QTest::newRow("first of several") << "12 3G 45 ZZ" << "3G";
        // The space goes first, so the message names a group that never stood together in the
        // text.
        QTest::newRow("group made across a space") << "1 G" << "1G";
        QTest::newRow("odd last group") << "12G" << "G";
        QTest::newRow("plus sign") << "+1" << "+1";
        QTest::newRow("minus sign") << "-1" << "-1";
        // Printable, so the message shows the character itself, but a digit outside ASCII is no
        // hexadecimal digit.
        QTest::newRow("full-width digit") << QStringLiteral("1\uff11") << QStringLiteral("1\uff11");
        QTest::newRow("non-breaking space") << QStringLiteral("1\u00a02") << QStringLiteral("1\u00a0");
    }
    void refusesFirstGroupThatIsNotHex()
    {
        QFETCH(QString, text);
        QFETCH(QString, group);
        try {
            parseHexText(text);
            // Without this a call that throws nothing would pass, since the comparison is in the
            // handler.
            QFAIL("no failure");
        } catch (const ValueError &e) {
            QCOMPARE(QString::fromStdString(e.what()),
                     QStringLiteral("'%1' is not hexadecimal.").arg(group));
        }
    }

    void testsHexGroup_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<bool>("hex");
        QTest::newRow("digit") << "7" << true;
        QTest::newRow("upper") << "FF" << true;
        QTest::newRow("mixed") << "aF" << true;
        QTest::newRow("G") << "1G" << false;
        QTest::newRow("0x") << "0x" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("space") << " 1" << false;
        QTest::newRow("tab") << "\t1" << false;
        QTest::newRow("sign") << "+1" << false;
        QTest::newRow("full-width") << QStringLiteral("\uff11") << false;
    }
    void testsHexGroup()
    {
        QFETCH(QString, group);
        QFETCH(bool, hex);
        QCOMPARE(is_hex(group), hex);
    }

    void encodesLatin1OneBytePerCharacter()
    {
        QCOMPARE(latin1Bytes(QStringLiteral("AB\n\u00e9\u00ff")), QByteArray("AB\n\xe9\xff"));
        QCOMPARE(latin1Bytes(QString(QChar(0))), QByteArray(1, '\0'));
        QCOMPARE(latin1Bytes(QString()), QByteArray());
    }

    void refusesCharacterAboveLatin1_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("euro") << QStringLiteral("price: 5\u20ac");
        // Two UTF-16 surrogates in a QString, both above U+00FF.
        QTest::newRow("outside the BMP") << QString::fromUcs4(U"\U0001F600");
        QTest::newRow("U+0100") << QStringLiteral("\u0100");
    }
    void refusesCharacterAboveLatin1()
    {
        QFETCH(QString, text);
        // The macro checks the exception's type alone, so a second call is needed to read the
        // message.
        QVERIFY_EXCEPTION_THROWN(latin1Bytes(text), ValueError);
        try {
            latin1Bytes(text);
        } catch (const ValueError &e) {
            QCOMPARE(QString::fromStdString(e.what()),
                     QStringLiteral("bytes must be in range(0, 256)"));
        }
    }

    // With UTF-8 chosen, what Latin-1 refuses goes out as its UTF-8 bytes.
    void encodesTextInTheChosenEncoding_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("latin1");   // empty: refused
        QTest::addColumn<QByteArray>("utf8");
        QTest::newRow("ASCII") << QStringLiteral("AT\r") << QByteArray("AT\r") << QByteArray("AT\r");
        QTest::newRow("e acute") << QStringLiteral("\u00e9") << QByteArray("\xe9") << QByteArray("\xc3\xa9");
        QTest::newRow("euro") << QStringLiteral("5\u20ac") << QByteArray() << QByteArray("5\xe2\x82\xac");
        QTest::newRow("emoji") << QString::fromUcs4(U"\U0001F600") << QByteArray()
                               << QByteArray("\xf0\x9f\x98\x80");
    }
    void encodesTextInTheChosenEncoding()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, latin1);
        QFETCH(QByteArray, utf8);
        QCOMPARE(textBytes(text, TextEncoding::Utf8), utf8);
        if (latin1.isEmpty())
            QVERIFY_EXCEPTION_THROWN(textBytes(text, TextEncoding::Latin1), ValueError);
        else
            QCOMPARE(textBytes(text, TextEncoding::Latin1), latin1);
        for (const TextEncoding e : {TextEncoding::Latin1, TextEncoding::Utf8})
            QCOMPARE(textEncodingFromName(textEncodingName(e)), e);
        QVERIFY(!textEncodingFromName(QStringLiteral("utf-8")));
    }

    void appliesEscapePassesInOrder_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("backslash n") << "a\\nb" << QByteArray("a\nb");
        QTest::newRow("r n t") << "\\r\\n\\t" << QByteArray("\r\n\t");
        QTest::newRow("quotes") << "\\'\\\"" << QByteArray("'\"");
        QTest::newRow("backslash pair") << "\\\\" << QByteArray("\\");
        QTest::newRow("two pairs") << "\\\\\\\\" << QByteArray("\\\\");
        // The passes run over the whole text one after another, with \n before the backslash pair.
        // Here the second backslash and the n become a line feed, and the first backslash is left
        // without a partner. A scan from left to right would give a backslash and an n.
        QTest::newRow("backslash backslash n") << "\\\\n" << QByteArray("\x5c\x0a");
        QTest::newRow("backslash backslash r") << "\\\\r" << QByteArray("\x5c\x0d");
        // The \n pass leaves two backslashes and a line feed, then the pair pass makes one
        // backslash of the two.
        QTest::newRow("three backslashes n") << "\\\\\\n" << QByteArray("\x5c\x0a");
        QTest::newRow("x41 unchanged") << "\\x41" << QByteArray("\x5c\x78\x34\x31");
        QTest::newRow("zero unchanged") << "\\0" << QByteArray("\\0");
        QTest::newRow("lone backslash at the end") << "abc\\" << QByteArray("abc\\");
        QTest::newRow("no escapes") << "plain" << QByteArray("plain");
    }
    void appliesEscapePassesInOrder()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(latin1Bytes(applyEscapePasses(text)), bytes);
    }
};

NEROLITH_CORE_TEST_MAIN(TestPayload)
#include "tst_payload.moc"
