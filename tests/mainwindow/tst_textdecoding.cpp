// The text view's colour codes and UTF-8 in the real window, on a pseudo-terminal: an
// escape sequence or a character split over two bursts is one, colours become the line's
// colours and escapes leave the text, without the options the same bytes show as they
// always did, colours go on from line to line where the device ends lines (a character
// cut off by a line's end shows in its line), Save Log and the text capture hold the text
// shown, a change of choice or view begins anew, and a character cut off at a close still
// shows.

#include "formats/ansicolors.h"
#include "mainwindow/capturecontroller.h"
#include "mainwindow/lineviewcontroller.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/textviewcontroller.h"
#include "pane/linestore.h"
#include "testsupport.h"
#include "widgets/outputview.h"

using testsupport::readFile;

namespace {

const std::uint32_t BLACK = LineStore::BLACK;

// A line's colours as "start:AARRGGBB" words, for readable failures.
QString runsText(const QVector<ColorRun> &runs)
{
    QStringList words;
    for (const ColorRun &run : runs)
        words << QStringLiteral("%1:%2").arg(run.start).arg(run.color, 8, 16, QLatin1Char('0'));
    return words.join(QLatin1Char(' '));
}

} // namespace

class TestTextDecoding : public QObject, testsupport::OpenWindowFixture {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> folder;
    QString pane() const { return w->txtEdtOutput->text(); }
    OutputView *view() const { return w->txtEdtOutput; }

    void choose(bool colours, bool utf8)
    {
        w->textViewController->actionColour_Codes->setChecked(colours);
        (utf8 ? w->textViewController->actionUtf8 : w->textViewController->actionLatin1)->trigger();
    }

    // The index of the first line holding `text`, once one does; -1 when none comes.
    int lineWith(const QString &text)
    {
        const auto find = [&] {
            for (int i = 0; i < view()->lineCount(); ++i)
                if (view()->lineText(i).contains(text))
                    return i;
            return -1;
        };
        QElapsedTimer waited;
        waited.start();
        while (find() < 0 && waited.elapsed() < 5000)
            QTest::qWait(20);
        return find();
    }

private slots:
    void init()
    {
        folder = std::make_unique<QTemporaryDir>();
        QVERIFY(folder->isValid());
        QVERIFY(open());
        w->actionAscii->trigger();
        QVERIFY(w->lineViewController->actionEach_Burst->isChecked());
    }
    void cleanup() { close(); }

    // Two bursts (the pause between the writes is well over the worker's gathering), the
    // line the second shows, and its colours.
    void splitOverTwoBursts_data()
    {
        QTest::addColumn<bool>("colours");
        QTest::addColumn<bool>("utf8");
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("runs");
        const QString red = runsText({{0, ansi::color256(1)}, {3, BLACK}});
        const QString black = runsText({{0, BLACK}});
        QTest::newRow("SGR, colours") << true << false << QByteArray("\x1b[3")
                                      << QByteArray("1mred\x1b[0m plain") << QStringLiteral("red plain") << red;
        // Also the sequences a terminal moves its cursor with leave the text.
        QTest::newRow("SGR and others, colours, UTF-8")
            << true << true << QByteArray("\x1b[2K\x1b[3") << QByteArray("1mred\x1b[0m\x1b[1A plain")
            << QStringLiteral("red plain") << red;
        QTest::newRow("SGR, no colours") << false << false << QByteArray("\x1b[3")
                                         << QByteArray("1mred\x1b[0m plain")
                                         << QStringLiteral("1mred\x1b[0m plain") << black;
        QTest::newRow("SGR, no colours, UTF-8") << false << true << QByteArray("\x1b[3")
                                                << QByteArray("1mred\x1b[0m plain")
                                                << QStringLiteral("1mred\x1b[0m plain") << black;
        QTest::newRow("UTF-8 split, invalid byte")
            << false << true << QByteArray("\xe2\x82") << QByteArray("\xac \xff\\x41")
            << QStringLiteral("€ ÿA") << black;
        QTest::newRow("UTF-8 split after a colour")
            << true << true << QByteArray("\x1b[32m21 \xc2") << QByteArray("\xb0") + "C\x1b[m."
            << QString::fromUtf8("°C.") << runsText({{0, ansi::color256(2)}, {2, BLACK}});
        QTest::newRow("Latin-1") << false << false << QByteArray("\xe2\x82") << QByteArray("\xac\xc2\xb0")
                                 << QStringLiteral("¬Â°") << black;
    }
    void splitOverTwoBursts()
    {
        QFETCH(bool, colours);
        QFETCH(bool, utf8);
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        QFETCH(QString, line);
        QFETCH(QString, runs);
        choose(colours, utf8);
        w->onClear();
        QVERIFY(pty->writeAll(first));
        QTest::qWait(150);
        QVERIFY(pty->writeAll(second));
        const int at = lineWith(line);
        QVERIFY(at >= 0);
        QCOMPARE(view()->lineText(at), line);
        QCOMPARE(runsText(view()->lineColors(at)), runs);
        // No escape shows where colour codes are read; without them, ESC stays a character.
        QCOMPARE(pane().contains(QChar(0x1b)), !colours && first.contains('\x1b'));
    }

