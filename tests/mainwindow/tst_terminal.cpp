// The Terminal view in the window, with its port open on a pseudo-terminal: what the
// device prints as the terminal shows it (read from the emulator's own text and from what
// it draws, not from pixels), the bytes each key puts on the line, pastes, view changes in
// the middle of a stream, the capture of the text shown, and the text encoding of sends.

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include <poll.h>
#include <unistd.h>

#include <QActionGroup>
#include <QPushButton>
#include <QMenu>
#include <QPaintEngine>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTextItem>
#include <QToolButton>

#include <qtermwidget.h>

#include "formats/ansicolors.h"
#include "formats/configpath.h"
#include "formats/viewmode.h"
#include "mainwindow/capturecontroller.h"
#include "mainwindow/findcontroller.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/terminalcontroller.h"
#include "mainwindow/textviewcontroller.h"
#include "serial/readerthread.h"
#include "session/portsession.h"
#include "testsupport.h"
#include "widgets/animationswitchbutton.h"
#include "widgets/findbar.h"
#include "widgets/outputview.h"
#include "widgets/sendbox.h"
#include "widgets/terminalview.h"

namespace {

// A run of text as the emulator draws it: its characters, its colour and where.
struct Drawn {
    QString text;
    QColor color;
    QPointF at;
    bool bold = false;
};

// Records the text a widget draws with its pen, in place of pixels.
class RecordingEngine : public QPaintEngine {
public:
    RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState &changed) override
    {
        if (changed.state() & DirtyPen)
            _pen = changed.pen().color();
    }
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
    void drawPath(const QPainterPath &) override {}
    void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
    void drawTextItem(const QPointF &at, const QTextItem &item) override
    {
        // The emulator puts a left-to-right override before each run.
        QString text = item.text();
        text.remove(QChar(0x202D));
        drawn.append({text, _pen, at, item.font().bold()});
    }
    Type type() const override { return QPaintEngine::User; }

    QList<Drawn> drawn;

private:
    QColor _pen;
};

class RecordingDevice : public QPaintDevice {
public:
    explicit RecordingDevice(QSize size) : _size(size) {}
    QPaintEngine *paintEngine() const override { return &engine; }
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth: return _size.width();
        case PdmHeight: return _size.height();
        case PdmWidthMM: return _size.width() / 4;
        case PdmHeightMM: return _size.height() / 4;
        case PdmNumColors: return INT_MAX;
        case PdmDepth: return 32;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        default: return 96;
        }
    }
    mutable RecordingEngine engine;

private:
    QSize _size;
};

QList<Drawn> drawnText(TerminalView *view)
{
    QWidget *display = view->display();
    RecordingDevice device(display->size());
    display->render(&device);
    return device.engine.drawn;
}

// The colour a run holding `text` is drawn in, or an invalid colour when none is.
QColor colorOf(const QList<Drawn> &drawn, const QString &text)
{
    for (const Drawn &d : drawn)
        if (d.text.contains(text))
            return d.color;
    return QColor();
}

QColor palette(int index) { return QColor::fromRgba(ansi::color256(index)); }

// The terminal's lines as text, without the blank ones the screen ends with.
QStringList terminalLines(TerminalView *view)
{
    QStringList lines = view->text().split(QLatin1Char('\n'));
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    for (QString &line : lines)
        line = line.trimmed();
    return lines;
}

