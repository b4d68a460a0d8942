// Received bytes made into text: UTF-8 over pieces, bytes that are no UTF-8, escape
// sequences left out and their colours, and the text view's escapes among them.

#include <cmath>

#include "formats/ansicolors.h"
#include "formats/chunkformat.h"
#include "formats/textdecoder.h"
#include "testhome.h"

namespace {

using Pieces = QList<QByteArray>;

// The colour of text that no code has coloured, and the one a reset goes back to.
constexpr std::uint32_t BLACK = ansi::DEFAULT_FOREGROUND;

// A code point above U+FFFF becomes two QChars, a surrogate pair, which counts as two in run
// starts and text sizes.
QString ch(char32_t c) { return QString::fromUcs4(&c, 1); }

// Runs written as "start:AARRGGBB" joined by spaces, so a row reads at a glance.
QString runsText(const QVector<ColorRun> &runs)
{
    QStringList parts;
    // The width of 8 with zero fill keeps the leading zeros, so two colours cannot print alike by
    // losing digits.
    for (const ColorRun &r : runs)
        parts << QStringLiteral("%1:%2").arg(r.start).arg(r.color, 8, 16, QLatin1Char('0'));
    return parts.join(QLatin1Char(' '));
}

QString run(int start, std::uint32_t color) { return runsText({{start, color}}); }

// The pieces decoded one after the other, their texts joined and their runs placed in the
// whole; a run of the colour before it is none.
TextDecoder::Text decodeAll(TextDecoder &decoder, const Pieces &pieces)
{
    TextDecoder::Text all;
    for (const QByteArray &piece : pieces) {
        const TextDecoder::Text part = decoder.decode(piece);
        // A piece that holds only codes or part of a character gives no text and need not have a
        // run, so the check is for pieces with text only.
        if (!part.text.isEmpty())
            // Every piece with text says its colour at its start.
            Q_ASSERT(!part.runs.isEmpty() && part.runs.first().start == 0);
        // Starts count from the piece's own beginning, so the length of the text so far is added,
        // which is why the text is appended only after this loop. For the pieces "\x1b[31ma" and
        // "b" both report red at 0; the second is dropped as a repeat and 0:red is left.
        for (const ColorRun &r : part.runs)
            if (all.runs.isEmpty() || all.runs.last().color != r.color)
                all.runs.append({r.start + all.text.size(), r.color});
        all.text += part.text;
    }
    return all;
}

// Sets the encoding and leaves the rest at its defaults: backslash escapes are read and ESC
// sequences stay in the text, as the tests that use it show.
TextDecoder::Options utf8Options()
{
    TextDecoder::Options o;
    o.encoding = TextEncoding::Utf8;
    return o;
}

// With colourCodes on, ESC sequences are taken out of the text and the colour codes among them
// become runs.
TextDecoder::Options colourOptions(TextEncoding encoding = TextEncoding::Utf8)
{
    TextDecoder::Options o;
    o.encoding = encoding;
    o.colourCodes = true;
    return o;
}

} // namespace

