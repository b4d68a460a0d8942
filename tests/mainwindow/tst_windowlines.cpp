// The control lines through the window: the status bar's toggles and indicators, pulse,
// break and the lines at open, on real pseudo-terminals. A pseudo-terminal has no modem
// lines, so most cases play them through the ioctl stand-in of fakemodemlines.h; the last
// one takes the pseudo-terminal as it is.

#include <algorithm>
#include <chrono>

#include <QLabel>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>

#include <sys/ioctl.h>

#include "formats/configpath.h"
#include "mainwindow/linescontroller.h"
#include "mainwindow/mainwindow.h"
#include "serial/fakemodemlines.h"
#include "serial/readerthread.h"
#include "testsupport.h"
#include "widgets/animationswitchbutton.h"
#include "widgets/balloontip.h"
#include "widgets/linesbar.h"
#include "widgets/outputview.h"

using Clock = std::chrono::steady_clock;

namespace {

// The calls that set the outputs and name `line` in their argument; with 0, all of them.
bool setsOutput(const fakelines::Call &c, int line)
{
    // TIOCMBIS and TIOCMBIC carry just the bits to raise or drop, while TIOCMSET carries the whole
    // new state. A TIOCMSET with only TIOCM_RTS therefore lowers DTR but is not found when asking
    // for DTR.
    return (c.request == TIOCMSET || c.request == TIOCMBIS || c.request == TIOCMBIC)
           && (line == 0 || (c.bits & line));
}

// Keeps the recorded order, which the pulse case relies on when it takes the first call as the
// drop and the second as the rise.
std::vector<fakelines::Call> callsOf(int line)
{
    std::vector<fakelines::Call> found;
    for (const fakelines::Call &c : fakelines::calls())
        if (setsOutput(c, line))
            found.push_back(c);
    return found;
}

// split() returns at least one element even for an empty pane, so last() is valid. If the text
// ended in a line break, the result would be an empty string.
QString lastPaneLine(MainWindow &w)
{
    return w.txtEdtOutput->toPlainText().split('\n').last();
}

} // namespace

class TestWindowLines : public QObject {
    Q_OBJECT

    testsupport::OpenWindowFixture f;

    // Looked up on each call because a case may put a new window into the fixture. The fixture
    // must already hold one.
    LinesController *lines() const { return f.w->linesController; }

    // Opens the fixture's window and waits until the bar shows the lines it has read.
    bool openAndWaitForLines()
    {
        if (!f.open())
            return false;
        QSignalSpy known(f.w->_session, &PortSession::linesChanged);
        // The lines may already have been read while open() ran. wait() counts only a new signal
        // and would then sit out its 5000 ms and fail, so the known state is asked first.
        return f.w->_session->linesKnown() || known.wait(5000);
    }

private slots:
    // Each case and each data row starts with DTR and RTS raised, the state that the expected
    // outputs below are worked out from.
    void init()
    {
        fakelines::enable(true);
        fakelines::setOutputs(TIOCM_DTR | TIOCM_RTS);   // as the kernel raises both at open
    }

    void cleanup()
    {
        f.close();
        fakelines::enable(false);
    }

    void togglesSetTheLineAndShowIt()
    {
        QVERIFY(openAndWaitForLines());
        LinesBar *bar = lines()->linesBar;
        QCOMPARE(bar->parentWidget(), f.w->statusbar);
        QVERIFY(bar->btnDTR->isChecked() && bar->btnRTS->isChecked());

        // Each row gives the outputs after its click, building on the row before: both up, then
        // RTS alone, none, DTR alone, both again. The order of the rows therefore matters.
        const struct {
            QToolButton *button;
            int expected;
        } clicks[] = {
            {bar->btnDTR, TIOCM_RTS},
            {bar->btnRTS, 0},
            {bar->btnDTR, TIOCM_DTR},
            {bar->btnRTS, TIOCM_DTR | TIOCM_RTS},
        };
        for (const auto &click : clicks) {
            QTest::mouseClick(click.button, Qt::LeftButton);
            // Compared directly after the click, so the toggle must have set the line by the time
            // its click handler returns.
            QCOMPARE(fakelines::outputs(), click.expected);
            QCOMPARE(bar->btnDTR->isChecked(), bool(click.expected & TIOCM_DTR));
            QCOMPARE(bar->btnRTS->isChecked(), bool(click.expected & TIOCM_RTS));
        }
        QVERIFY(testsupport::balloonTitle().isEmpty());
    }

