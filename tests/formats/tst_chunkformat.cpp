/*
 * Checks how received bytes turn into the text of the receive views, and how a view mode is read
 * from a string. The tests are mostly data driven: a slot ending in _data fills a table and the
 * slot of the same name runs once per row. Most rows that format bytes are held against two entry
 * points, the direct function and formatChunk() with the matching mode, so both must give the same
 * text. Two small helpers adapt a QByteArray to the argument types of those entry points.
 */
#include <string>

#include "formats/chunkformat.h"
#include "formats/viewmode.h"
#include "testhome.h"

namespace {

// The length goes along with the pointer, so a NUL inside the bytes reaches the decoder instead of
// ending them.
QString decode(const QByteArray &bytes)
{
    return decodeTextView(bytes.constData(), size_t(bytes.size()));
}

// toStdString() copies by size, so embedded NULs survive here too.
std::string chunk(const QByteArray &bytes)
{
    return bytes.toStdString();
}

} // namespace

class TestChunkFormat : public QObject {
    Q_OBJECT

private slots:
    void formatsHex_data()
    {
        // QFETCH looks columns up by name and type at run time; a rename here has to be made in
        // formatsHex() as well.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("upperCase");
        QTest::addColumn<QString>("text");
        // A blank follows each pair, the last one included: 4 bytes give 12 characters.
        QTest::newRow("line upper") << QByteArray("12\r\n") << true << "31 32 0D 0A ";
        // The literal is split because a C++ hex escape takes as many hex digits as follow;
        // "\xff1" would be one value too large for a char.
        QTest::newRow("upper") << QByteArray("\x0a\xff" "1") << true << "0A FF 31 ";
        QTest::newRow("lower") << QByteArray("\x0a\xff" "1") << false << "0a ff 31 ";
        // Built by count, since QByteArray("\0") would stop at the NUL and be empty.
        QTest::newRow("nul") << QByteArray(1, '\0') << true << "00 ";
        QTest::newRow("empty") << QByteArray() << false << "";
    }
    void formatsHex()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, upperCase);
        QFETCH(QString, text);
        QCOMPARE(formatHex(bytes, upperCase), text);
        QCOMPARE(formatChunk(chunk(bytes), upperCase ? VIEWMODE_HEX_UPPERCASE
                                                     : VIEWMODE_HEX_LOWERCASE),
                 text);
    }

    void formatsEveryByteValueAsPrintfWould()
    {
        QByteArray all;
        QString lower, upper;
        // b is an int, so it can reach 256 to end the loop, and asprintf gets 255 as ff rather
        // than a sign-extended char.
        for (int b = 0; b < 256; ++b) {
            all.append(char(b));
            lower += QString::asprintf("%02x ", b);
            upper += QString::asprintf("%02X ", b);
        }
        QCOMPARE(formatHex(all, false), lower);
        QCOMPARE(formatHex(all, true), upper);
    }

    void decodesTextView_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        // Makes a string of one code point. The explicit length lets ch(0) be one NUL character,
        // and a code point above FFFF becomes two QChars.
        const auto ch = [](char32_t c) { return QString::fromUcs4(&c, 1); };

        QTest::newRow("plain") << QByteArray("hello, world") << "hello, world";
        QTest::newRow("latin-1 E9 FF") << QByteArray("\xe9\xff") << QStringLiteral("\u00e9\u00ff");
        QTest::newRow("nul and 80") << QByteArray("a\0\x80", 3) << ch(0x61) + ch(0) + ch(0x80);
        QTest::newRow("a tab b") << QByteArray("a\\tb") << "a\tb";
        QTest::newRow("backslash") << QByteArray("\\\\") << "\\";
        QTest::newRow("apostrophe") << QByteArray("\\'") << "'";
        QTest::newRow("double quote") << QByteArray("\\\"") << "\"";
        QTest::newRow("controls") << QByteArray("\\a\\b\\f\\n\\r\\t\\v") << "\a\b\f\n\r\t\v";
        // Backslash and line feed vanish together, joining the lines; with a carriage return in
        // that place, as in the next row, both characters stay.
        QTest::newRow("backslash line feed") << QByteArray("a\\\nb") << "ab";
        QTest::newRow("CR after backslash") << QByteArray("a\\\rb") << "a\\\rb";
        QTest::newRow("octal 101") << QByteArray("\\101") << "A";
        QTest::newRow("octal takes three digits") << QByteArray("\\1019") << "A9";
        QTest::newRow("octal stops at 8") << QByteArray("\\18") << ch(1) + "8";
        QTest::newRow("octal zero") << QByteArray("\\0x") << ch(0) + "x";
        // 7*64 + 7*8 + 7 = 511, so the value is kept whole and not cut to a byte.
        QTest::newRow("octal 777 = 511") << QByteArray("\\777") << ch(0x1FF);
        QTest::newRow("x41") << QByteArray("\\x41") << "A";
        QTest::newRow("x takes two digits") << QByteArray("\\x414") << "A4";
        QTest::newRow("x mixed case") << QByteArray("\\xfF") << ch(0xFF);
        QTest::newRow("u euro") << QByteArray("\\u20aC") << ch(0x20AC);
        QTest::newRow("u takes four digits") << QByteArray("\\u00e90") << QStringLiteral("\u00e90");
        QTest::newRow("U outside the BMP") << QByteArray("\\U0001F600!") << ch(0x1F600) + "!";
        QTest::newRow("U highest") << QByteArray("\\U0010FFFF") << ch(0x10FFFF);
        // Each escape is judged by itself: two halves of a pair give two replacement characters,
        // not one U+1F600.
        QTest::newRow("u surrogate") << QByteArray("\\ud83d\\ude00") << ch(0xFFFD) + ch(0xFFFD);
        QTest::newRow("U surrogate") << QByteArray("\\U0000DC00") << ch(0xFFFD);
        QTest::newRow("N name") << QByteArray("\\N{LATIN SMALL LETTER A}") << "a";
        QTest::newRow("N lower case") << QByteArray("\\N{latin small letter a}") << "a";
        // This name is an alias of U+01A2, whose formal name says OI, so a lookup of formal names
        // alone would miss it.
        QTest::newRow("N correction alias")
            << QByteArray("\\N{LATIN CAPITAL LETTER GHA}") << ch(0x1A2);
        // Control characters have no formal Unicode name; they are found by alias only.
        QTest::newRow("N control alias") << QByteArray("\\N{Line Feed}\\N{NULL}") << "\n" + ch(0);
        QTest::newRow("N abbreviation") << QByteArray("\\N{nbsp}") << ch(0xA0);
        // Hangul names are built from the syllable's parts: GAG has the first final consonant, so
        // it is AC00 + 1.
        QTest::newRow("N Hangul syllable") << QByteArray("\\N{HANGUL SYLLABLE GAG}") << ch(0xAC01);
        QTest::newRow("N CJK ideograph")
            << QByteArray("\\N{cjk unified ideograph-4e00}") << ch(0x4E00);
        QTest::newRow("N outside the BMP") << QByteArray("\\N{GRINNING FACE}") << ch(0x1F600);
        QTest::newRow("N in text") << QByteArray("x\\N{SNOWMAN}y") << "x" + ch(0x2603) + "y";
        QTest::newRow("unknown q") << QByteArray("\\q") << "\\q";
        QTest::newRow("unknown 8") << QByteArray("\\8") << "\\8";
        // The letter's case counts: x starts an escape, X does not.
        QTest::newRow("unknown X") << QByteArray("\\X41") << "\\X41";
        QTest::newRow("unknown high byte") << QByteArray("\\\xe9") << QStringLiteral("\\\u00e9");
        QTest::newRow("run of unknown escapes") << QByteArray("\\q\\q\\q") << "\\q\\q\\q";
    }
    void decodesTextView()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(decode(bytes), text);
        QCOMPARE(formatChunk(chunk(bytes), VIEWMODE_ASCII), text);
    }

    void readsEveryByteButBackslashAsLatin1()
    {
        QByteArray bytes;
        // Repeated to 64 * 255 = 16320 bytes, so long plain input is covered. Backslash is left
        // out because it alone starts an escape.
        for (int round = 0; round < 64; ++round)
            for (int b = 0; b < 256; ++b)
                if (b != '\\')
                    bytes.append(char(b));
        QCOMPARE(decode(bytes), QString::fromLatin1(bytes.constData(), bytes.size()));
    }

    // A malformed escape shows its own bytes and the rest of the chunk is decoded as
    // usual; the chunk used to be dropped whole.
    void showsMalformedEscapeAsItsBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        // Adds a row whose expected text is its own input. The row name is cut to 60 bytes, which
        // keeps the long rows readable in the test log.
        const auto same = [](const QByteArray &b) {
            QTest::newRow(b.left(60).constData()) << b << QString::fromLatin1(b);
        };
        same("abc\\");
        same("\\");
        same("\\x4");
        same("\\x4G");
        same("\\x");
        same("\\u123 ");
        same("\\U0010FFF");
        // One past 10FFFF, the highest code point, which a row of decodesTextView_data() accepts.
        same("\\U00110000");
        same("\\N");
        same("\\NSNOWMAN");
        same("\\N{}");
        same("\\N{LATIN SMALL LETTER A");
        same("\\N{NO SUCH CHARACTER}");
        same("\\N{LATIN CAPITAL LETTER A WITH MACRON AND GRAVE}"); // a named sequence
        same("\\N{ SNOWMAN}");
        // The digits are valid hex, but U+0041 is no ideograph, so the number must be checked
        // against the ideograph ranges.
        same("\\N{CJK UNIFIED IDEOGRAPH-0041}");
        // Same value as 4E00, yet refused for its leading zero.
        same("\\N{CJK UNIFIED IDEOGRAPH-04E00}");
        same("\\N{" + QByteArray(200, 'A') + "}");
        // 3 bytes of opener, 7 of name, the NUL and the brace make 12; without the count the row
        // would end at the NUL.
        QTest::newRow("N name with NUL")
            << QByteArray("\\N{SNOWMAN\0}", 12) << QString::fromLatin1("\\N{SNOWMAN\0}", 12);
        QTest::newRow("N name with high byte")
            << QByteArray("\\N{SNOWM\xc1N}") << QStringLiteral("\\N{SNOWM\u00c1N}");
        QTest::newRow("good text around the fault")
            << QByteArray("good \\x41 text \\x4 and \\x42") << "good A text \\x4 and B";
        QTest::newRow("escape right after the fault") << QByteArray("\\x4\\t|") << "\\x4\t|";
        // Only the opener falls back to text; what follows is read again, so the \t inside the
        // braces still becomes a tab.
        QTest::newRow("escapes inside an unknown name")
            << QByteArray("\\N{x\\ty}") << "\\N{x\ty}";
        // \U lacks its eight hex digits and stays, while \n is a good escape and turns into a line
        // feed.
        QTest::newRow("a Windows path") << QByteArray("C:\\Users\\name") << "C:\\Users\name";
        // 15000 bytes without a closing brace. Searching to the end from each opener would make
        // the work grow with the square of their number.
        QTest::newRow("many unclosed names")
            << QByteArray("\\N{").repeated(5000) << QString::fromLatin1(QByteArray("\\N{").repeated(5000));
    }
    void showsMalformedEscapeAsItsBytes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(decode(bytes), text);
        QCOMPARE(formatChunk(chunk(bytes), VIEWMODE_ASCII), text);
    }

    // Nothing is carried from one call to the next: "AB\x4" then "1CD" never joins into "ABACD".
    void escapeSplitBetweenChunksShowsBothHalvesAsText_data()
    {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<QString>("secondText");
        QTest::newRow("after backslash") << QByteArray("AB\\") << QByteArray("x41CD") << "x41CD";
        QTest::newRow("inside digits") << QByteArray("AB\\x4") << QByteArray("1CD") << "1CD";
        QTest::newRow("inside name") << QByteArray("\\N{SNOW") << QByteArray("MAN}") << "MAN}";
    }
    void escapeSplitBetweenChunksShowsBothHalvesAsText()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        QFETCH(QString, secondText);
        QCOMPARE(decode(first), QString::fromLatin1(first));
        QCOMPARE(decode(second), secondText);
    }

    // The View menu's action texts and the settings file's ReceiveView both go through it.
    void readsViewModeFromText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("mode");   // -1: no mode
        QTest::newRow("Ascii") << "Ascii" << int(VIEWMODE_ASCII);
        QTest::newRow("hex(lowercase)") << "hex(lowercase)" << int(VIEWMODE_HEX_LOWERCASE);
        QTest::newRow("HEX(UPPERCASE)") << "HEX(UPPERCASE)" << int(VIEWMODE_HEX_UPPERCASE);
        // The order of the checks decides, not the position in the text: Ascii is matched first
        // though it stands last.
        QTest::newRow("Ascii wins over UPPERCASE") << "UPPERCASE Ascii" << int(VIEWMODE_ASCII);
        QTest::newRow("lowercase wins over UPPERCASE") << "UPPERCASE lowercase" << int(VIEWMODE_HEX_LOWERCASE);
        QTest::newRow("inside a longer word") << "xAsciiy" << int(VIEWMODE_ASCII);
        QTest::newRow("Terminal") << "Terminal" << int(VIEWMODE_TERMINAL);
        QTest::newRow("the described words come first") << "Terminal HEX(UPPERCASE)"
                                                         << int(VIEWMODE_HEX_UPPERCASE);
        QTest::newRow("case counts") << "ascii LOWERCASE uppercase" << -1;
        QTest::newRow("Hex Dump") << "Hex Dump" << int(VIEWMODE_HEX_DUMP);
        QTest::newRow("the described texts first") << "Ascii Hex Dump" << int(VIEWMODE_ASCII);
        QTest::newRow("and UPPERCASE too") << "Hex Dump UPPERCASE" << int(VIEWMODE_HEX_UPPERCASE);
        QTest::newRow("empty") << "" << -1;
    }
    void readsViewModeFromText()
    {
        QFETCH(QString, text);
        QFETCH(int, mode);
        const std::optional<ViewMode> read = viewModeFromText(text);
        // An empty optional is turned into -1 to fit the int column.
        QCOMPARE(read ? int(*read) : -1, mode);
    }
};

NEROLITH_CORE_TEST_MAIN(TestChunkFormat)
#include "tst_chunkformat.moc"
