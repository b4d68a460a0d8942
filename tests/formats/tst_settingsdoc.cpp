/*
 * Checks how settings become XML text and how such text is read back. buildSettingsXml makes a
 * document from a SettingsValues, parseSettingsXml makes values from a document, and kExampleFile
 * is the exact text that belongs to exampleValues. Tests of optional elements insert the new lines
 * into that text and expect the built document to equal it, which pins element order and
 * indentation too. asList makes the nine values of the example comparable in one step; the
 * optional ones are compared by field. Refusals, when reading and when writing, are expected as
 * std::runtime_error.
 */
#include <QtTest>

#include <stdexcept>

#include "formats/controllines.h"
#include "formats/localetext.h"
#include "formats/settingsdoc.h"
#include "testhome.h"

namespace {

// The example file's values: the defaults but for the port, the rate and the send text.
SettingsValues exampleValues()
{
    // The defaults leave the optional values empty, so none of their elements appears in the text
    // built from this.
    SettingsValues v = defaultSettingsValues();
    v.port = QStringLiteral("COM3");
    v.baudrate = QStringLiteral("115200");
    v.sendText = QStringLiteral("AA 55 01");
    return v;
}

// Spaces, line feeds and the order of elements all count, as the text is compared whole. Some of
// its lines also serve the tests as anchors for replace, so a change here has to be carried over
// to them.
const char kExampleFile[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<Nerolith>\n"
                            "  <GUISettings>\n"
                            "    <PortConfig>\n"
                            "      <port>COM3</port>\n"
                            "      <baudrate>115200</baudrate>\n"
                            "      <databits>8</databits>\n"
                            "      <parity>None</parity>\n"
                            "      <stopbits>1</stopbits>\n"
                            "      <rtscts>off</rtscts>\n"
                            "      <xonxoff>off</xonxoff>\n"
                            "    </PortConfig>\n"
                            "    <View>\n"
                            "      <ReceiveView>HEX(UPPERCASE)</ReceiveView>\n"
                            "    </View>\n"
                            "  </GUISettings>\n"
                            "  <Contents>\n"
                            "    <Send>\n"
                            "      <Value>AA 55 01</Value>\n"
                            "    </Send>\n"
                            "  </Contents>\n"
                            "</Nerolith>\n";

// Tests change expected lists by index: 0 is port, 1 baudrate, 4 stopbits and 5 rtscts, so a field
// put in between would shift them. Optional values such as sendLineEnding or plotMode are not in
// the list and have to be compared separately.
QStringList asList(const SettingsValues &v)
{
    return {v.port,   v.baudrate, v.databits,    v.parity,  v.stopbits,
            v.rtscts, v.xonxoff,  v.receiveView, v.sendText};
}

// A document with the example's tree, with `portConfig` as the body of PortConfig.
QString documentWithPortConfig(const QString &portConfig)
{
    // There is no View and no Contents here, so receiveView and sendText read as their defaults;
    // that is why the expected lists for these documents start from the defaults.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Nerolith><GUISettings>"
                          "<PortConfig>%1</PortConfig></GUISettings></Nerolith>\n")
        .arg(portConfig);
}

} // namespace

// Qt Test runs the private slots as tests. A slot with the name of another plus _data is not a
// test itself: it runs first and fills a table, and the other then runs once for each row. QFETCH
// takes a cell by its column's name and type, so both have to agree with addColumn.
class TestSettingsDoc : public QObject {
    Q_OBJECT

private slots:
    void writesExampleByteForByte();
    void writesEmptyValuesAsTagPairs();
    void writesLineEndingOnlyWhenChosen();
    void controlLinesComeAfterViewAndReadSafely();
    void writesCaptureElementsAfterTheOthers();
    void writesReopenOnlyWhenOn();
    void writesRecentAddressesOnlyWhenThereAreSome();
    void writesTextAndTerminalChoicesOnlyWhenSet();
    void writesPlotElementsOnlyWhenSet();
    void writesLineChoicesOnlyWhenSet();
    void valuesSurviveBuildAndParse_data();
    void valuesSurviveBuildAndParse();
    void readsDefaultsForMissingElements_data();
    void readsDefaultsForMissingElements();
    void ignoresRootNameAndDeclaredEncoding_data();
    void ignoresRootNameAndDeclaredEncoding();
    void refusesDangerousOrBrokenDocuments_data();
    void refusesDangerousOrBrokenDocuments();
    void refusesCharactersXmlCannotHold_data();
    void refusesCharactersXmlCannotHold();
    void valueKeepsItsLeadingFeffInAFile_data();
    void valueKeepsItsLeadingFeffInAFile();
};

void TestSettingsDoc::writesExampleByteForByte()
{
    const QString text = buildSettingsXml(QStringLiteral("Nerolith"), exampleValues());
    // Compared as bytes, so a changed indent, a missing last line feed or a CR would fail as well.
    QCOMPARE(text.toUtf8(), QByteArray(kExampleFile));
}