    void indicatorsFollowPlayedChangesAndGreyWhenClosed()
    {
        QVERIFY(openAndWaitForLines());
        LinesBar *bar = lines()->linesBar;
        QLabel *const labels[] = {bar->lblCTS, bar->lblDSR, bar->lblDCD, bar->lblRI};
        // Paired by index with the labels above; both arrays must keep the same order.
        const int bits[] = {TIOCM_CTS, TIOCM_DSR, TIOCM_CD, TIOCM_RI};
        // Across the four steps each input is seen both lit and dark, and the last step has all of
        // them off. RI, for example, is dark, lit, dark, dark.
        for (int inputs : {TIOCM_CTS | TIOCM_CD, int(TIOCM_RI), TIOCM_DSR | TIOCM_CTS, 0}) {
            fakelines::setInputs(inputs);
            for (size_t i = 0; i < std::size(labels); ++i) {
                // The change is noticed by a later read of the port, so the label is polled
                // instead of being checked at once.
                QTRY_COMPARE(bar->isLit(labels[i]), bool(inputs & bits[i]));
                QVERIFY(labels[i]->isEnabled());
            }
        }
        // Lights one indicator before closing; otherwise the check that it goes dark would pass
        // without anything having happened.
        fakelines::setInputs(TIOCM_CTS);
        QTRY_VERIFY(bar->isLit(bar->lblCTS));

        QTest::mouseClick(f.w->asbtnOpen, Qt::LeftButton);
        QVERIFY(!f.w->serialport.isOpen());
        for (QWidget *widget : {static_cast<QWidget *>(bar->btnDTR), static_cast<QWidget *>(bar->btnRTS),
                                static_cast<QWidget *>(bar->lblCTS)})
            QVERIFY(!widget->isEnabled());
        QVERIFY(!bar->isLit(bar->lblCTS));
        QVERIFY(!bar->btnDTR->isChecked());
        QVERIFY(bar->lblCTS->toolTip().contains(QStringLiteral("closed")));
        QVERIFY(!lines()->actionSend_Break->isEnabled() && !lines()->actionPulse_DTR->isEnabled());
    }

    // What the user chose for open is set before the reader starts, so before the first
    // byte is read; "leave" asks the port for nothing, and RTS/CTS keeps RTS the driver's.
    void linesAtOpenComeBeforeReading_data()
    {
        QTest::addColumn<int>("dtr");
        QTest::addColumn<int>("rts");
        QTest::addColumn<bool>("rtscts");
        // The expected state after opening, starting from both lines raised by init(). Clearing
        // DTR and setting RTS, for instance, leaves TIOCM_RTS.
        QTest::addColumn<int>("outputs");
        QTest::newRow("leave both") << int(LineAtOpen::Leave) << int(LineAtOpen::Leave) << false
                                    << (TIOCM_DTR | TIOCM_RTS);
        QTest::newRow("clear DTR, set RTS") << int(LineAtOpen::Clear) << int(LineAtOpen::Set) << false
                                            << int(TIOCM_RTS);
        QTest::newRow("clear both") << int(LineAtOpen::Clear) << int(LineAtOpen::Clear) << false << 0;
        QTest::newRow("leave DTR, clear RTS") << int(LineAtOpen::Leave) << int(LineAtOpen::Clear)
                                              << false << int(TIOCM_DTR);
        // Clear is chosen for both, but only DTR drops: under RTS/CTS the choice for RTS is not
        // applied, so it stays raised.
        QTest::newRow("clear RTS under RTS/CTS") << int(LineAtOpen::Clear) << int(LineAtOpen::Clear)
                                                 << true << int(TIOCM_RTS);
    }

