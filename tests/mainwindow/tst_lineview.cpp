// Received lines in the real window, on a pseudo-terminal: Each Burst as it always was
// (pane, Save Log and text capture against the road every chunk took before), lines
// where the device ends them with their own stamps, a line that goes on after an echo
// line, the Hex Dump view with find across rows and chunks, the time since the last
// send, and the choices kept in Nerolith.xml.

#include <atomic>
#include <thread>

#include <poll.h>
#include <unistd.h>

#include <QBuffer>
#include <QLineEdit>
#include <QRegularExpression>

#include "formats/chunkformat.h"
#include "formats/configpath.h"
#include "formats/hexdump.h"
#include "formats/viewmode.h"
#include "mainwindow/capturecontroller.h"
#include "mainwindow/findcontroller.h"
#include "mainwindow/lineviewcontroller.h"
#include "mainwindow/mainwindow.h"
#include "pane/linestore.h"
#include "testsupport.h"
#include "widgets/findbar.h"
#include "widgets/outputview.h"

using testsupport::readFile;

namespace {

const QRegularExpression TIME_OF_DAY(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d:"));

} // namespace

class TestLineView : public QObject, testsupport::OpenWindowFixture {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> folder;
    QString file(const QString &name) const { return folder->filePath(name); }
    QString pane() const { return w->txtEdtOutput->text(); }
    int lines() const { return w->txtEdtOutput->lineCount(); }

    // Sends bytes from the device and waits until the pane has `count` lines more.
    void receive(const QByteArray &bytes, int count)
    {
        const int before = lines();
        QVERIFY(pty->writeAll(bytes));
        QTRY_VERIFY2_WITH_TIMEOUT(lines() >= before + count, qPrintable(pane().right(300)), 5000);
    }

    // Save Log and the text capture of the same stretch, which must be the same bytes.
    QByteArray savedAndCaptured(const QString &capture)
    {
        w->captureController->onStopCapture();
        const QString log = file(QStringLiteral("saved.log"));
        if (!testsupport::saveLog(*w, log))
            return "(not saved)";
        const QByteArray saved = readFile(log);
        // The capture's thread finishes what it was given beside this one.
        QElapsedTimer waited;
        waited.start();
        while (readFile(capture) != saved && waited.elapsed() < 5000)
            QTest::qWait(20);
        return readFile(capture) == saved ? saved : "(the capture differs from the saved log)";
    }

    void startCapture(const QString &capture)
    {
        QVERIFY(w->captureController->startCapture(capture, CaptureForm::Text));
    }

private slots:
    void init()
    {
        folder = std::make_unique<QTemporaryDir>();
        QVERIFY(folder->isValid());
        QVERIFY(open());
    }
    void cleanup() { close(); }

    // The acceptance streams of the described views, a burst at a time, with and
    // without stamps: the pane, the saved log and the text capture are what the road
    // every chunk took before gives for the same chunks (formatChunk's text, or the
    // chunk's pairs or Latin-1 kept as bytes, after a line feed and the stamp).
    void eachBurstIsAsItWas_data()
    {
        QTest::addColumn<int>("view");
        QTest::addColumn<bool>("stamps");
        QTest::newRow("HEX") << int(VIEWMODE_HEX_UPPERCASE) << false;
        QTest::newRow("hex, stamped") << int(VIEWMODE_HEX_LOWERCASE) << true;
        QTest::newRow("text") << int(VIEWMODE_ASCII) << false;
        QTest::newRow("text, stamped") << int(VIEWMODE_ASCII) << true;
    }
    void eachBurstIsAsItWas()
    {
        QFETCH(int, view);
        QFETCH(bool, stamps);
        QAction *const views[] = {w->actionAscii, w->actionHex_lowercase, w->actionHEX_UPPERCASE};
        views[view]->trigger();
        QVERIFY(w->lineViewController->actionEach_Burst->isChecked());
        if (stamps)
            w->onTimestamp();
        w->onClear();
        QList<QByteArray> chunks;
        w->_session->wantBytes(this, true);
        connect(w->_session, &PortSession::receivedBytes, this,
                [&chunks](const QByteArray &bytes) { chunks << bytes; });
        const QString capture = file(QStringLiteral("capture.log"));
        startCapture(capture);

        const QList<QByteArray> bursts = {
            QByteArray::fromHex("31320d0a"), "a\\tb", "ends with \\", "\\q", "\\x41",
            "\\N{LATIN SMALL LETTER A}\\N{latin small letter a}", "\\N{}", "\xe9\xff",
            "line\r\nnext\rthird\n", QByteArray("\0nul\x01", 5), testsupport::randomBytes(3000, 5),
            "12:00:00.000:0A FF "};
        for (const QByteArray &burst : bursts) {
            const int before = chunks.size();
            QVERIFY(pty->writeAll(burst));
            QTRY_VERIFY(chunks.size() > before);
            // The burst has been shown before the next one goes.
            QTRY_VERIFY(chunks.join() == QByteArray(bursts.mid(0, bursts.indexOf(burst) + 1).join()));
            QTest::qWait(60);
        }
        QTest::qWait(100);

        // The road before: a pane line per chunk, its stamp as shown.
        LineStore reference;
        QByteArray referenceCapture;
        int line = 1;
        for (const QByteArray &chunk : qAsConst(chunks)) {
            const QString stamp = stamps ? w->txtEdtOutput->lineText(line).left(TIMESTAMP_SIZE) : QString();
            if (stamps)
                QVERIFY2(TIME_OF_DAY.match(stamp).hasMatch(), qPrintable(stamp));
            const int firstLine = reference.lineCount();
            if (view != VIEWMODE_ASCII) {
                reference.appendPairs(stamp, chunk, view == VIEWMODE_HEX_UPPERCASE, LineStore::BLACK);
                referenceCapture += LineStore::appendedPairsUtf8(stamp, chunk, view == VIEWMODE_HEX_UPPERCASE);
            } else if (chunk.contains('\\')) {
                const QString text = QStringLiteral("\n") + stamp + formatChunk(chunk.constData(), size_t(chunk.size()), view);
                reference.append(text, LineStore::BLACK);
                referenceCapture += LineStore::appendedUtf8(text);
            } else {
                reference.appendLatin1(stamp, chunk, LineStore::BLACK);
                referenceCapture += LineStore::appendedLatin1Utf8(stamp, chunk);
            }
            line += reference.lineCount() - firstLine;
        }
        QCOMPARE(pane(), reference.text());
        QBuffer referenceLog;
        referenceLog.open(QIODevice::WriteOnly);
        QVERIFY(reference.writeUtf8(&referenceLog));
        const QByteArray saved = savedAndCaptured(capture);
        QCOMPARE(saved, referenceLog.data());
        QCOMPARE(saved, referenceCapture);
    }