void TestSettingsDoc::writesEmptyValuesAsTagPairs()
{
    const QString text = buildSettingsXml(QStringLiteral("Nerolith"), defaultSettingsValues());
    // The port and the send text are empty by default, and their elements are written all the
    // same. This matters when reading: an empty element gives an empty value, a missing one gives
    // the default.
    QVERIFY(text.contains(QStringLiteral("\n      <port></port>\n")));
    QVERIFY(text.contains(QStringLiteral("\n      <Value></Value>\n")));
    QVERIFY(text.contains(QStringLiteral("\n      <baudrate>38400</baudrate>\n")));
    // The short form of an empty element may not turn up anywhere in the document.
    QVERIFY(!text.contains(QStringLiteral("/>")));
}

// The line ending came after the first file form: a file without it reads as before, and
// while none is chosen the file stays as it was.
void TestSettingsDoc::writesLineEndingOnlyWhenChosen()
{
    // A missing optional element reads as an empty string, which means that no choice was made.
    QCOMPARE(parseSettingsXml(QString::fromUtf8(kExampleFile)).sendLineEnding, QString());

    SettingsValues v = exampleValues();
    v.sendLineEnding = QStringLiteral("CR LF");
    const QString text = buildSettingsXml(QStringLiteral("Nerolith"), v);
    QString expected = QString::fromUtf8(kExampleFile);
    // replace changes every match, so an anchor must occur once in the example. If it did not
    // occur at all, expected would stay the plain example and the comparison would fail rather
    // than pass unnoticed.
    expected.replace(QStringLiteral("<Value>AA 55 01</Value>\n"),
                     QStringLiteral("<Value>AA 55 01</Value>\n      <LineEnding>CR LF</LineEnding>\n"));
    QCOMPARE(text, expected);
    const SettingsValues back = parseSettingsXml(text);
    QCOMPARE(back.sendLineEnding, QStringLiteral("CR LF"));
    // The added element must not disturb the reading of the other nine values.
    QCOMPARE(asList(back), asList(v));
}

// The control lines' choices came later still: in a group of their own after View, and a
// word this program does not know opens as the system does.
void TestSettingsDoc::controlLinesComeAfterViewAndReadSafely()
{
    const SettingsValues none = parseSettingsXml(QString::fromUtf8(kExampleFile));
    // The parsed values are plain text; these two functions give them a meaning. An empty text
    // becomes Leave for a line and, for a length, the default passed as third argument.
    QCOMPARE(lineAtOpenFromName(none.dtrAtOpen), LineAtOpen::Leave);
    QCOMPARE(lengthFromText(none.pulseMs, pulseLengthsMs(), DEFAULT_PULSE_MS), DEFAULT_PULSE_MS);

    SettingsValues v = exampleValues();
    // rtsAtOpen and pulseMs stay empty, so the group holds just the two elements set here, and
    // rtsAtOpen reads back as Leave.
    v.dtrAtOpen = lineAtOpenName(LineAtOpen::Clear);
    v.breakMs = QStringLiteral("1000");
    const QString text = buildSettingsXml(QStringLiteral("Nerolith"), v);
    QString expected = QString::fromUtf8(kExampleFile);
    expected.replace(QStringLiteral("    </View>\n"),
                     QStringLiteral("    </View>\n    <ControlLines>\n      <DTRAtOpen>clear</DTRAtOpen>\n"
                                    "      <BreakMs>1000</BreakMs>\n    </ControlLines>\n"));
    QCOMPARE(text, expected);
    const SettingsValues back = parseSettingsXml(text);
    QCOMPARE(lineAtOpenFromName(back.dtrAtOpen), LineAtOpen::Clear);
    QCOMPARE(lineAtOpenFromName(back.rtsAtOpen), LineAtOpen::Leave);
    QCOMPARE(lengthFromText(back.breakMs, breakLengthsMs(), DEFAULT_BREAK_MS), 1000);

    // Words are matched as they stand: neither the upper case of SET nor the space before clear is
    // forgiven.
    for (const char *word : {"SET", "on", " clear", "leave"})
        QCOMPARE(lineAtOpenFromName(QString::fromLatin1(word)), LineAtOpen::Leave);
    // Only the lengths offered: a hand-edited one does not reach the port.
    for (const char *length : {"75", "0", "-100", "100ms", ""})
        QCOMPARE(lengthFromText(QString::fromLatin1(length), pulseLengthsMs(), 100), 100);
}