class TestTextDecoder : public QObject {
    Q_OBJECT

private slots:
    void decodesUtf8OverPieces_data()
    {
        QTest::addColumn<Pieces>("pieces");
        QTest::addColumn<QString>("text");
        QTest::newRow("degrees") << Pieces{"21.5\xc2\xb0" "C"} << QStringLiteral("21.5\u00b0C");
        QTest::newRow("micro split") << Pieces{"12 \xc2", "\xb5s"} << QStringLiteral("12 \u00b5s");
        QTest::newRow("euro over three pieces") << Pieces{"\xe2", "\x82", "\xac"} << ch(0x20AC);
        // U+1F600 is f0 9f 98 80, cut here after two bytes. The first piece may show only "ok "
        // and has to keep the two bytes for the next.
        QTest::newRow("emoji split in the middle")
            << Pieces{"ok \xf0\x9f", "\x98\x80!"} << "ok " + ch(0x1F600) + "!";
        QTest::newRow("emoji, last byte apart") << Pieces{"\xf0\x9f\x98", "\x80"} << ch(0x1F600);
        QTest::newRow("Cyrillic menu") << Pieces{"\xd0\x9c\xd0\xb5\xd0\xbd\xd1", "\x8e"}
                                       << QStringLiteral("\u041c\u0435\u043d\u044e");
        QTest::newRow("CJK") << Pieces{"\xe8\x8f\x9c\xe5", "\x8d\x95"} << QStringLiteral("\u83dc\u5355");
        // f4 8f bf bf is U+10FFFF, the last valid code point; the row with f4 90 is one past it.
        QTest::newRow("highest") << Pieces{"\xf4\x8f\xbf\xbf"} << ch(0x10FFFF);
        // Not UTF-8: each byte is the Latin-1 character it is in the text view today.
        QTest::newRow("Latin-1 e acute") << Pieces{"caf\xe9!"} << QStringLiteral("caf\u00e9!");
        // A continuation byte with no character open can't become valid later, so it is shown at
        // once and not held.
        QTest::newRow("lone continuation") << Pieces{"\x80"} << ch(0x80);
        QTest::newRow("FF FE") << Pieces{"\xff\xfe"} << QStringLiteral("\u00ff\u00fe");
        // c0 80 would be NUL written in two bytes. UTF-8 allows only the shortest form, so both
        // bytes come out as Latin-1 characters.
        QTest::newRow("overlong NUL") << Pieces{"\xc0\x80"} << ch(0xC0) + ch(0x80);
        QTest::newRow("overlong slash") << Pieces{"\xe0\x80\xaf"} << ch(0xE0) + ch(0x80) + ch(0xAF);
        // ed a0 80 would be U+D800, half of a surrogate pair, which UTF-8 does not allow.
        QTest::newRow("surrogate") << Pieces{"\xed\xa0\x80"} << ch(0xED) + ch(0xA0) + ch(0x80);
        QTest::newRow("above 10FFFF") << Pieces{"\xf4\x90\x80\x80"}
                                      << ch(0xF4) + ch(0x90) + ch(0x80) + ch(0x80);
        // e2 82 wants a third byte of 80 to bf. The A is none, so the two bytes kept come out
        // singly and the A is read as itself, not swallowed.
        QTest::newRow("broken after two bytes") << Pieces{"\xe2\x82" "A"} << ch(0xE2) + ch(0x82) + "A";
        QTest::newRow("broken in the next piece") << Pieces{"\xe2\x82", "A"} << ch(0xE2) + ch(0x82) + "A";
        // c3 can't continue e2 but can start a character itself, so e2 is shown alone and c3 a9
        // still becomes U+00E9.
        QTest::newRow("a new character breaks one") << Pieces{"\xe2", "\xc3\xa9"} << ch(0xE2) + ch(0xE9);
        QTest::newRow("NUL is a character") << Pieces{QByteArray("a\0b", 3)} << "a" + ch(0) + "b";
    }
    void decodesUtf8OverPieces()
    {
        QFETCH(Pieces, pieces);
        QFETCH(QString, text);
        TextDecoder decoder(utf8Options());
        const TextDecoder::Text all = decodeAll(decoder, pieces);
        QCOMPARE(all.text, text);
        // Each row ends with its characters complete or broken, so no byte may still be waiting.
        QCOMPARE(decoder.held(), 0);
        // No colour codes: one colour throughout.
        QCOMPARE(runsText(all.runs), run(0, BLACK));
    }