    // With Line Feed a device line that comes in two pieces is one line, and a burst of
    // ten lines is ten, each with the stamp of its own first byte; the text view shows
    // them without their line ends, and the log and the capture hold what it shows.
    void lineFeedMakesDeviceLines()
    {
        w->actionAscii->trigger();
        w->lineViewController->actionLine_Feed->trigger();
        w->onTimestamp();
        w->onClear();
        const QString capture = file(QStringLiteral("capture.log"));
        startCapture(capture);
        QVERIFY(pty->writeAll("temp=2"));
        QTest::qWait(60);
        receive("1.5\r\n", 1);
        QByteArray ten;
        for (int i = 0; i < 10; ++i)
            ten += "line " + QByteArray::number(i) + "\r\n";
        receive(ten, 10);
        QTest::qWait(100);

        QStringList expected{"temp=21.5"};
        for (int i = 0; i < 10; ++i)
            expected << QStringLiteral("line %1").arg(i);
        const QStringList shown = testsupport::paneLines(*w);
        QVERIFY2(shown.size() == expected.size(), qPrintable(shown.join('|')));
        QString before;
        for (int i = 0; i < shown.size(); ++i) {
            const QString stamp = shown[i].left(TIMESTAMP_SIZE);
            QVERIFY2(TIME_OF_DAY.match(stamp).hasMatch(), qPrintable(shown[i]));
            QVERIFY2(stamp >= before, qPrintable(stamp + " after " + before));
            before = stamp;
            QCOMPARE(shown[i].mid(TIMESTAMP_SIZE), expected[i]);
        }
        QCOMPARE(savedAndCaptured(capture), pane().toUtf8());
    }