// The capture's elements came after the first file form too: a file without them reads
// as before, and they follow every other element when set.
void TestSettingsDoc::writesCaptureElementsAfterTheOthers()
{
    const SettingsValues plain = parseSettingsXml(QString::fromUtf8(kExampleFile));
    // The four joined together are empty only if each of them is, so one comparison is enough.
    QCOMPARE(plain.captureFolder + plain.captureForm + plain.captureEveryPort +
                 plain.captureEveryPortFolder,
             QString());

    SettingsValues v = exampleValues();
    // The ampersand has to stand as an entity in the file and come back as a single character.
    v.captureFolder = QStringLiteral("/home/u/logs & more");
    v.captureForm = QStringLiteral("raw");
    v.captureEveryPort = QStringLiteral("on");
    v.captureEveryPortFolder = QStringLiteral("/var/log/nerolith");
    const QString text = buildSettingsXml(QStringLiteral("Nerolith"), v);
    QString expected = QString::fromUtf8(kExampleFile);
    // Capture is a child of the root, beside GUISettings and Contents, so it is inserted behind
    // the closing tag of Contents and its indent begins at two spaces.
    expected.replace(QStringLiteral("</Contents>\n"),
                     QStringLiteral("</Contents>\n"
                                    "  <Capture>\n"
                                    "    <Last>\n"
                                    "      <Folder>/home/u/logs &amp; more</Folder>\n"
                                    "      <Form>raw</Form>\n"
                                    "    </Last>\n"
                                    "    <EveryPort>\n"
                                    "      <Enabled>on</Enabled>\n"
                                    "      <Folder>/var/log/nerolith</Folder>\n"
                                    "    </EveryPort>\n"
                                    "  </Capture>\n"));
    QCOMPARE(text, expected);
    const SettingsValues back = parseSettingsXml(text);
    // All four values differ, so one read from another's element would show. Folder occurs twice,
    // under Last and under EveryPort, and only the parent tells them apart.
    QCOMPARE(QStringList({back.captureFolder, back.captureForm, back.captureEveryPort,
                          back.captureEveryPortFolder}),
             QStringList({v.captureFolder, v.captureForm, v.captureEveryPort,
                          v.captureEveryPortFolder}));
}

// Reopening came later too: it goes into PortConfig after the described elements, and
// only when it is on.
void TestSettingsDoc::writesReopenOnlyWhenOn()
{
    QCOMPARE(parseSettingsXml(QString::fromUtf8(kExampleFile)).reopen, QString());
    SettingsValues v = exampleValues();
    // The value is text like the others, not a flag: on writes the element, while an empty one
    // leaves it out, as the byte-for-byte test shows.
    v.reopen = QStringLiteral("on");
    const QString text = buildSettingsXml(QStringLiteral("Nerolith"), v);
    QString expected = QString::fromUtf8(kExampleFile);
    expected.replace(QStringLiteral("<xonxoff>off</xonxoff>\n"),
                     QStringLiteral("<xonxoff>off</xonxoff>\n      <reopen>on</reopen>\n"));
    QCOMPARE(text, expected);
    QCOMPARE(parseSettingsXml(text).reopen, QStringLiteral("on"));
}

// The network addresses opened last go after reopen, and only when there are some.
void TestSettingsDoc::writesRecentAddressesOnlyWhenThereAreSome()
{
    QCOMPARE(parseSettingsXml(QString::fromUtf8(kExampleFile)).recentAddresses, QString());
    SettingsValues v = exampleValues();
    // reopen is set too, so that the order of the two optional elements is pinned and not just
    // their place after xonxoff.
    v.reopen = QStringLiteral("on");
    // The list is one string with a space between the addresses. Building and parsing leave it
    // whole; they do not split it.
    v.recentAddresses = QStringLiteral("rfc2217://lab-pi:3001 tcp://[::1]:4000");
    const QString text = buildSettingsXml(QStringLiteral("Nerolith"), v);
    QString expected = QString::fromUtf8(kExampleFile);
    expected.replace(QStringLiteral("<xonxoff>off</xonxoff>\n"),
                     QStringLiteral("<xonxoff>off</xonxoff>\n      <reopen>on</reopen>\n"
                                    "      <RecentAddresses>rfc2217://lab-pi:3001 tcp://[::1]:4000</RecentAddresses>\n"));
    QCOMPARE(text, expected);
    QCOMPARE(parseSettingsXml(text).recentAddresses, v.recentAddresses);
}

// The text view's encoding and colour codes go into View after ReceiveView, the Terminal
// view's keys and buffer into an element of their own after the others; a file without
// them reads as before, and one with the defaults is written as before.
void TestSettingsDoc::writesTextAndTerminalChoicesOnlyWhenSet()
{
    const SettingsValues plain = parseSettingsXml(QString::fromUtf8(kExampleFile));
    QCOMPARE(plain.textEncoding + plain.colourCodes + plain.terminalEnter +
                 plain.terminalBackspace + plain.terminalLocalEcho + plain.terminalScrollback +
                 plain.terminalPasteDelayMs,
             QString());
    // Reading the plain file and writing it again must give the same text, so the empty optional
    // values may not add elements to a file that had none.
    QCOMPARE(buildSettingsXml(QStringLiteral("Nerolith"), plain), QString::fromUtf8(kExampleFile));

    SettingsValues v = exampleValues();
    v.textEncoding = QStringLiteral("UTF-8");
    v.colourCodes = QStringLiteral("on");
    v.terminalEnter = QStringLiteral("CR LF");
    v.terminalBackspace = QStringLiteral("BS");
    v.terminalLocalEcho = QStringLiteral("on");
    v.terminalScrollback = QStringLiteral("50000");
    v.terminalPasteDelayMs = QStringLiteral("20");
    const QString text = buildSettingsXml(QStringLiteral("Nerolith"), v);
    QString expected = QString::fromUtf8(kExampleFile);
    // There are two insertions, one inside View and one behind its closing tag. Neither touches
    // the other's anchor, so the order of the two calls does not matter.
    expected.replace(QStringLiteral("<ReceiveView>HEX(UPPERCASE)</ReceiveView>\n"),
                     QStringLiteral("<ReceiveView>HEX(UPPERCASE)</ReceiveView>\n"
                                    "      <TextEncoding>UTF-8</TextEncoding>\n"
                                    "      <ColourCodes>on</ColourCodes>\n"));
    expected.replace(QStringLiteral("    </View>\n"),
                     QStringLiteral("    </View>\n"
                                    "    <Terminal>\n"
                                    "      <Enter>CR LF</Enter>\n"
                                    "      <Backspace>BS</Backspace>\n"
                                    "      <LocalEcho>on</LocalEcho>\n"
                                    "      <Scrollback>50000</Scrollback>\n"
                                    "      <PasteDelayMs>20</PasteDelayMs>\n"
                                    "    </Terminal>\n"));
    QCOMPARE(text, expected);
    const SettingsValues back = parseSettingsXml(text);
    // Except for the two that are on, the values differ from one another, so a value read from a
    // wrong element would show.
    QCOMPARE(QStringList({back.textEncoding, back.colourCodes, back.terminalEnter,
                          back.terminalBackspace, back.terminalLocalEcho, back.terminalScrollback,
                          back.terminalPasteDelayMs}),
             QStringList({v.textEncoding, v.colourCodes, v.terminalEnter, v.terminalBackspace,
                          v.terminalLocalEcho, v.terminalScrollback, v.terminalPasteDelayMs}));
}