// The device writes `bytes` into the master in pieces of `piece` bytes, `gapUs` apart,
// until all are in or `stop` is set.
void feedPaced(int master, const QByteArray &bytes, int piece, int gapUs,
               const std::atomic<bool> &stop)
{
    for (int at = 0; at < bytes.size() && !stop.load(); at += piece) {
        qsizetype done = 0;
        const QByteArray part = bytes.mid(at, piece);
        while (done < part.size() && !stop.load()) {
            const ssize_t n = ::write(master, part.constData() + done, size_t(part.size() - done));
            if (n > 0)
                done += n;
            else {
                pollfd p{master, POLLOUT, 0};
                ::poll(&p, 1, 10);
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(gapUs));
    }
}

// Whether `a` and `b` are `whole` cut into runs and dealt to two sides, each side's runs
// joined in the order of `whole`. A side's run is taken as long as its characters match
// and the other side then goes on matching for a token's length (the stream's tokens are
// unique, so no other cut would).
bool dealtInRuns(const QString &whole, const QString &a, const QString &b)
{
    if (a.size() + b.size() != whole.size())
        return false;
    const auto reach = [&whole](const QString &side, int from, int at) {
        int n = 0;
        while (from + n < side.size() && at + n < whole.size() && side[from + n] == whole[at + n])
            ++n;
        return n;
    };
    int i = 0, p = 0, q = 0;
    bool onA = reach(a, 0, 0) >= reach(b, 0, 0);
    while (i < whole.size()) {
        int &here = onA ? p : q;
        const int &there = onA ? q : p;
        const QString &side = onA ? a : b;
        const QString &other = onA ? b : a;
        int run = reach(side, here, i);
        for (; run > 0; --run) {
            const int need = std::min(8, int(whole.size()) - (i + run));
            if (reach(other, there, i + run) >= need)
                break;
        }
        if (run == 0)
            return false;
        here += run;
        i += run;
        onA = !onA;
    }
    return p == a.size() && q == b.size();
}

// Runs what it is given on its own thread when posted to from any thread, ahead of the
// events already waiting there.
class ViewChanger : public QObject {
public:
    void setChange(std::function<void()> change) { _change = std::move(change); }
    void post() { QCoreApplication::postEvent(this, new QEvent(QEvent::User), Qt::HighEventPriority); }
    bool event(QEvent *e) override
    {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        if (_change)
            _change();
        return true;
    }

private:
    std::function<void()> _change;
};

} // namespace