    void linesAtOpenComeBeforeReading()
    {
        QFETCH(int, dtr);
        QFETCH(int, rts);
        QFETCH(bool, rtscts);
        QFETCH(int, outputs);
        testsupport::freshStart();
        // The window and the pseudo-terminal are put together by hand because the choices must be
        // made between building the window and opening the port.
        f.w = std::make_unique<MainWindow>();
        f.pty = std::make_unique<testsupport::Pty>();
        lines()->setDtrAtOpen(LineAtOpen(dtr));
        lines()->setRtsAtOpen(LineAtOpen(rts));
        f.w->chkRTSCTS->setChecked(rtscts);
        // The zero time point stands for "not started yet" and is what the polling below waits to
        // see replaced.
        Clock::time_point readerStarted{};
        // A direct connection runs the lambda in the starting thread, before its run() begins. A
        // queued one would take the time only when the window's event loop got round to it, and a
        // line call made too late could still look early.
        connect(f.w->readerThread, &QThread::started, this,
                [&readerStarted] { readerStarted = Clock::now(); }, Qt::DirectConnection);
        QVERIFY(testsupport::openPortOn(*f.w, *f.pty));
        QTRY_VERIFY(readerStarted != Clock::time_point{});

        QCOMPARE(fakelines::outputs(), outputs);
        // Lines asked for go in one call (both together, so that they pass no state
        // between), and a line left alone is never named nor moved by it.
        const bool dtrLeft = LineAtOpen(dtr) == LineAtOpen::Leave;
        // RTS/CTS counts as leaving RTS alone, whatever was chosen for it.
        const bool rtsLeft = LineAtOpen(rts) == LineAtOpen::Leave || rtscts;
        const auto calls = callsOf(0);
        // With "clear both" there must be one call and not two; with "leave both" there must be
        // none. callsOf(0) takes in every call that sets outputs, so an extra one fails here.
        QCOMPARE(calls.size(), size_t(dtrLeft && rtsLeft ? 0 : 1));
        for (const fakelines::Call &c : calls) {
            QVERIFY(c.at < readerStarted);
            for (const auto &[left, line] : {std::pair(dtrLeft, TIOCM_DTR), std::pair(rtsLeft, TIOCM_RTS)}) {
                if (!left)
                    continue;
                // A line left alone must still be up after the call.
                QVERIFY(c.outputs & line);
                // TIOCMSET has to repeat the state of every line, so naming the left one is
                // allowed there. The two calls that change single bits must not mention it.
                QVERIFY(c.request == TIOCMSET || !(c.bits & line));
            }
        }
    }

    // Inputs that differ at every read (noise on a fast UART's lines) must not bury the
    // window in reports: it goes on answering, the bar ends up showing the lines as they
    // are, and the port closes at once.
    void noisyInputsLeaveTheWindowAnswering()
    {
        QVERIFY(openAndWaitForLines());
        LinesBar *bar = lines()->linesBar;
        // Created after the lines are known, so the reports from opening are not counted against
        // the limit below.
        QSignalSpy reports(f.w->_session, &PortSession::linesChanged);
        fakelines::toggleInputs(TIOCM_CTS | TIOCM_DSR);
        const auto noiseStart = Clock::now();
        long long slowestAnswerMs = 0;
        while (Clock::now() - noiseStart < std::chrono::seconds(1)) {
            bool answered = false;
            const auto asked = Clock::now();
            // The zero timer fires when the window's event loop gets to it. The time until then
            // shows how far the window has fallen behind with its queued work.
            QTimer::singleShot(0, f.w.get(), [&answered] { answered = true; });
            QTRY_VERIFY_WITH_TIMEOUT(answered, 5000);
            slowestAnswerMs = std::max<long long>(
                slowestAnswerMs,
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count());
            // Keeps the event loop running between two questions, so that reports go on being
            // handled as they would in use.
            QTest::qWait(50);
        }
        fakelines::toggleInputs(0);
        fakelines::setInputs(TIOCM_CD);
        const double seconds = std::chrono::duration<double>(Clock::now() - noiseStart).count();
        const int noisyReports = reports.count();
        qInfo("noise for %.2f s: %d reports; the slowest answer took %lld ms", seconds,
              noisyReports, slowestAnswerMs);
        // The limit grows with the time actually taken: 1.1 seconds allow 33 reports. A slow
        // machine that needs longer is therefore not failed for it.
        QVERIFY2(noisyReports <= int(30 * seconds), qPrintable(QString::number(noisyReports)));
        QVERIFY2(slowestAnswerMs < 500, qPrintable(QString::number(slowestAnswerMs)));

        // The last state must get through even though reports are held back during the noise; the
        // lines changed last must not be lost.
        QTRY_VERIFY(bar->isLit(bar->lblDCD) && !bar->isLit(bar->lblCTS) && !bar->isLit(bar->lblDSR));
        // Noise starts again so that the port is closed while inputs are still changing.
        fakelines::toggleInputs(TIOCM_CTS);
        QTest::qWait(100);
        const auto closing = Clock::now();
        QTest::mouseClick(f.w->asbtnOpen, Qt::LeftButton);
        QVERIFY(!f.w->serialport.isOpen());
        QVERIFY(Clock::now() - closing < std::chrono::seconds(1));
    }