// The plot's settings: in GUISettings after the others, each only when it is not its
// default, so a file of before reads and writes as it did.
void TestSettingsDoc::writesPlotElementsOnlyWhenSet()
{
    const SettingsValues plain = parseSettingsXml(QString::fromUtf8(kExampleFile));
    QCOMPARE(QStringList({plain.plotMode, plain.plotPattern, plain.plotXAxis, plain.plotSampleLimit}),
             QStringList({"", "", "", ""}));
    // As the four values above are empty, no Plot group may be written at all, not even an empty
    // one.
    QCOMPARE(buildSettingsXml(QStringLiteral("Nerolith"), plain), QString::fromUtf8(kExampleFile));

    SettingsValues v = exampleValues();
    v.plotMode = QStringLiteral("Pattern");
    // The pattern holds characters that XML reserves: the angle brackets of a named group and an
    // ampersand. They become entities in the file, while the backslash stays as it is, and reading
    // gives the pattern back unchanged.
    v.plotPattern = QStringLiteral("T=(?<T>\\S+) & <x>");
    // plotXAxis stays empty, so its element has to be missing from a group that is otherwise
    // written, and it reads back as empty.
    v.plotSampleLimit = QStringLiteral("250000");
    const QString text = buildSettingsXml(QStringLiteral("Nerolith"), v);
    QString expected = QString::fromUtf8(kExampleFile);
    expected.replace(QStringLiteral("    </View>\n"),
                     QStringLiteral("    </View>\n"
                                    "    <Plot>\n"
                                    "      <Mode>Pattern</Mode>\n"
                                    "      <Pattern>T=(?&lt;T&gt;\\S+) &amp; &lt;x&gt;</Pattern>\n"
                                    "      <SampleLimit>250000</SampleLimit>\n"
                                    "    </Plot>\n"));
    QCOMPARE(text, expected);
    const SettingsValues back = parseSettingsXml(text);
    QCOMPARE(QStringList({back.plotMode, back.plotPattern, back.plotXAxis, back.plotSampleLimit}),
             QStringList({v.plotMode, v.plotPattern, QString(), v.plotSampleLimit}));
}

// Where lines end, the stamps' form and the dump's letter case came later: into View after
// ReceiveView, each only when it is not the default, so the described file stays as it was.
void TestSettingsDoc::writesLineChoicesOnlyWhenSet()
{
    const SettingsValues read = parseSettingsXml(QString::fromUtf8(kExampleFile));
    QCOMPARE(QStringList({read.newLineAt, read.timeForm, read.hexDumpCase}), QStringList({"", "", ""}));
    QCOMPARE(buildSettingsXml(QStringLiteral("Nerolith"), read), QString::fromUtf8(kExampleFile));
    SettingsValues v = exampleValues();
    // All three are set at once, which pins their order inside View as well as their place after
    // ReceiveView.
    v.newLineAt = QStringLiteral("bytes:0302");
    v.timeForm = QStringLiteral("send");
    v.hexDumpCase = QStringLiteral("lower");
    const QString text = buildSettingsXml(QStringLiteral("Nerolith"), v);
    QString expected = QString::fromUtf8(kExampleFile);
    expected.replace(QStringLiteral("<ReceiveView>HEX(UPPERCASE)</ReceiveView>\n"),
                     QStringLiteral("<ReceiveView>HEX(UPPERCASE)</ReceiveView>\n"
                                    "      <NewLineAt>bytes:0302</NewLineAt>\n"
                                    "      <TimeForm>send</TimeForm>\n"
                                    "      <HexDumpCase>lower</HexDumpCase>\n"));
    QCOMPARE(text, expected);
    const SettingsValues back = parseSettingsXml(text);
    QCOMPARE(QStringList({back.newLineAt, back.timeForm, back.hexDumpCase}),
             QStringList({v.newLineAt, v.timeForm, v.hexDumpCase}));
}