    // Where lines end at the device's line feeds a colour goes on into the next line, the
    // line ends stay out of the text, and Save Log and the text capture write the text as
    // shown, without escapes.
    void coloursGoOnAcrossLines()
    {
        choose(true, true);
        w->lineViewController->actionLine_Feed->trigger();
        w->onClear();
        const QString capture = folder->filePath(QStringLiteral("capture.log"));
        QVERIFY(w->captureController->startCapture(capture, CaptureForm::Text));
        QVERIFY(pty->writeAll("\x1b[0;32mI (12) boot: ok\x1b[0m\r\n\x1b[1;31mE (13) fail\r\n"));
        QTest::qWait(150);
        QVERIFY(pty->writeAll("still red\x1b[0m \xc2\xb5s\r\ncut \xe2\r\nnext\r\n"));
        const int at = lineWith(QStringLiteral("still red"));
        QVERIFY(at >= 2);
        QCOMPARE(view()->lineText(at - 2), QStringLiteral("I (12) boot: ok"));
        QCOMPARE(runsText(view()->lineColors(at - 2)), runsText({{0, ansi::color256(2)}}));
        QCOMPARE(view()->lineText(at - 1), QStringLiteral("E (13) fail"));
        // Bold red is the bright red.
        QCOMPARE(runsText(view()->lineColors(at - 1)), runsText({{0, ansi::color256(9)}}));
        QCOMPARE(view()->lineText(at), QStringLiteral("still red µs"));
        QCOMPARE(runsText(view()->lineColors(at)), runsText({{0, ansi::color256(9)}, {9, BLACK}}));
        // A character cut off by its line's end shows in its own line.
        QCOMPARE(view()->lineText(at + 1), QStringLiteral("cut â"));
        QCOMPARE(view()->lineText(at + 2), QStringLiteral("next"));

        w->captureController->onStopCapture();
        const QString log = folder->filePath(QStringLiteral("saved.log"));
        QVERIFY(testsupport::saveLog(*w, log));
        const QByteArray saved = readFile(log);
        QVERIFY2(saved.contains("I (12) boot: ok\nE (13) fail\nstill red \xc2\xb5s\ncut \xc3\xa2\nnext"),
                 saved.constData());
        QVERIFY(!saved.contains('\x1b'));
        QTRY_COMPARE_WITH_TIMEOUT(readFile(capture), saved, 5000);
    }

    // A colour goes on into the next burst; a change of either choice or of the view
    // begins the decoder anew, in the default colour.
    void aChangeBeginsAnew_data()
    {
        QTest::addColumn<int>("change");
        QTest::newRow("none") << 0;
        QTest::newRow("encoding") << 1;
        QTest::newRow("view") << 2;
    }
    void aChangeBeginsAnew()
    {
        QFETCH(int, change);
        choose(true, false);
        w->onClear();
        QVERIFY(pty->writeAll("\x1b[31mred"));
        lineWith(QStringLiteral("red"));
        if (change == 1)
            w->textViewController->actionUtf8->trigger();
        if (change == 2) {
            w->actionHEX_UPPERCASE->trigger();
            QVERIFY(pty->writeAll("\x1b[32m"));
            QVERIFY(lineWith(QStringLiteral("1B 5B 33 32 6D")) >= 0);
            w->actionAscii->trigger();
        }
        QTest::qWait(150);
        QVERIFY(pty->writeAll("after"));
        const int at = lineWith(QStringLiteral("after"));
        QVERIFY(at >= 0);
        QCOMPARE(runsText(view()->lineColors(at)),
                 runsText({{0, change ? BLACK : ansi::color256(1)}}));
    }

    // The bytes of a character cut off when the port closes show as they are.
    void cutOffCharacterShowsAtClose()
    {
        choose(false, true);
        w->onClear();
        QVERIFY(pty->writeAll("ab\xe2"));
        lineWith(QStringLiteral("ab"));
        QTest::qWait(150);
        QVERIFY(!pane().contains(QStringLiteral("â")));
        w->closePort();
        QTRY_VERIFY_WITH_TIMEOUT(pane().contains(QStringLiteral("â")), 5000);
    }
};

NEROLITH_TEST_MAIN(TestTextDecoding)
#include "tst_textdecoding.moc"