    void keepsCutOffCharacterUntilFlushed()
    {
        TextDecoder decoder(utf8Options());
        QCOMPARE(decoder.decode(QByteArray("T=\xe2\x82")).text, QStringLiteral("T="));
        // held() counts the bytes of the unfinished character, here e2 and 82, which the text
        // returned so far leaves out.
        QCOMPARE(decoder.held(), 2);
        // No more is coming: the kept bytes show as they are.
        const TextDecoder::Text rest = decoder.flush();
        QCOMPARE(rest.text, ch(0xE2) + ch(0x82));
        QCOMPARE(runsText(rest.runs), run(0, BLACK));
        QCOMPARE(decoder.held(), 0);
        // The first flush emptied the decoder, so a second one must not show the same bytes again.
        QVERIFY(decoder.flush().text.isEmpty());
    }

    void readsEscapesBesideUtf8_data()
    {
        QTest::addColumn<Pieces>("pieces");
        QTest::addColumn<QString>("text");
        QTest::newRow("x41") << Pieces{"\\x41"} << "A";
        QTest::newRow("tab after degrees") << Pieces{"\xc2\xb0\\t|"} << QStringLiteral("\u00b0\t|");
        // The escapes are read as characters after UTF-8 decoding, so C3 and A9 stay two
        // characters and are not joined into U+00E9.
        QTest::newRow("hex escapes give characters, not bytes")
            << Pieces{"\\xC3\\xA9"} << QStringLiteral("\u00c3\u00a9");
        QTest::newRow("N name") << Pieces{"\\N{SNOWMAN}"} << ch(0x2603);
        QTest::newRow("backslash before a UTF-8 letter") << Pieces{"\\\xc3\xa9"} << QStringLiteral("\\\u00e9");
        // The backslash ends the character begun by e2, which is shown first, and the escape is
        // then read as usual.
        QTest::newRow("backslash breaks a character") << Pieces{"\xe2\\n"} << ch(0xE2) + "\n";
        // Unlike a UTF-8 character, an escape is not carried over to the next piece: the backslash
        // is shown as it is, and "x41" follows as plain text.
        QTest::newRow("escape cut off by the piece's end") << Pieces{"a\\", "x41"} << "a\\x41";
        QTest::newRow("malformed") << Pieces{"\\x4G"} << "\\x4G";
    }
    void readsEscapesBesideUtf8()
    {
        QFETCH(Pieces, pieces);
        QFETCH(QString, text);
        TextDecoder decoder(utf8Options());
        QCOMPARE(decodeAll(decoder, pieces).text, text);
    }