void TestSettingsDoc::valuesSurviveBuildAndParse_data()
{
    QTest::addColumn<QString>("sendText");
    QTest::addColumn<QString>("written"); // how the send text stands in the file

    QTest::newRow("markup") << "<b>1</b>" << "<Value>&lt;b&gt;1&lt;/b&gt;</Value>";
    QTest::newRow("ampersand") << "AA & 55" << "<Value>AA &amp; 55</Value>";
    // The line feeds go into the file as they are, and the lines after the first get no indent:
    // spaces added there would become part of the value.
    QTest::newRow("several lines") << "AA 55\n01 02\n\nend"
                                   << "      <Value>AA 55\n01 02\n\nend</Value>\n";
    QTest::newRow("non-ASCII") << QStringLiteral("Grüße, Ωμέγα, 日本語, 😀")
                               << QStringLiteral("<Value>Grüße, Ωμέγα, 日本語, 😀</Value>");
    // Text that looks like an entity must not be taken for one. Its ampersand is escaped again, so
    // the reader gives back the five characters of the first word and not one. The row also has
    // the end mark of a CDATA section, whose last character may not stand plain there.
    QTest::newRow("entity-like text") << "&amp; &#65; ]]>" << "<Value>&amp;amp; &amp;#65; ]]&gt;</Value>";
    QTest::newRow("spaces and tab kept") << "  a\tb  " << "<Value>  a\tb  </Value>";
    // An XML reader turns a literal CR LF into one LF, so a plain CR would be lost. Written as a
    // character reference it survives: a, CR, LF, b are four characters before and after.
    QTest::newRow("carriage return kept") << "a\r\nb" << "<Value>a&#13;\nb</Value>";
    // This U+FEFF is the first character of the value, not of the document, so it is text and no
    // byte-order mark.
    QTest::newRow("leading U+FEFF kept") << QStringLiteral("\uFEFFAA 55")
                                         << QStringLiteral("<Value>\uFEFFAA 55</Value>");
}

void TestSettingsDoc::valuesSurviveBuildAndParse()
{
    QFETCH(QString, sendText);
    QFETCH(QString, written);

    SettingsValues v = exampleValues();
    v.sendText = sendText;
    // The port carries markup and a non-ASCII letter through every row, so escaping is checked in
    // a second field too. The baudrate is empty and has to come back empty, not as the default
    // 38400.
    v.port = QStringLiteral("/dev/ttyUSB0 <ü&>");
    v.baudrate = QString();
    const QString text = buildSettingsXml(QStringLiteral("Nerolith"), v);
    // Checked in the written text too: a writer and a reader that erred in the same way would
    // still agree with each other.
    QVERIFY2(text.contains(written), qPrintable(text));

    QCOMPARE(asList(parseSettingsXml(text)), asList(v));
    // The file as Windows text mode writes it: every line feed becomes CR LF.
    QString crlf = text;
    crlf.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    // The reader makes one LF of each literal CR LF, so the added CRs vanish. In the carriage
    // return row the text now has the reference, then CR LF; the latter becomes LF and the value
    // is CR LF again.
    QCOMPARE(parseSettingsXml(crlf).sendText, sendText);
}