class TestTerminal : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        TerminalController::askPaste = [this](QWidget *, int lines) {
            askedLines = lines;
            return pasteAnswer;
        };
        askedLines = -1;
        pasteAnswer = true;
        QVERIFY(f.open());
        f.w->resize(1100, 700);
        f.w->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.w.get()));
        terminal()->actionTerminal->trigger();
        QVERIFY(terminal()->isActive());
        QTRY_VERIFY(view()->display()->hasFocus());
    }
    void cleanup()
    {
        // The window's reader posts to it until the port closes.
        changer.setChange({});
        f.close();
    }

    // The emulator takes the pane's place; the pane and its find bar come back with the
    // other views, and the window is no wider for it.
    void takesThePanesPlace()
    {
        QVERIFY(f.w->txtEdtOutput->isHidden());
        QVERIFY(view()->isVisible());
        QCOMPARE(f.w->readerThread->viewMode(), int(VIEWMODE_TERMINAL));
        const int narrowest = f.w->minimumSizeHint().width();
        f.w->actionAscii->trigger();
        QVERIFY(view()->isHidden());
        QVERIFY(f.w->txtEdtOutput->isVisible());
        QCOMPARE(f.w->readerThread->viewMode(), int(VIEWMODE_ASCII));
        QCOMPARE(f.w->minimumSizeHint().width(), narrowest);
        f.w->findController->onFind();
        QVERIFY(f.w->findController->findBar->isOpen());
        terminal()->actionTerminal->trigger();
        QVERIFY(!f.w->findController->findBar->isVisible());
    }

    // A prompt in colours, a cursor that moves back and a line erased: the screen's text
    // and the colours it is drawn in.
    void showsColouredPromptCursorMovesAndErasedLines()
    {
        QVERIFY(f.pty->writeAll("\x1b[1;32muser@board\x1b[0m:\x1b[34m~\x1b[0m$ ls\r\n"
                                "abcdef\x1b[3D\x1b[KXY\r\n"
                                "loading 10%\r\x1b[2Kdone\r\n"
                                "\x1b[38;5;208morange\x1b[0m \x1b[38;2;10;20;30mrgb\x1b[0m "
                                "\x1b[93mbright\x1b[0m \x1b[4munder\x1b[24m\r\n"
                                "\xc2\xb0" "C \xe2\x82\xac\r\n"
                                "\x1b[8;5H*\x1b[12;1Hstair\nstep\x1b[10;1H"));
        QTRY_COMPARE_WITH_TIMEOUT(terminalLines(view()).value(7), QStringLiteral("*"), 5000);
        const QStringList lines = terminalLines(view());
        QCOMPARE(lines.mid(0, 5), (QStringList{"user@board:~$ ls", "abcXY", "done",
                                               "orange rgb bright under",
                                               QStringLiteral("\u00b0C \u20ac")}));
        QVERIFY(view()->text().split('\n').value(7).startsWith(QLatin1String("    *")));
        // A bare line feed stays one: nothing on the way made it CR LF.
        QVERIFY(view()->text().split('\n').value(12).startsWith(QLatin1String("     step")));

        QTRY_VERIFY(colorOf(drawnText(view()), "user@board").isValid());
        const QList<Drawn> drawn = drawnText(view());
        // Bold green is the bright green of the palette the text view uses too.
        QCOMPARE(colorOf(drawn, "user@board"), palette(10));
        QCOMPARE(colorOf(drawn, "~"), palette(4));
        QCOMPARE(colorOf(drawn, ":"), QColor(Qt::black));
        QCOMPARE(colorOf(drawn, "orange"), QColor(0xff, 0x87, 0x00));
        QCOMPARE(colorOf(drawn, "rgb"), QColor(10, 20, 30));
        QCOMPARE(colorOf(drawn, "bright"), palette(11));
        QCOMPARE(colorOf(drawn, "abcXY"), QColor(Qt::black));
        for (const Drawn &d : drawn)
            if (d.text.contains(QLatin1String("user@board")))
                QVERIFY(d.bold);
    }

    void keysPutXtermBytesOnTheLine_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("enter");       // the setting, by name
        QTest::addColumn<QString>("backspace");
        QTest::addColumn<QByteArray>("mode");     // what the device sent first
        QTest::addColumn<QByteArray>("bytes");
        const int none = Qt::NoModifier, ctrl = Qt::ControlModifier, alt = Qt::AltModifier;
        const auto row = [](const char *name, int key, int mods, const QString &text, const QByteArray &bytes,
                            const QString &enter = QStringLiteral("CR"),
                            const QString &backspace = QStringLiteral("DEL"),
                            const QByteArray &mode = QByteArray()) {
            QTest::newRow(name) << key << mods << text << enter << backspace << mode << bytes;
        };
        row("Enter sends CR", Qt::Key_Return, none, "\r", "\r");
        row("Enter sends LF", Qt::Key_Return, none, "\r", "\n", "LF");
        row("Enter sends CR LF", Qt::Key_Return, none, "\r", "\r\n", "CR LF");
        row("keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, "\r", "\r\n", "CR LF");
        row("Backspace sends DEL", Qt::Key_Backspace, none, "\b", "\x7f");
        row("Backspace sends BS", Qt::Key_Backspace, none, "\b", "\x08", "CR", "BS");
        row("Ctrl+Backspace sends the other", Qt::Key_Backspace, ctrl, "", "\x08");
        row("Alt+Backspace", Qt::Key_Backspace, alt, "", "\x1b\x7f");
        row("Tab", Qt::Key_Tab, none, "\t", "\t");
        row("Up", Qt::Key_Up, none, "", "\x1b[A");
        row("Down", Qt::Key_Down, none, "", "\x1b[B");
        row("Right", Qt::Key_Right, none, "", "\x1b[C");
        row("Left", Qt::Key_Left, none, "", "\x1b[D");
        row("Up in application mode", Qt::Key_Up, none, "", "\x1bOA", "CR", "DEL", "\x1b[?1h");
        row("Home", Qt::Key_Home, none, "", "\x1b[H");
        row("End", Qt::Key_End, none, "", "\x1b[F");
        row("PgUp", Qt::Key_PageUp, none, "", "\x1b[5~");
        row("PgDn", Qt::Key_PageDown, none, "", "\x1b[6~");
        row("Ctrl+C", Qt::Key_C, ctrl, "\x03", "\x03");
        row("Ctrl+D", Qt::Key_D, ctrl, "\x04", "\x04");
        // Keys the window uses for its own shortcuts are the device's here.
        row("Ctrl+F, not Find", Qt::Key_F, ctrl, "\x06", "\x06");
        row("Ctrl+B, not Send Break", Qt::Key_B, ctrl, "\x02", "\x02");
        row("F3, not Find Next", Qt::Key_F3, none, "", "\x1bOR");
        row("F1", Qt::Key_F1, none, "", "\x1bOP");
        row("F5", Qt::Key_F5, none, "", "\x1b[15~");
        row("F12", Qt::Key_F12, none, "", "\x1b[24~");
        row("Esc", Qt::Key_Escape, none, "\x1b", "\x1b");
        row("Alt+x", Qt::Key_X, alt, "x", "\x1bx");
        row("Ctrl+Space", Qt::Key_Space, ctrl, " ", QByteArray(1, '\0'));
        row("a", Qt::Key_A, none, "a", "a");
        row("euro as UTF-8", 0x20ac, none, QStringLiteral("\u20ac"), "\xe2\x82\xac");
    }
    void keysPutXtermBytesOnTheLine()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, text);
        QFETCH(QString, enter);
        QFETCH(QString, backspace);
        QFETCH(QByteArray, mode);
        QFETCH(QByteArray, bytes);
        TerminalController::Settings s = terminal()->settings();
        s.enter = enterFromName(enter);
        s.backspace = backspaceKeyFromName(backspace);
        terminal()->setSettings(s);
        if (!mode.isEmpty()) {
            QVERIFY(f.pty->writeAll(mode));
            // Seen once anything after it shows.
            QVERIFY(f.pty->writeAll("ready"));
            QTRY_VERIFY(view()->text().contains(QLatin1String("ready")));
        }
        // With the text a keyboard gives with the key, shortcut checks and all.
        QTest::sendKeyEvent(QTest::Click, view()->display(), Qt::Key(key), text,
                            Qt::KeyboardModifiers(modifiers));
        QCOMPARE(f.pty->readAvailable(300), bytes);
        QVERIFY(!f.w->findController->findBar->isOpen());
    }

    // A key whose character comes with the event (as the keyboard gives it), as typed.
    void typedTextGoesOutAsUtf8()
    {
        for (const QString &typed : {QStringLiteral("\u00b5"), QStringLiteral("\u0416")}) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, typed);
            QApplication::sendEvent(view()->display(), &press);
        }
        QCOMPARE(f.pty->readAvailable(300), QByteArray("\xc2\xb5\xd0\x96"));
    }

    // With local echo the terminal shows what is typed; without it only what the device
    // sends back. An answer the emulator gives the device (its cursor position) is no echo.
    void localEchoShowsWhatIsTyped()
    {
        TerminalController::Settings s = terminal()->settings();
        s.localEcho = true;
        terminal()->setSettings(s);
        QTest::keyClicks(view()->display(), "ab");
        QTest::keyClick(view()->display(), Qt::Key_Backspace);
        QTest::keyClick(view()->display(), Qt::Key_Return);
        QTest::keyClicks(view()->display(), "c");
        QCOMPARE(f.pty->readAvailable(300), QByteArray("ab\x7f\rc"));
        QTRY_COMPARE(terminalLines(view()), (QStringList{"a", "c"}));
        QVERIFY(f.pty->writeAll("\x1b[6n"));
        QCOMPARE(f.pty->readAvailable(300), QByteArray("\x1b[2;2R"));
        QCOMPARE(terminalLines(view()), (QStringList{"a", "c"}));
    }

    // A megabyte pasted goes out whole and in order through the writer; one the device
    // holds off stops when asked, what the port took stays sent, and keys go on after it.
    void pasteOfAMegabyteArrivesWholeAndStops()
    {
        QString text;
        QByteArray expected;
        for (int i = 0; expected.size() < 1024 * 1024; ++i) {
            const QString line = QStringLiteral("line %1 of the paste, \u00b0C\n").arg(i, 6, 10, QLatin1Char('0'));
            text += line;
            expected += line.toUtf8().replace('\n', '\r');
        }
        terminal()->paste(text);
        QCOMPARE(askedLines, text.count(QLatin1Char('\n')));
        QVERIFY(terminal()->isPasting());
        QVERIFY(terminal()->btnStopPaste->isVisible());
        const QByteArray got = f.pty->readExactly(expected.size(), 30000);
        QVERIFY2(got == expected, qPrintable(QStringLiteral("%1 of %2 bytes").arg(got.size()).arg(expected.size())));
        QTRY_VERIFY(!terminal()->isPasting());
        QVERIFY(!terminal()->btnStopPaste->isVisible());

        // The device reads nothing: the paste waits on it, then is stopped.
        terminal()->paste(text);
        QVERIFY(testsupport::waitForStalledWrite(*f.w->writerThread));
        QVERIFY(terminal()->actionStop_Paste->isVisible());
        terminal()->actionStop_Paste->trigger();
        QVERIFY(!terminal()->isPasting());
        QTest::keyClick(view()->display(), Qt::Key_Z);
        const QByteArray taken = f.pty->readAvailable(500, 10000);
        QVERIFY(taken.endsWith('z'));
        QVERIFY(taken.size() < expected.size() / 2);
        QVERIFY(expected.startsWith(taken.chopped(1)));
    }

    void pasteAsksPastTenLinesAndPausesBetweenLines()
    {
        pasteAnswer = false;
        terminal()->paste(QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11"));
        QCOMPARE(askedLines, 11);
        QVERIFY(!terminal()->isPasting());
        QCOMPARE(f.pty->readAvailable(200), QByteArray());

        askedLines = -1;
        TerminalController::Settings s = terminal()->settings();
        s.pasteDelayMs = 150;
        s.enter = LineEnding::CRLF;
        terminal()->setSettings(s);
        QElapsedTimer took;
        took.start();
        terminal()->paste(QStringLiteral("ls\npwd\nid"));
        QCOMPARE(askedLines, -1);   // ten lines or fewer go without asking
        QCOMPARE(f.pty->readExactly(4, 5000), QByteArray("ls\r\n"));
        QCOMPARE(f.pty->readExactly(5, 5000), QByteArray("pwd\r\n"));
        QCOMPARE(f.pty->readExactly(2, 5000), QByteArray("id"));
        QVERIFY(took.elapsed() >= 2 * 150);
        QTRY_VERIFY(!terminal()->isPasting());
    }

    // Views changed back and forth while a stream arrives: every byte shows once, in the
    // pane or in the terminal, as the view was when it came; the port stays open.
    void viewChangesInAStreamLoseAndDoubleNothing()
    {
        // Printable characters alone, which the terminal wraps: no control character may
        // move its cursor back over what an earlier run showed.
        QByteArray stream;
        for (int i = 1; i <= 4000; ++i)
            stream += QByteArray::number(i).rightJustified(6, '0').prepend('L');
        // Each time the reader hands a chunk over, the view changes before the chunk
        // arrives: every chunk comes after the view it was read for has gone, the next one
        // is read for the other view, and both views get chunks however the stream is cut.
        // Connected while the reader does not run, which it reads on its own thread.
        int switches = 0;
        changer.setChange([&] {
            (terminal()->isActive() ? f.w->actionAscii : terminal()->actionTerminal)->trigger();
            ++switches;
        });
        QTest::mouseClick(f.w->asbtnOpen, Qt::LeftButton);   // closed, as a user closes it
        QVERIFY(!f.w->serialport.isOpen());
        connect(f.w->readerThread, &ReaderThread::readTerminal, &changer, &ViewChanger::post,
                Qt::DirectConnection);
        connect(f.w->readerThread, &ReaderThread::readLines, &changer, &ViewChanger::post,
                Qt::DirectConnection);
        QVERIFY(testsupport::openPortOn(*f.w, *f.pty));
        std::atomic<bool> stop{false};
        std::thread device(feedPaced, f.pty->master, std::cref(stream), 256, 8000, std::cref(stop));
        // The device is stopped and waited for however the test ends.
        const std::unique_ptr<void, std::function<void(void *)>> joined(&device, [&](void *) {
            stop.store(true);
            device.join();
        });
        const QString whole = QString::fromLatin1(stream);
        const auto pane = [&] {
            return f.w->txtEdtOutput->text().remove(QRegularExpression(QStringLiteral("[\r\n]")));
        };
        const auto term = [&] { return view()->text().remove(QRegularExpression(QStringLiteral("[\r\n ]"))); };
        QTRY_VERIFY_WITH_TIMEOUT(pane().size() + term().size() >= whole.size(), 20000);
        QTest::qWait(300);   // nothing more comes, nothing twice
        QCOMPARE(pane().size() + term().size(), whole.size());
        QVERIFY(f.w->serialport.isOpen());
        QVERIFY(switches >= 6);
        QVERIFY(!pane().isEmpty() && !term().isEmpty());
        QVERIFY2(dealtInRuns(whole, pane(), term()), "bytes lost, doubled or out of order");
    }

    // The capture of the text shown holds what the terminal showed as text: colour codes
    // split over two chunks and other sequences left out, each line break a line feed.
    void textCaptureHoldsTheTextWithoutEscapes()
    {
        const QString path = testsupport::temporaryHome() + QStringLiteral("/terminal.log");
        QFile::remove(path);
        QVERIFY(f.w->captureController->startCapture(path, CaptureForm::Text));
        QVERIFY(f.pty->writeAll("\x1b[0;32mI (12) wifi: connected\x1b[0m\r\n\x1b[0;3"));
        QTest::qWait(200);   // a chunk of its own ends inside the colour code
        QVERIFY(f.pty->writeAll("1mE (13) i2c: timeout\x1b[0m\r\n\x1b]0;title\x07\x1b[2K\x1b[1;34mroot@board\x1b[0m# "));
        QTRY_VERIFY(view()->text().contains(QLatin1String("root@board#")));
        f.w->captureController->onStopCapture();
        QTRY_COMPARE(testsupport::readFile(path),
                     QByteArray("I (12) wifi: connected\nE (13) i2c: timeout\nroot@board# "));
        QTRY_VERIFY(colorOf(drawnText(view()), "E (13)") == palette(1));
    }

    // Clear and Find work on the terminal while it is shown; the pane keeps its lines.
    void clearAndFindWorkOnTheTerminal()
    {
        f.w->appendLine(QStringLiteral("a line of the pane"));
        QVERIFY(f.pty->writeAll("needle in the scrollback\r\n"));
        QTRY_VERIFY(view()->text().contains(QLatin1String("needle")));
        f.w->findController->actionFind->trigger();
        QVERIFY(view()->isSearchOpen());
        QVERIFY(!f.w->findController->findBar->isOpen());
        QTest::mouseClick(f.w->btnClear, Qt::LeftButton);
        QTRY_VERIFY(!view()->text().contains(QLatin1String("needle")));
        QVERIFY(f.w->txtEdtOutput->text().contains(QLatin1String("a line of the pane")));
    }

    void bellFlashes()
    {
        QVERIFY(!view()->isFlashing());
        QVERIFY(f.pty->writeAll("\a"));
        QTRY_VERIFY(view()->isFlashing());
        QTRY_VERIFY(!view()->isFlashing());
    }

    // The context menu has Copy and Paste, and Copy takes the selection.
    void contextMenuCopiesAndPastes()
    {
        QVERIFY(f.pty->writeAll("copy me\r\n"));
        QTRY_VERIFY(view()->text().contains(QLatin1String("copy me")));
        view()->terminal()->setSelectionStart(0, 0);
        view()->terminal()->setSelectionEnd(0, 6);
        QTest::mouseClick(view()->display(), Qt::RightButton, Qt::NoModifier, QPoint(20, 20));
        QTRY_VERIFY(view()->contextMenu() && view()->contextMenu()->isVisible());
        QVERIFY(view()->actionCopy->isEnabled());
        QStringList entries;
        for (QAction *a : view()->contextMenu()->actions())
            if (a->isVisible())
                entries << (a->isSeparator() ? QStringLiteral("|") : a->text());
        QCOMPARE(entries, (QStringList{"Copy", "Paste", "|", "Find…", "Clear", "|", "Terminal Settings…"}));
        view()->contextMenu()->close();
        view()->actionCopy->trigger();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("copy me"));
        QTest::keyClick(view()->display(), Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(f.pty->readAvailable(300), QByteArray("copy me"));
    }

    // With UTF-8 chosen, an ASC send goes out as UTF-8; with Latin-1 the euro fails.
    void ascSendInUtf8()
    {
        f.w->rdoASC->setChecked(true);
        f.w->txtEdtInput->setPlainText(QStringLiteral("\u20ac 5\u00b0C"));
        f.w->textViewController->actionUtf8->trigger();
        QTest::mouseClick(f.w->btnSend, Qt::LeftButton);
        QCOMPARE(f.pty->readAvailable(300), QByteArray("\xe2\x82\xac 5\xc2\xb0" "C"));
        f.w->textViewController->actionLatin1->trigger();
        QTest::mouseClick(f.w->btnSend, Qt::LeftButton);
        QCOMPARE(f.pty->readAvailable(300), QByteArray());
        QCOMPARE(testsupport::balloonTitle(), QStringLiteral("Send Failed"));
    }

    // The view, the terminal's choices and the text view's are kept for the next start.
    void choicesAreKeptBetweenRuns()
    {
        TerminalController::Settings s;
        s.enter = LineEnding::LF;
        s.backspace = BackspaceKey::Bs;
        s.localEcho = true;
        s.scrollback = 2000;
        s.pasteDelayMs = 25;
        terminal()->setSettings(s);
        f.w->textViewController->actionUtf8->trigger();
        f.w->textViewController->actionColour_Codes->trigger();
        f.w->close();   // saves, as the window's close does
        f.close();
        MainWindow again;
        QVERIFY(again.terminalController->isActive());
        QCOMPARE(again.readerThread->viewMode(), int(VIEWMODE_TERMINAL));
        const TerminalController::Settings back = again.terminalController->settings();
        QCOMPARE(back.enter, s.enter);
        QCOMPARE(back.backspace, s.backspace);
        QCOMPARE(back.localEcho, s.localEcho);
        QCOMPARE(back.scrollback, s.scrollback);
        QCOMPARE(back.pasteDelayMs, s.pasteDelayMs);
        QCOMPARE(again.textViewController->textEncoding(), TextEncoding::Utf8);
        QVERIFY(again.textViewController->colourCodes());
        const QByteArray file = testsupport::readFile(configpath::get_config_path(QStringLiteral("Nerolith.xml")));
        QVERIFY(file.contains("<ReceiveView>Terminal</ReceiveView>"));
        QVERIFY(file.contains("<Enter>LF</Enter>"));
    }

    void viewFromTheCommandLine()
    {
        f.w->actionHEX_UPPERCASE->trigger();
        cmdline::Options options;
        options.view = QStringLiteral("terminal");
        f.w->applyCommandLine(options);
        QVERIFY(terminal()->isActive());
        options.view = QStringLiteral("hex");
        f.w->applyCommandLine(options);
        QVERIFY(f.w->actionHex_lowercase->isChecked());
        QCOMPARE(f.w->readerThread->viewMode(), int(VIEWMODE_HEX_LOWERCASE));
    }

private:
    TerminalController *terminal() const { return f.w->terminalController; }
    TerminalView *view() const { return f.w->terminalController->terminalView; }

    testsupport::OpenWindowFixture f;
    ViewChanger changer;
    int askedLines = -1;
    bool pasteAnswer = true;
};

NEROLITH_TEST_MAIN(TestTerminal)
#include "tst_terminal.moc"