    // The described text view, byte for byte, when nothing is chosen.
    void latin1WithEscapesIsTheTextView_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("every byte") << [] {
            QByteArray all;
            for (int b = 0; b < 256; ++b)
                all.append(char(b));
            return all;
        }();
        QTest::newRow("escapes") << QByteArray("a\\tb\\x41\\N{SNOWMAN}\\q\\");
        QTest::newRow("UTF-8 stays Latin-1") << QByteArray("\xc2\xb0" "C \xe2\x82\xac");
        QTest::newRow("colour codes stay") << QByteArray("\x1b[31mred\x1b[0m");
    }
    void latin1WithEscapesIsTheTextView()
    {
        QFETCH(QByteArray, bytes);
        // Default options: Latin-1 with backslash escapes and no colour codes.
        TextDecoder decoder;
        const TextDecoder::Text text = decoder.decode(bytes);
        // The expected text comes from decodeTextView itself, so the two have to be changed
        // together.
        QCOMPARE(text.text, decodeTextView(bytes.constData(), size_t(bytes.size())));
        QCOMPARE(runsText(text.runs), run(0, BLACK));
    }

    void colours_data()
    {
        QTest::addColumn<Pieces>("pieces");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("runs");
        const std::uint32_t red = ansi::color256(1), green = ansi::color256(2);
        QTest::newRow("red then reset") << Pieces{"\x1b[31mred\x1b[0m plain"} << "red plain"
                                        << run(0, red) + " " + run(3, BLACK);
        // The code is cut within its number: the 3 has to be kept so that "1m" completes 31 and
        // not 1, which would be bold.
        QTest::newRow("SGR split in its digits") << Pieces{"a\x1b[3", "1mb"} << "ab"
                                                  << run(0, BLACK) + " " + run(1, red);
        QTest::newRow("SGR split after ESC") << Pieces{"a\x1b", "[32mb"} << "ab"
                                              << run(0, BLACK) + " " + run(1, green);
        QTest::newRow("split over four pieces") << Pieces{"\x1b", "[", "32", "mb"} << "b" << run(0, green);
        // The colour outlives the piece: "b" comes with red at its start, and the joined runs show
        // a single one.
        QTest::newRow("colour goes on into the next piece") << Pieces{"\x1b[31ma", "b"} << "ab" << run(0, red);
        QTest::newRow("bright") << Pieces{"\x1b[92mX"} << "X" << run(0, ansi::color256(10));
        // Bold moves the eight basic colours up by 8, so red 1 becomes 9.
        QTest::newRow("bold is bright") << Pieces{"\x1b[1;31mX"} << "X" << run(0, ansi::color256(9));
        // 22 ends bold but not the colour, so Y goes back to plain red 1.
        QTest::newRow("bold off") << Pieces{"\x1b[1;31mX\x1b[22mY"} << "XY"
                                  << run(0, ansi::color256(9)) + " " + run(1, red);
        QTest::newRow("bold default stays default") << Pieces{"\x1b[1mX"} << "X" << run(0, BLACK);
        // From 16 on the index is a place in a 6x6x6 cube: 208 - 16 = 192 = 5*36 + 2*6 + 0, so
        // levels 5, 2 and 0, which are ff, 87 and 00.
        QTest::newRow("256 colours") << Pieces{"\x1b[38;5;208mX"} << "X" << run(0, 0xffff8700);
        QTest::newRow("256 colours, colon form") << Pieces{"\x1b[38:5:208mX"} << "X" << run(0, 0xffff8700);
        QTest::newRow("256: an index below 16") << Pieces{"\x1b[38;5;4mX"} << "X" << run(0, ansi::color256(4));
        // The grey ramp starts at 232 with 8 and rises by 10: 244 is step 12, so 8 + 120 = 128, or
        // 80 in hex.
        QTest::newRow("256: grey ramp") << Pieces{"\x1b[38;5;244mX"} << "X" << run(0, 0xff808080);
        QTest::newRow("24-bit") << Pieces{"\x1b[38;2;10;20;30mX"} << "X" << run(0, 0xff0a141e);
        // The colon form may have a colour space field between the 2 and the red value. It is
        // empty here and must not be read as red.
        QTest::newRow("24-bit, colon with colour space")
            << Pieces{"\x1b[38:2::10:20:30mX"} << "X" << run(0, 0xff0a141e);
        QTest::newRow("24-bit, colon without") << Pieces{"\x1b[38:2:10:20:30mX"} << "X" << run(0, 0xff0a141e);
        // The pieces end in 1 and begin with 28, which together are 128, or 80 in hex.
        QTest::newRow("24-bit split") << Pieces{"\x1b[38;2;255;1", "28;0mX"} << "X" << run(0, 0xffff8000);
        QTest::newRow("24-bit out of range is ignored") << Pieces{"\x1b[38;2;300;0;0mX"} << "X" << run(0, BLACK);
        // 48 takes its arguments along: its 5 and 20 are not codes of their own.
        QTest::newRow("background leaves the text's colour")
            << Pieces{"\x1b[41;48;5;20mX"} << "X" << run(0, BLACK);
        // The background's 2;1;2;3 has to be skipped whole for the 38 after it to be found. Bold
        // changes only the basic colours, so 21 stays 21.
        QTest::newRow("everything in one code")
            << Pieces{"\x1b[0;1;4;48;2;1;2;3;38;5;21mX"} << "X" << run(0, ansi::color256(21));
        QTest::newRow("codes after a 24-bit colour count")
            << Pieces{"\x1b[38;2;1;2;3;31mX"} << "X" << run(0, red);
        QTest::newRow("empty SGR resets") << Pieces{"\x1b[31ma\x1b[mb"} << "ab"
                                          << run(0, red) + " " + run(1, BLACK);
        QTest::newRow("39 is the default") << Pieces{"\x1b[31ma\x1b[39mb"} << "ab"
                                           << run(0, red) + " " + run(1, BLACK);
        // The red in between covers no text and so leaves no run.
        QTest::newRow("colour without text between") << Pieces{"a\x1b[31m\x1b[32mb"} << "ab"
                                                      << run(0, BLACK) + " " + run(1, green);
        QTest::newRow("colour and back without text") << Pieces{"a\x1b[31m\x1b[0mb"} << "ab" << run(0, BLACK);
        QTest::newRow("private SGR-like code is no colour")
            << Pieces{"\x1b[>4;2m\x1b[?31mX"} << "X" << run(0, BLACK);
        // The space before the m is an intermediate byte, which makes this another sequence than
        // the colour code.
        QTest::newRow("an intermediate makes it no SGR") << Pieces{"\x1b[31 mX"} << "X" << run(0, BLACK);
        // A control character inside a sequence acts at once and the sequence goes on: the line
        // feed comes out in the old colour, and 3 and 1 still make 31.
        QTest::newRow("a line feed inside a code is carried out")
            << Pieces{"\x1b[3\n1mX"} << "\nX" << run(0, BLACK) + " " + run(1, red);
        // CAN drops the sequence begun, so the m after it is text and no colour is set.
        QTest::newRow("CAN ends a code") << Pieces{"\x1b[31\x18mX"} << "mX" << run(0, BLACK);
        // No text follows the last reset, so it leaves no run.
        QTest::newRow("UTF-8 in colour, split") << Pieces{"\x1b[32m\xc2", "\xb0" "C\x1b[0m"}
                                                << QStringLiteral("\u00b0C") << run(0, green);
        // The ESC breaks the open character, and e2 has to come out before the code is applied, so
        // it keeps the old colour while 82 gets the new one.
        QTest::newRow("a code breaks a character") << Pieces{"\xe2\x1b[31m\x82"} << ch(0xE2) + ch(0x82)
                                                   << run(0, BLACK) + " " + run(1, red);
        // "W (1234) wifi: weak" is 19 characters. The reset comes before the CR LF, so those two
        // are in the default colour and green starts at 21.
        QTest::newRow("ESP-IDF line")
            << Pieces{"\x1b[0;33mW (1234) wifi: weak\x1b[0m\r\n\x1b[0;32mI (12"}
            << "W (1234) wifi: weak\r\nI (12"
            << run(0, ansi::color256(3)) + " " + run(19, BLACK) + " " + run(21, green);
    }
    void colours()
    {
        QFETCH(Pieces, pieces);
        QFETCH(QString, text);
        QFETCH(QString, runs);
        TextDecoder decoder(colourOptions());
        const TextDecoder::Text all = decodeAll(decoder, pieces);
        QCOMPARE(all.text, text);
        QCOMPARE(runsText(all.runs), runs);
    }

    // Whatever else a terminal reads is left out of the text, also when split.
    void leavesOtherSequencesOut_data()
    {
        QTest::addColumn<Pieces>("pieces");
        QTest::addColumn<QString>("text");
        QTest::newRow("clear and home") << Pieces{"\x1b[2J\x1b[Ha"} << "a";
        QTest::newRow("cursor position") << Pieces{"a\x1b[10;20Hb"} << "ab";
        QTest::newRow("erase line after CR") << Pieces{"abc\r\x1b[Kxy"} << "abc\rxy";
        QTest::newRow("cursor left") << Pieces{"abc\x1b[3D"} << "abc";
        QTest::newRow("hide cursor") << Pieces{"\x1b[?25la\x1b[?25h"} << "a";
        QTest::newRow("alternate screen") << Pieces{"\x1b[?1049hvi\x1b[?1049l"} << "vi";
        QTest::newRow("scroll region") << Pieces{"\x1b[1;24rx"} << "x";
        QTest::newRow("title with BEL") << Pieces{"\x1b]0;board: ~\x07$ "} << "$ ";
        QTest::newRow("title with ST") << Pieces{"\x1b]2;t\x1b\\$ "} << "$ ";
        // The title goes on into the next piece, and "tle" must not be shown as text there.
        QTest::newRow("title split") << Pieces{"a\x1b]0;ti", "tle\x07" "b"} << "ab";
        // The string's end is two characters, ESC and a backslash. The ESC has to be remembered
        // over the cut, or the backslash would appear in the text.
        QTest::newRow("ST split") << Pieces{"\x1b]0;t\x1b", "\\b"} << "b";
        QTest::newRow("title with UTF-8") << Pieces{"\x1b]0;\xc2\xb0\x07x"} << "x";
        QTest::newRow("hyperlink") << Pieces{"\x1b]8;;http://x/\x1b\\link\x1b]8;;\x1b\\"} << "link";
        QTest::newRow("DCS") << Pieces{"\x1bPq#0;2;0;0;0\x1b\\x"} << "x";
        QTest::newRow("APC") << Pieces{"\x1b_hidden\x1b\\x"} << "x";
        // An ESC in a string that is not followed by a backslash ends the string and begins a new
        // sequence, here a colour code.
        QTest::newRow("string ended by a new escape") << Pieces{"\x1b]0;t\x1b[31mx"} << "x";
        // ESC with a parenthesis takes one more character, so the B and the 0 are not text.
        QTest::newRow("charset") << Pieces{"\x1b(Bx\x1b)0y"} << "xy";
        QTest::newRow("save and restore cursor") << Pieces{"\x1b" "7x\x1b" "8"} << "x";
        QTest::newRow("keypad modes") << Pieces{"\x1b=x\x1b>"} << "x";
        QTest::newRow("DEC screen test") << Pieces{"\x1b#8x"} << "x";
        QTest::newRow("ESC ESC") << Pieces{"\x1b\x1b[31mx"} << "x";
        // A high byte can't continue an escape, so the ESC is dropped and the bytes are read as
        // the character they form.
        QTest::newRow("ESC before a high byte") << Pieces{"\x1b\xc3\xa9"} << QStringLiteral("\u00e9");
        // Without logText these controls stay in the text; terminalLogText checks that they go
        // when it is on.
        QTest::newRow("bell and backspace stay") << Pieces{"a\x07\x08" "b"} << "a\a\bb";
        QTest::newRow("unfinished at the end") << Pieces{"a\x1b[1;3"} << "a";
    }
    void leavesOtherSequencesOut()
    {
        QFETCH(Pieces, pieces);
        QFETCH(QString, text);
        TextDecoder decoder(colourOptions());
        QCOMPARE(decodeAll(decoder, pieces).text, text);
    }

    void givesUpOnStringWithoutEnd()
    {
        TextDecoder decoder(colourOptions());
        // A string without an end may swallow STRING_LIMIT bytes. After that the decoder goes back
        // to text, so the 100 bytes beyond the limit are shown and later pieces are read normally.
        const QByteArray stray = "\x1b]" + QByteArray(AnsiReader::STRING_LIMIT + 100, 'a');
        QCOMPARE(decoder.decode(stray).text, QString(100, QLatin1Char('a')));
        QCOMPARE(decoder.decode("after").text, QStringLiteral("after"));
    }

    void withoutColourCodesEscIsText()
    {
        TextDecoder decoder(utf8Options());
        QCOMPARE(decoder.decode("\x1b[31mX").text, QStringLiteral("\x1b[31mX"));
    }

    // What a capture of the Terminal view writes: the text without sequences or the
    // controls a terminal carries out, each line break a line feed, backslashes as they
    // came.
    void terminalLogText()
    {
        TextDecoder::Options o = colourOptions();
        // With escapes off, the backslash sequence typed in the input stays four characters and
        // does not become "A".
        o.escapes = false;
        o.logText = true;
        TextDecoder decoder(o);
        const TextDecoder::Text t =
            decoder.decode("\x1b[1;32muser@board\x1b[0m:~$ ls\x07\x08 \\x41\r\n\t\x1b[31m\x07x\r");
        QCOMPARE(t.text, QStringLiteral("user@board:~$ ls \\x41\n\tx\n"));
        // "user@board" is 10 characters, bold green, so colour 10. The bell and backspace are left
        // out and CR LF counts as one, which puts the line feed at 21, the tab at 22 and the red x
        // at 23.
        QCOMPARE(runsText(t.runs), run(0, ansi::color256(10)) + " " + run(10, BLACK) + " " +
                                       run(23, ansi::color256(1)));
        // The line feed of the CR LF split off from its CR is no line of its own; a lone CR
        // and a lone LF are a break each.
        QCOMPARE(decoder.decode("\nprompt\r\rnext\n\n").text, QStringLiteral("prompt\n\nnext\n\n"));
        // Colour changes with no text give no run, so a piece of controls alone comes back empty.
        const TextDecoder::Text controlsOnly = decoder.decode("\x1b[32m\x07\x1b[0m");
        QVERIFY(controlsOnly.text.isEmpty());
        QVERIFY(controlsOnly.runs.isEmpty());
    }

    void resetForgetsStateAndColour()
    {
        TextDecoder decoder(colourOptions());
        decoder.decode("\x1b[31mred\xe2\x82");
        // Leaves two things open for reset to drop, the red colour and a half-read code. Without
        // the reset, "2mx" would complete 32 and give a green x.
        decoder.decode("\x1b[3");
        decoder.reset();
        const TextDecoder::Text t = decoder.decode("2mx");
        QCOMPARE(t.text, QStringLiteral("2mx"));
        QCOMPARE(runsText(t.runs), run(0, BLACK));
    }

    void paletteReadsOnWhite()
    {
        // Relative luminance as WCAG defines it; each named colour at least 3:1 on white.
        const auto luminance = [](std::uint32_t c) {
            // Turns an sRGB channel, scaled to 0..1, into linear light; luminance may only be
            // summed from linear values.
            const auto lin = [](double v) {
                return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
            };
            return 0.2126 * lin(((c >> 16) & 0xff) / 255.0) + 0.7152 * lin(((c >> 8) & 0xff) / 255.0) +
                   0.0722 * lin((c & 0xff) / 255.0);
        };
        for (int i = 0; i < 16; ++i) {
            // White has luminance 1, so the upper part of the ratio is 1 + 0.05. A ratio of 3
            // allows a luminance of up to 0.30; black gives 21.
            const double contrast = 1.05 / (luminance(ansi::color256(i)) + 0.05);
            QVERIFY2(contrast >= 3.0, qPrintable(QStringLiteral("colour %1: %2").arg(i).arg(contrast)));
        }
        // xterm's cube and ramp.
        QCOMPARE(ansi::color256(16), 0xff000000u);
        // 231 is 16 + 215, the cube's last entry, with all three channels at level 5.
        QCOMPARE(ansi::color256(231), 0xffffffffu);
        // 196 - 16 = 180 = 5*36, so red is at its top level and the others at 0.
        QCOMPARE(ansi::color256(196), 0xffff0000u);
        QCOMPARE(ansi::color256(232), 0xff080808u);
        // 255 is the ramp's last step, 23: 8 + 230 = 238, or ee, just short of white.
        QCOMPARE(ansi::color256(255), 0xffeeeeeeu);
    }
};

NEROLITH_CORE_TEST_MAIN(TestTextDecoder)
#include "tst_textdecoder.moc"