void TestSettingsDoc::readsDefaultsForMissingElements_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("values");

    const QStringList defaults = asList(defaultSettingsValues());
    // The defaults are spelled out here, because the rows below take them from the code: a changed
    // default would move the expected values along with it and fail nowhere else in this table.
    // The parentheses keep the macro from splitting the list at its commas.
    QCOMPARE(defaults, (QStringList{"", "38400", "8", "None", "1", "off", "off",
                                    "HEX(UPPERCASE)", ""}));

    QTest::newRow("root only") << "<Nerolith/>" << defaults;
    QTest::newRow("empty root") << "<Nerolith></Nerolith>" << defaults;

    QStringList noBaud = asList(exampleValues());
    // Without the element the default comes back, while the values around it are still those of
    // the example.
    noBaud[1] = QStringLiteral("38400");
    QString example = QString::fromUtf8(kExampleFile);
    QTest::newRow("no baudrate element")
        << QString(example).remove(QStringLiteral("<baudrate>115200</baudrate>")) << noBaud;

    // An element that is there but empty is a value of its own and does not fall back to 38400.
    // The tag pair and the self-closed form must read alike.
    QStringList emptyBaud = asList(exampleValues());
    emptyBaud[1] = QString();
    QTest::newRow("empty baudrate element")
        << QString(example).replace(QStringLiteral("<baudrate>115200</baudrate>"),
                                    QStringLiteral("<baudrate></baudrate>"))
        << emptyBaud;
    QTest::newRow("self-closed baudrate element")
        << QString(example).replace(QStringLiteral("<baudrate>115200</baudrate>"),
                                    QStringLiteral("<baudrate/>"))
        << emptyBaud;

    // The reader hands over what stands in the file, without trimming or checking it: the space
    // before the 1 stays and so does the upper case of ON. Of the two ports the first counts,
    // COM1.
    QStringList spaced = defaults;
    spaced[0] = QStringLiteral("COM1");
    spaced[4] = QStringLiteral(" 1");
    spaced[5] = QStringLiteral("ON");
    QTest::newRow("values not trimmed, first element wins")
        << documentWithPortConfig(QStringLiteral("<port>COM1</port><port>COM2</port>"
                                                 "<stopbits> 1</stopbits><rtscts>ON</rtscts>"))
        << spaced;

    // The comment splits the text and the CDATA section adds to it, yet all pieces make one value:
    // a, then the section's literal tag, then c.
    QStringList cdata = defaults;
    cdata[0] = QStringLiteral("a<b>c");
    QTest::newRow("CDATA and text joined")
        << documentWithPortConfig(QStringLiteral("<port>a<![CDATA[<b>]]><!-- x -->c</port>"))
        << cdata;

    // Only text directly inside the port counts: its a and its c. The b in x and the c in the
    // inner port belong to child elements and are skipped, otherwise the value would be abcc.
    QStringList ownText = defaults;
    ownText[0] = QStringLiteral("ac");
    ownText[1] = QStringLiteral("9600");
    QTest::newRow("own text only, attributes ignored")
        << documentWithPortConfig(QStringLiteral("<port>a<x>b<port>c</port></x>c</port>"
                                                 "<baudrate a=\"1\" b='2'>9600</baudrate>"))
        << ownText;
    // The first GUISettings is empty and the search does not go on to the second one, so the
    // baudrate of 1 there is not seen and the default stands.
    QTest::newRow("only the first parent is looked into")
        << "<Nerolith><GUISettings/><GUISettings><PortConfig><baudrate>1</baudrate>"
           "</PortConfig></GUISettings></Nerolith>"
        << defaults;
    // A baudrate counts only inside PortConfig inside GUISettings. Here it stands once without the
    // outer element and once without the inner one, and neither 1 nor 2 may be read.
    QTest::newRow("element at the wrong depth is missing")
        << "<Nerolith><PortConfig><baudrate>1</baudrate></PortConfig>"
           "<GUISettings><baudrate>2</baudrate></GUISettings></Nerolith>"
        << defaults;
    // The prefix makes it a different name, although the local part is baudrate.
    QTest::newRow("namespaced element is another element")
        << documentWithPortConfig(QStringLiteral("<n:baudrate xmlns:n=\"urn:x\">1</n:baudrate>"))
        << defaults;
}

void TestSettingsDoc::readsDefaultsForMissingElements()
{
    QFETCH(QString, text);
    QFETCH(QStringList, values);
    QCOMPARE(asList(parseSettingsXml(text)), values);
}

void TestSettingsDoc::ignoresRootNameAndDeclaredEncoding_data()
{
    QTest::addColumn<QString>("text");

    const QString example = QString::fromUtf8(kExampleFile);
    const QString grusse = QStringLiteral("Grüße 日本");
    // Non-ASCII text takes the place of the send text. With ASCII alone, a document wrongly
    // decoded by its declared encoding could still read correctly.
    const QString withText =
        QString(example).replace(QStringLiteral("AA 55 01"), grusse);
    // The search text, with the bracket at its end, matches the opening tag and the closing tag
    // alike, so the document stays well-formed.
    QTest::newRow("another root name")
        << QString(withText).replace(QStringLiteral("Nerolith>"), QStringLiteral("Pardix>"));
    // The parser gets a QString, which is decoded already, so whatever encoding the declaration
    // names no longer says anything about the text. That holds for a wrong name as well as for an
    // unknown one.
    QTest::newRow("declared Latin-1")
        << QString(withText).replace(QStringLiteral("UTF-8"), QStringLiteral("ISO-8859-1"));
    QTest::newRow("declared UTF-16")
        << QString(withText).replace(QStringLiteral("UTF-8"), QStringLiteral("UTF-16"));
    QTest::newRow("declared unknown encoding")
        << QString(withText).replace(QStringLiteral("UTF-8"), QStringLiteral("x-none"));
    // The declaration is the first line, so everything after the first line feed is the document
    // without it.
    QTest::newRow("no declaration") << withText.mid(withText.indexOf(QLatin1Char('\n')) + 1);
    // Here the mark is the first character of the whole text, before the declaration, where XML
    // allows nothing else to stand; it has to be skipped.
    QTest::newRow("byte-order mark") << QChar(0xFEFF) + withText;
}

void TestSettingsDoc::ignoresRootNameAndDeclaredEncoding()
{
    QFETCH(QString, text);
    SettingsValues expected = exampleValues();
    expected.sendText = QStringLiteral("Grüße 日本");
    QCOMPARE(asList(parseSettingsXml(text)), asList(expected));
}