    // Uses three windows in turn: one that changes nothing, one that changes all four choices, and
    // one that must find them again. The first two are closed and destroyed before the file is
    // read.
    void choicesSurviveARestartAndStayOutOfAnUntouchedFile()
    {
        testsupport::freshStart();
        const QString path = configpath::get_config_path(SETTINGS_FILE);
        {
            MainWindow w;
            QCOMPARE(w.linesController->dtrAtOpen(), LineAtOpen::Leave);
            QCOMPARE(w.linesController->rtsAtOpen(), LineAtOpen::Leave);
            QCOMPARE(w.linesController->pulseMs(), 100);
            QCOMPARE(w.linesController->breakMs(), 250);
            w.close();
        }
        // Defaults are not written out, so a file from a window whose choices were never touched
        // has no such section.
        QVERIFY(!testsupport::readFile(path).contains("ControlLines"));
        {
            MainWindow w;
            // Each of the four new values differs from its default, so one that failed to be saved
            // or loaded shows up below.
            w.linesController->setDtrAtOpen(LineAtOpen::Clear);
            w.linesController->setRtsAtOpen(LineAtOpen::Set);
            w.linesController->setPulseMs(50);
            w.linesController->setBreakMs(1000);
            w.close();
        }
        QVERIFY(testsupport::readFile(path).contains("<DTRAtOpen>clear</DTRAtOpen>"));
        // Built after the file was written, so its values can only have come from there.
        MainWindow w;
        QCOMPARE(w.linesController->dtrAtOpen(), LineAtOpen::Clear);
        QCOMPARE(w.linesController->rtsAtOpen(), LineAtOpen::Set);
        QCOMPARE(w.linesController->pulseMs(), 50);
        QCOMPARE(w.linesController->breakMs(), 1000);
    }

    void pulseHoldsTheLineForItsLength_data()
    {
        QTest::addColumn<int>("ms");
        QTest::addColumn<bool>("dtr");
        QTest::newRow("DTR 100 ms") << 100 << true;
        QTest::newRow("RTS 20 ms") << 20 << false;
    }

    void pulseHoldsTheLineForItsLength()
    {
        QFETCH(int, ms);
        QFETCH(bool, dtr);
        QVERIFY(openAndWaitForLines());
        lines()->setPulseMs(ms);
        // The line that the pulse is expected to drop and raise; the other one is checked at the
        // end to have kept its state.
        const int line = dtr ? TIOCM_DTR : TIOCM_RTS;
        // Set up before the action is triggered, so that the end of even a very short pulse is
        // caught.
        QSignalSpy ended(f.w->_session, &PortSession::lineActionEnded);
        (dtr ? lines()->actionPulse_DTR : lines()->actionPulse_RTS)->trigger();
        QVERIFY(ended.wait(5000));
        QCOMPARE(ended.first().at(2).toString(), QString());

        const auto calls = callsOf(line);
        // Exactly two calls may name the line: one to drop it and one to raise it again.
        QCOMPARE(calls.size(), size_t(2));
        QCOMPARE(calls[0].request, (unsigned long)TIOCMBIC);
        QCOMPARE(calls[1].request, (unsigned long)TIOCMBIS);
        const auto held = std::chrono::duration_cast<std::chrono::microseconds>(calls[1].at - calls[0].at);
        // The time is taken between the two recorded calls, not at the window. For 20 ms, anything
        // from 20000 to 30000 us passes; a pulse that is too short fails as well as one that drags
        // on.
        QVERIFY2(held >= std::chrono::milliseconds(ms) && held <= std::chrono::milliseconds(ms + 10),
                 qPrintable(QStringLiteral("held %1 us").arg(held.count())));
        QCOMPARE(fakelines::outputs(), TIOCM_DTR | TIOCM_RTS);
        QVERIFY(lines()->linesBar->btnDTR->isChecked() && lines()->linesBar->btnRTS->isChecked());
    }

    void breakIsSentAndShownInThePane()
    {
        QVERIFY(f.open());
        QCOMPARE(lines()->actionSend_Break->shortcut(), QKeySequence(QStringLiteral("Ctrl+B")));
        QSignalSpy ended(f.w->_session, &PortSession::lineActionEnded);
        // From the send box, where the user's hands are.
        f.w->show();
        // A keyboard shortcut is matched only in the active window, so the key press has to wait
        // for activation.
        QVERIFY(QTest::qWaitForWindowActive(f.w.get()));
        f.w->txtEdtInput->setFocus();
        const auto asked = Clock::now();
        QTest::keyClick(f.w->txtEdtInput, Qt::Key_B, Qt::ControlModifier);
        // The window does not wait for the break, which lasts 250 ms.
        QVERIFY(Clock::now() - asked < std::chrono::milliseconds(250));
        // Checked before the end of the break is awaited: the line appears when the break is asked
        // for, not when it is over.
        QCOMPARE(lastPaneLine(*f.w), QStringLiteral("Break 250 ms"));
        QCOMPARE(f.w->txtEdtOutput->lineColor(f.w->txtEdtOutput->lineCount() - 1), QColor(Qt::blue));
        // The shortcut must be used up by the action, leaving no character in the send box.
        QVERIFY(f.w->txtEdtInput->toPlainText().isEmpty());
        QVERIFY(ended.wait(5000));
        QCOMPARE(ended.first().at(0).value<LineAction>(), LineAction::Break);
        std::vector<unsigned long> breaks;
        for (const fakelines::Call &c : fakelines::calls())
            if (c.request == TIOCSBRK || c.request == TIOCCBRK)
                breaks.push_back(c.request);
        // The break must be switched on once and off once, in that order, with no further break
        // calls.
        QCOMPARE(breaks, (std::vector<unsigned long>{TIOCSBRK, TIOCCBRK}));
    }