    // A line whose first part was shown (after a second without its end) goes on in its
    // pane line, or after an echo line in a line of its own under a blank stamp; the
    // dump's rows count their offset on.
    void openLineGoesOnWhereItCan_data()
    {
        QTest::addColumn<int>("view");
        QTest::addColumn<QStringList>("expected");
        const QString blank = blankTimestamp();
        QTest::newRow("text") << int(VIEWMODE_ASCII)
                              << QStringList{"abcdef", "login: ", "> x", blank + "ok"};
        QTest::newRow("hex") << int(VIEWMODE_HEX_UPPERCASE)
                             << QStringList{"61 62 63 64 65 66 0A ", "6C 6F 67 69 6E 3A 20 ", "> x",
                                            blank + "6F 6B 0A "};
        QTest::newRow("dump") << int(VIEWMODE_HEX_DUMP)
                              << (QStringList{formatDumpRow(0, "abc", true), blank + formatDumpRow(3, "def\n", true),
                                              formatDumpRow(0, "login: ", true), "> x",
                                              blank + formatDumpRow(7, "ok\n", true)});
    }
    void openLineGoesOnWhereItCan()
    {
        QFETCH(int, view);
        QFETCH(QStringList, expected);
        QAction *const views[] = {w->actionAscii, w->actionHex_lowercase, w->actionHEX_UPPERCASE,
                                  w->actionHex_Dump};
        views[view]->trigger();
        w->lineViewController->actionLine_Feed->trigger();
        w->onTimestamp();
        w->onClear();
        const QString capture = file(QStringLiteral("capture.log"));
        startCapture(capture);
        receive("abc", 1);   // shown after a second without its end
        receive("def\n", 0);
        QTRY_COMPARE(testsupport::paneLines(*w).join('\n').count(QLatin1Char('\n')),
                     view == VIEWMODE_HEX_DUMP ? 1 : 0);
        receive("login: ", 1);
        QVERIFY(w->transmitAsc(QStringLiteral("> x")));
        QCOMPARE(pty->readExactly(3), QByteArray("> x"));
        receive("ok\n", 1);
        QTest::qWait(100);

        QStringList shown = testsupport::paneLines(*w);
        for (int i = 0; i < shown.size(); ++i) {
            // The stamps of lines of their own; a part that went on has a blank one.
            if (!shown[i].startsWith(blankTimestamp())) {
                QVERIFY2(TIME_OF_DAY.match(shown[i]).hasMatch(), qPrintable(shown[i]));
                shown[i] = shown[i].mid(TIMESTAMP_SIZE);
            }
        }
        QCOMPARE(shown, expected);
        QCOMPARE(savedAndCaptured(capture), pane().toUtf8());
    }

    // A view or a new-line mode chosen while a line waits for its end loses nothing and
    // doubles nothing: the line waiting is shown in the view of when it is shown, and a
    // new mode ends it.
    void changesWhileALineWaitsLoseNothing()
    {
        w->actionAscii->trigger();
        w->lineViewController->actionLine_Feed->trigger();
        w->onClear();
        QVERIFY(pty->writeAll("abc"));
        QTest::qWait(150);
        w->actionHEX_UPPERCASE->trigger();
        receive("d\n", 1);
        QVERIFY(pty->writeAll("ef"));
        QTest::qWait(150);
        w->lineViewController->actionEach_Burst->trigger();
        receive("g", 1);
        QTRY_VERIFY2(testsupport::paneLines(*w) == (QStringList{"61 62 63 64 0A ", "65 66 ", "67 "}),
                     qPrintable(testsupport::paneLines(*w).join('|')));
    }

    // Rows of the dump for a 17-byte line, and "0D 0A" found across two rows of a line
    // and across two chunks, with its pairs and its ASCII lit; a copy is the dump text.
    void hexDumpRowsAndFind()
    {
        w->actionHex_Dump->trigger();
        w->onClear();
        receive("0123456789abcde\r\n", 2);
        QVERIFY(pty->writeAll("x\r"));
        QTest::qWait(200);
        receive("\nz", 1);
        QTest::qWait(100);
        QCOMPARE(testsupport::paneLines(*w),
                 (QStringList{formatDumpRow(0, "0123456789abcde\r", true), formatDumpRow(16, "\n", true),
                              formatDumpRow(0, "x\r", true), formatDumpRow(0, "\nz", true)}));

        FindBar *bar = w->findController->findBar;
        w->findController->onFind();
        QTest::keyClicks(bar->edtFind, QStringLiteral("0D 0A"));
        QTRY_VERIFY2(bar->countText().endsWith(QLatin1String(" of 2")), qPrintable(bar->countText()));
        const TextSearch &search = bar->search();
        const std::vector<SearchMatch> matches = search.matchesIn(0, lines() - 1);
        QCOMPARE(int(matches.size()), 2);
        // Across two rows: from the 0D of the first to the 0A of the second.
        QCOMPARE(matches[0].from, (TextPosition{1, dumpPairOffset(15)}));
        QCOMPARE(matches[0].to, (TextPosition{2, dumpPairOffset(0) + 2}));
        const auto bands = search.bandsOf(matches[1]);
        QCOMPARE(int(bands.size()), 4);   // a pair and its ASCII in each row
        QCOMPARE(bands[1].first, (TextPosition{3, DUMP_ASCII_START + 1}));
        // The ASCII column is found as text, also across rows.
        bar->edtFind->clear();
        QTest::keyClicks(bar->edtFind, QStringLiteral("e.."));
        QTRY_COMPARE(bar->countText(), QStringLiteral("1 of 1"));

        w->txtEdtOutput->selectAll();
        QCOMPARE(w->txtEdtOutput->selectedText(), pane());
    }