void TestSettingsDoc::refusesDangerousOrBrokenDocuments_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("reason"); // part of the failure's message

    // Each entity stands for ten of the one before, so lol9 would be 10 to the power of 9 times
    // three letters, about 3000 million characters. The expected reason names the declaration, so
    // the refusal does not wait for the expansion.
    QTest::newRow("billion laughs")
        << "<?xml version=\"1.0\"?>\n"
           "<!DOCTYPE Nerolith [\n"
           " <!ENTITY lol \"lol\">\n"
           " <!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n"
           " <!ENTITY lol2 \"&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;\">\n"
           " <!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">\n"
           " <!ENTITY lol4 \"&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;\">\n"
           " <!ENTITY lol5 \"&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;\">\n"
           " <!ENTITY lol6 \"&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;\">\n"
           " <!ENTITY lol7 \"&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;\">\n"
           " <!ENTITY lol8 \"&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;\">\n"
           " <!ENTITY lol9 \"&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;\">\n"
           "]>\n"
           "<Nerolith><Contents><Send><Value>&lol9;</Value></Send></Contents></Nerolith>\n"
        << "document type declaration (Nerolith)";
    // If the entity were resolved, the contents of a local file would end up in the send text.
    QTest::newRow("external entity")
        << "<?xml version=\"1.0\"?>\n"
           "<!DOCTYPE Nerolith [ <!ENTITY xxe SYSTEM \"file:///etc/passwd\"> ]>\n"
           "<Nerolith><Contents><Send><Value>&xxe;</Value></Send></Contents></Nerolith>\n"
        << "document type declaration (Nerolith)";
    // A parameter entity is used inside the declaration itself, so it could be fetched before any
    // element is read, even though the root is empty.
    QTest::newRow("parameter entity")
        << "<!DOCTYPE Nerolith [ <!ENTITY % p SYSTEM \"http://127.0.0.1:9/x.dtd\"> %p; ]>\n"
           "<Nerolith/>\n"
        << "document type declaration (Nerolith)";
    QTest::newRow("unparsed entity")
        << "<!DOCTYPE Nerolith [ <!NOTATION n SYSTEM \"x\">"
           " <!ENTITY u SYSTEM \"file:///etc/passwd\" NDATA n> ]>\n<Nerolith/>\n"
        << "document type declaration (Nerolith)";
    // No entity is needed for outside access: the declaration can name a file for its external
    // part directly.
    QTest::newRow("external document type definition")
        << "<!DOCTYPE Nerolith SYSTEM \"file:///etc/passwd\">\n<Nerolith/>\n"
        << "document type declaration (Nerolith)";
    QTest::newRow("public document type definition")
        << "<!DOCTYPE Nerolith PUBLIC \"-//X//Y//EN\" \"http://127.0.0.1:9/y.dtd\">\n"
           "<Nerolith/>\n"
        << "document type declaration (Nerolith)";
    // Attribute defaults cost libxml2 time quadratic in their number.
    QTest::newRow("attribute list")
        << "<!DOCTYPE Nerolith [ <!ATTLIST port a CDATA \"x\" b CDATA \"y\"> ]>\n"
           "<Nerolith><GUISettings><PortConfig><port>COM3</port></PortConfig></GUISettings>"
           "</Nerolith>\n"
        << "document type declaration (Nerolith)";
    // A declaration that declares nothing is refused as well. The message gives the name in the
    // declaration, x, not that of the root element.
    QTest::newRow("empty internal subset") << "<!DOCTYPE x []>\n<Nerolith/>\n"
                                           << "document type declaration (x)";
    QTest::newRow("bare document type") << "<!DOCTYPE Nerolith>\n<Nerolith/>\n"
                                        << "document type declaration (Nerolith)";
    // i runs from 0 to 64, which makes 65 attributes, one more than allowed. Each value is a
    // closing bracket in quotes: a count that took the first one for the end of the tag would find
    // a single attribute and let the element through.
    QString crowded = QStringLiteral("<Nerolith");
    for (int i = 0; i < 65; ++i)
        crowded += QStringLiteral(" a%1='>'").arg(i);
    QTest::newRow("element with 65 attributes") << crowded + QStringLiteral("/>")
                                                << "more than 64 attributes";
    // None of these elements is closed, yet the reason expected is the depth and not the bad form.
    // So the limit has to act during reading, at the 257th start tag, before the end of the text
    // is reached.
    QTest::newRow("elements 257 deep") << QStringLiteral("<a>").repeated(257) << "more than 256 deep";
    // XML itself knows just five entity names: amp, lt, gt, apos and quot. Without a declaration
    // any other is an error.
    QTest::newRow("undeclared entity") << "<Nerolith><port>&xxe;</port></Nerolith>"
                                       << "not well-formed";
    QTest::newRow("mismatched tags")
        << "<Nerolith><GUISettings></PortConfig></Nerolith>" << "not well-formed";
    QTest::newRow("unclosed root") << "<?xml version=\"1.0\"?>\n<Nerolith>" << "not well-formed";
    QTest::newRow("two roots") << "<Nerolith/><Nerolith/>" << "not well-formed";
    QTest::newRow("empty text") << "" << "not well-formed";
    QTest::newRow("plain text") << "port=COM3" << "not well-formed";
    // A QString can hold a NUL in the middle, so the text handed over goes on after it.
    QTest::newRow("NUL in the text")
        << QStringLiteral("<Nerolith><port>a") + QChar(0) + QStringLiteral("</port></Nerolith>")
        << "not well-formed";
    // XML 1.0 allows no control characters below U+0020 but tab, line feed and carriage return.
    QTest::newRow("control character in the text")
        << QStringLiteral("<Nerolith><port>a") + QChar(1) + QStringLiteral("</port></Nerolith>")
        << "not well-formed";
}