    void rtsIsTheDriversUnderRtsCts()
    {
        QVERIFY(openAndWaitForLines());
        LinesBar *bar = lines()->linesBar;
        // Changed while the port is open, so the bar and the menu actions must follow at once,
        // without a reopening. Only RTS is taken away; DTR stays with the user, and clearing the
        // box gives RTS back.
        f.w->chkRTSCTS->setChecked(true);
        QVERIFY(!bar->btnRTS->isEnabled());
        QVERIFY(bar->btnRTS->toolTip().contains(QStringLiteral("RTS/CTS")));
        QVERIFY(!lines()->actionPulse_RTS->isEnabled());
        QVERIFY(bar->btnDTR->isEnabled() && lines()->actionPulse_DTR->isEnabled());
        f.w->chkRTSCTS->setChecked(false);
        QVERIFY(bar->btnRTS->isEnabled());
        QVERIFY(lines()->actionPulse_RTS->isEnabled());
        QVERIFY(!bar->btnRTS->toolTip().contains(QStringLiteral("RTS/CTS")));
    }

    // A pseudo-terminal as it is has no lines: the bar says so and offers nothing to click,
    // once per open, with nothing in the error log and no balloon.
    void portWithoutLinesSaysSoOncePerOpen()
    {
        // Undoes what init() turned on. It must come before the port opens, so that the first
        // question about the lines already meets the bare pseudo-terminal.
        fakelines::enable(false);
        QVERIFY(f.open());
        LinesBar *bar = lines()->linesBar;
        // Created after the first open has returned and still expected to count its report, which
        // therefore has to come afterwards.
        QSignalSpy unavailable(f.w->_session, &PortSession::linesUnavailable);
        // The first round uses the port already opened above. The second opens the same
        // pseudo-terminal again, to show that the notice returns with a new open.
        for (int open = 1; open <= 2; ++open) {
            if (open == 2)
                QVERIFY(testsupport::openPortOn(*f.w, *f.pty));
            QTRY_VERIFY(bar->btnDTR->toolTip().contains(QStringLiteral("not available")));
            // The tooltips say it plainly; the system's words are the diagnostic line's.
            for (QWidget *widget : {static_cast<QWidget *>(bar->btnDTR),
                                    static_cast<QWidget *>(bar->btnRTS),
                                    static_cast<QWidget *>(bar->lblDCD)}) {
                QVERIFY(!widget->isEnabled());
                QVERIFY2(widget->toolTip().endsWith(QStringLiteral(": not available on this port")),
                         qPrintable(widget->toolTip()));
                QVERIFY(!widget->toolTip().contains(QLatin1Char('(')));
            }
            QVERIFY(!lines()->actionPulse_DTR->isEnabled());
            QVERIFY(!lines()->actionPulse_RTS->isEnabled());
            // A break still goes: a pseudo-terminal takes it.
            QVERIFY(lines()->actionSend_Break->isEnabled());
            // A request that slips through before the bar knows is not another report.
            lines()->onDtrRequested(false);
            // Gives a second report time to arrive; without the wait the count could be right
            // merely because it was taken too early.
            QTest::qWait(100);
            // One report for each open so far: 1 in the first round, 2 in the second.
            QCOMPARE(unavailable.count(), open);
            QVERIFY(testsupport::balloonTitle().isEmpty());
            // Closing here lets the second round open the port anew.
            QTest::mouseClick(f.w->asbtnOpen, Qt::LeftButton);
            QVERIFY(!f.w->serialport.isOpen());
        }
        QVERIFY(testsupport::readFile(configpath::get_config_path(ERROR_LOG_FILE)).isEmpty());
    }
};

// The generated .moc must be included after the class it describes, so it follows at the end of
// the file.
NEROLITH_TEST_MAIN(TestWindowLines)
#include "tst_windowlines.moc"