    // The dump takes the letter case of the hexadecimal view chosen last.
    void dumpTakesTheCaseOfTheLastHexView()
    {
        w->actionHex_lowercase->trigger();
        w->actionHex_Dump->trigger();
        w->onClear();
        receive("\xab", 1);
        w->actionHEX_UPPERCASE->trigger();
        w->actionHex_Dump->trigger();
        receive("\xcd", 1);
        QTRY_COMPARE(testsupport::paneLines(*w),
                     (QStringList{formatDumpRow(0, "\xab", false), formatDumpRow(0, "\xcd", true)}));
    }

    // The device answers 25 ms after the send; the reply's stamp tells the time from the
    // last byte written to the first byte received.
    void sinceLastSendTimesTheReply()
    {
        w->actionAscii->trigger();
        w->lineViewController->actionLine_Feed->trigger();
        w->lineViewController->actionSince_Last_Send->trigger();
        QVERIFY(w->_is_timestamp);   // a form is chosen to be seen
        w->onClear();
        std::atomic<bool> stop{false};
        std::thread device([this, &stop] {
            pollfd p{pty->master, POLLIN, 0};
            while (!stop.load()) {
                if (::poll(&p, 1, 20) <= 0)
                    continue;
                char buffer[64];
                if (::read(pty->master, buffer, sizeof buffer) <= 0)
                    continue;
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
                const QByteArray reply("OK\r\n");
                if (::write(pty->master, reply.constData(), size_t(reply.size())) < 0)
                    break;
            }
        });
        QList<double> replies;
        for (int i = 0; i < 5; ++i) {
            const int before = lines();
            QVERIFY(w->transmitAsc(QStringLiteral("AT")));
            QTRY_VERIFY_WITH_TIMEOUT(lines() >= before + 2, 5000);
            QCOMPARE(w->txtEdtOutput->lineText(before).left(TIMESTAMP_SIZE), formatElapsed(0));
            const QString reply = w->txtEdtOutput->lineText(before + 1);
            QCOMPARE(reply.mid(TIMESTAMP_SIZE), QStringLiteral("OK"));
            replies << reply.left(TIMESTAMP_SIZE - 1).trimmed().toDouble();
            QTest::qWait(50);
        }
        stop.store(true);
        device.join();
        std::sort(replies.begin(), replies.end());
        // The middle one, so that one turn the machine was busy in does not decide.
        const double median = replies[replies.size() / 2];
        QStringList shown;
        for (const double r : replies)
            shown << QString::number(r, 'f', 3);
        qInfo("replies stamped %s s", qPrintable(shown.join(QLatin1Char(' '))));
        QVERIFY2(median >= 0.020 && median <= 0.030,
                 qPrintable(QStringLiteral("replies after %1 s").arg(median)));
    }

    // The choices are kept as elements of their own, and the command line's are not.
    void choicesAreKept()
    {
        w->lineViewController->actionSince_Previous_Line->trigger();
        const auto saved = LineViewController::askSequence;
        LineViewController::askSequence = [](QWidget *, const QByteArray &current) {
            return current == QByteArray("\r\n") ? std::optional<QByteArray>("\x03\x02")
                                                 : std::optional<QByteArray>();
        };
        w->lineViewController->actionByte_Sequence->trigger();
        w->actionHex_lowercase->trigger();
        w->actionHex_Dump->trigger();
        cmdline::Options options;
        options.newLineAt = QStringLiteral("pause:20");
        options.timestamp = QStringLiteral("send");
        w->applyCommandLine(options);
        QCOMPARE(w->lineViewController->newLineMode().pauseMs, 20);
        QVERIFY(w->lineViewController->actionPause->isChecked());
        QCOMPARE(w->lineViewController->actionPause->text(), QStringLiteral("Pause of 20 ms…"));
        w->saveSettings();
        const QByteArray xml = readFile(configpath::get_config_path(QStringLiteral("Nerolith.xml")));
        QVERIFY2(xml.contains("<ReceiveView>Hex Dump</ReceiveView>\n      <NewLineAt>bytes:0302</NewLineAt>\n"
                              "      <TimeForm>previous</TimeForm>\n      <HexDumpCase>lower</HexDumpCase>"),
                 xml.constData());

        LineViewController::askSequence = saved;

        // As the next run finds them.
        MainWindow again;
        QVERIFY(again.actionHex_Dump->isChecked());
        QVERIFY(again.lineViewController->actionByte_Sequence->isChecked());
        QCOMPARE(again.lineViewController->newLineMode().sequence, QByteArray("\x03\x02"));
        QCOMPARE(again.readerThread->newLineMode().sequence, QByteArray("\x03\x02"));
        QVERIFY(again.lineViewController->actionSince_Previous_Line->isChecked());
        QVERIFY(!again.lineViewController->dumpUpperCase());
        QVERIFY(!again._is_timestamp);   // stamps are off at every start, as described
    }
};

NEROLITH_TEST_MAIN(TestLineView)
#include "tst_lineview.moc"