void TestSettingsDoc::refusesDangerousOrBrokenDocuments()
{
    QFETCH(QString, text);
    QFETCH(QString, reason);

    // A text that is accepted goes on to QFAIL, which tells the length of the send text and so how
    // much was expanded. An exception of another type is not caught here and does not count as a
    // refusal.
    try {
        const SettingsValues v = parseSettingsXml(text);
        QFAIL(qPrintable(QStringLiteral("accepted, send text has %1 characters")
                             .arg(v.sendText.size())));
    } catch (const std::runtime_error &failure) {
        const QString message = QString::fromUtf8(failure.what());
        QVERIFY2(message.contains(reason), qPrintable(message));
        // The first word would come from the password file named in some rows, the second from
        // expanded entities. Neither is in the rows' own texts, so finding one in the message
        // would mean that an entity had been resolved.
        QVERIFY2(!message.contains(QStringLiteral("root:")), qPrintable(message));
        QVERIFY2(!message.contains(QStringLiteral("lollol")), qPrintable(message));
    }
}

void TestSettingsDoc::refusesCharactersXmlCannotHold_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("accepted");

    // XML 1.0 cannot hold the refused characters even as character references, so escaping them is
    // no way out and the writer has to throw.
    QTest::newRow("U+0001") << QStringLiteral("AA") + QChar(1) << false;
    QTest::newRow("NUL") << QString(QChar(0)) << false;
    QTest::newRow("escape") << QStringLiteral("\x1b[0m") << false;
    QTest::newRow("U+FFFE") << QString(QChar(0xFFFE)) << false;
    // D83D and DE00 are the two halves of U+1F600, the emoji in the last row. Together they are
    // one valid character; alone, as here before an x and in the next row at the end, neither is.
    QTest::newRow("lone high surrogate") << QString(QChar(0xD83D)) + QLatin1Char('x') << false;
    QTest::newRow("lone low surrogate at end") << QString(QChar(0xDE00)) << false;
    QTest::newRow("tab, LF, CR") << "\t\n\r" << true;
    // U+FFFD is the last code XML allows before the refused U+FFFE, and the emoji lies above
    // U+FFFF, where a character takes two QChars.
    QTest::newRow("U+FFFD and astral") << QStringLiteral("\uFFFD😀") << true;
}

void TestSettingsDoc::refusesCharactersXmlCannotHold()
{
    QFETCH(QString, value);
    QFETCH(bool, accepted);

    // The same value goes into two fields in different parts of the document, so a check made for
    // the send text alone would not pass. The parity is not held to the known words here; it is
    // text like the rest.
    SettingsValues inSend = exampleValues();
    inSend.sendText = value;
    SettingsValues inParity = exampleValues();
    inParity.parity = value;
    if (accepted) {
        // The value has to come back unchanged, too. For the row with CR this works only because
        // it is written as a reference.
        QCOMPARE(parseSettingsXml(buildSettingsXml(QStringLiteral("Nerolith"), inSend)).sendText,
                 value);
        QCOMPARE(parseSettingsXml(buildSettingsXml(QStringLiteral("Nerolith"), inParity)).parity,
                 value);
    } else {
        // The exception has to come from building, so there is never a finished text with such a
        // character that could reach a file.
        QVERIFY_EXCEPTION_THROWN(buildSettingsXml(QStringLiteral("Nerolith"), inSend),
                                 std::runtime_error);
        QVERIFY_EXCEPTION_THROWN(buildSettingsXml(QStringLiteral("Nerolith"), inParity),
                                 std::runtime_error);
    }
}

void TestSettingsDoc::valueKeepsItsLeadingFeffInAFile_data()
{
    QTest::addColumn<QByteArray>("fileStart");
    QTest::newRow("no byte-order mark") << QByteArray();
    // These three bytes are U+FEFF in UTF-8. In this row the file holds the character three times:
    // once as the mark and once at the start of each of two values.
    QTest::newRow("byte-order mark at the start") << QByteArray("\xEF\xBB\xBF");
}

// Only a mark at the very start of the file is one; a value's own U+FEFF used to be
// dropped on reading.
void TestSettingsDoc::valueKeepsItsLeadingFeffInAFile()
{
    QFETCH(QByteArray, fileStart);
    SettingsValues v = exampleValues();
    v.port = QStringLiteral("\uFEFFCOM3");
    v.sendText = QStringLiteral("\uFEFFAA 55");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Nerolith.xml"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The mark is put in front as raw bytes, so it comes before the declaration and is not part of
    // what buildSettingsXml wrote.
    file.write(fileStart + buildSettingsXml(QStringLiteral("Nerolith"), v).toUtf8());
    // QFile buffers what is written; closing brings it to the disk before the file is read by its
    // path. The directory goes when dir leaves its scope, after the comparison.
    file.close();

    // Goes the whole way from the file: decoding may take off the mark at the start but nothing
    // else, and parsing has to keep the first character of both values.
    QCOMPARE(asList(parseSettingsXml(readLocaleTextFile(path))), asList(v));
}

// The class with Q_OBJECT is declared in a source file and not in a header, so moc's output for it
// has to be included at the end.
NEROLITH_CORE_TEST_MAIN(TestSettingsDoc)
#include "tst_settingsdoc.moc"
