// Automatic responses on a real pseudo-terminal, without a window: the device side runs
// on a thread of its own and takes the time of everything that reaches it.
#include "serialsupport.h"

#include <QSignalSpy>

#include "autorulesupport.h"
#include "devicethread.h"
#include "formats/errors.h"
#include "formats/viewmode.h"
#include "serial/readerthread.h"
#include "session/autoresponder.h"
#include "session/portsession.h"

using testsupport::DeviceThread;
using testsupport::steadyMs;

using testsupport::autoRule;

namespace {

// A port open on a pseudo-terminal with its responder.
struct Setup {
    Setup(DeviceThread::Answer answer = {}) : device(pty.master, std::move(answer))
    {
        // A refusal ("Device or resource busy" when another test had the same pty number a
        // moment ago) is told by the test, not thrown out of it.
        try {
            session.open(testsupport::portSettings(pty.slavePath));
        } catch (const std::exception &e) {
            openError = QString::fromLocal8Bit(e.what());
        }
        session.reader()->setViewMode(VIEWMODE_HEX_UPPERCASE);
    }
    ~Setup() { session.close(); }

    QString openError;
    testsupport::Pty pty;
    PortSession session;
    AutoResponder responder{&session};
    DeviceThread device;
};

} // namespace

class TestAutoResponder : public QObject {
    Q_OBJECT

private slots:
    // The bytes are looked at as they are read, not once the chunk has been gathered: a
    // prompt that begins a burst is answered after the rule's delay and little more.
    void textRuleAnswersAfterItsDelay_data()
    {
        QTest::addColumn<int>("delayMs");
        QTest::newRow("at once") << 0;
        QTest::newRow("100 ms") << 100;
        QTest::newRow("300 ms") << 300;
    }
    void textRuleAnswersAfterItsDelay()
    {
        QFETCH(int, delayMs);
        Setup s;
        QVERIFY2(s.openError.isEmpty(), qPrintable(s.openError));
        QSignalSpy responded(&s.responder, &AutoResponder::responded);
        s.responder.setRules({autoRule(MatchForm::Text, "login: ", ResponseForm::TextEscaped,
                                   "root\\r", delayMs)});
        QTest::qWait(100);
        const double sent = s.device.write("Debian GNU/Linux 12\r\nlogin: ");
        QTRY_COMPARE(s.device.received(), QByteArray("root\r"));
        const double took = s.device.times().front() - sent;
        QVERIFY2(took >= delayMs - 1 && took <= delayMs + 20, qPrintable(QString::number(took)));
        QTRY_COMPARE(responded.size(), 1);
        QCOMPARE(responded.at(0).at(1).toString(), QStringLiteral("root<CR>"));
        QCOMPARE(s.responder.firedCount(0), 1);
    }

    // 02 10 03 arrives as two chunks 150 ms apart (a chunk is gathered for 50 ms): one
    // answer, when the frame is whole; the next frame, split again, gets its own.
    void hexRuleSplitOverTwoChunksFiresOnce()
    {
        Setup s;
        QVERIFY2(s.openError.isEmpty(), qPrintable(s.openError));
        QSignalSpy chunks(&s.session, &PortSession::receivedLines);
        s.responder.setRules({autoRule(MatchForm::Hex, "02 10 03", ResponseForm::Hex, "06")});
        s.device.write(QByteArray("\x00\x02\x10", 3));
        QTRY_COMPARE(chunks.size(), 1);
        QTest::qWait(100);
        QCOMPARE(s.device.received(), QByteArray());
        s.device.write(QByteArray("\x03\x02", 2));
        QTRY_COMPARE(s.device.received(), QByteArray("\x06"));
        QTRY_COMPARE(chunks.size(), 2);
        s.device.write(QByteArray("\x10\x03", 2));
        QTRY_COMPARE(s.device.received(), QByteArray("\x06\x06"));
        QTest::qWait(150);
        QCOMPARE(s.device.received(), QByteArray("\x06\x06"));
        QCOMPARE(s.responder.firedCount(0), 2);
    }

    void expressionRuleAnswersEachMatch()
    {
        Setup s;
        QVERIFY2(s.openError.isEmpty(), qPrintable(s.openError));
        s.responder.setRules({autoRule(MatchForm::Expression, "AT\\+\\w+\\r", ResponseForm::TextEscaped,
                                   "\\r\\nOK\\r\\n")});
        s.device.write("AT+CSQ");
        QTest::qWait(120);
        s.device.write("\rATI\rAT+GMR\r");
        QTRY_COMPARE(s.device.received(), QByteArray("\r\nOK\r\n\r\nOK\r\n"));
        QTest::qWait(100);
        QCOMPARE(s.responder.firedCount(0), 2);   // ATI has no plus
    }

    // Five prompts, each in a burst of its own: as many answers as the rule allows; the
    // count starts again when the port opens again.
    void answersAsOftenAsTheRuleAllows_data()
    {
        QTest::addColumn<int>("times");
        QTest::addColumn<int>("answers");
        QTest::newRow("every time") << 0 << 5;
        QTest::newRow("once per open") << 1 << 1;
        QTest::newRow("three times") << 3 << 3;
    }
    void answersAsOftenAsTheRuleAllows()
    {
        QFETCH(int, times);
        QFETCH(int, answers);
        Setup s;
        QVERIFY2(s.openError.isEmpty(), qPrintable(s.openError));
        s.responder.setRules({autoRule(MatchForm::Text, "?", ResponseForm::Hex, "2A", 0, times)});
        for (int i = 0; i < 5; ++i) {
            s.device.write("?");
            QTest::qWait(80);
        }
        QTRY_COMPARE(s.device.received(), QByteArray(answers, '*'));
        QCOMPARE(s.responder.firedCount(0), answers);
        s.session.close();
        QCOMPARE(s.responder.firedCount(0), answers);   // shown until the next open
        s.session.open(testsupport::portSettings(s.pty.slavePath));
        QCOMPARE(s.responder.firedCount(0), 0);
        s.device.write("?");
        QTRY_COMPARE(s.device.received(), QByteArray(answers + 1, '*'));
    }

    // What the program sends is never looked at: an answer that holds its own match, to a
    // device that does not echo, goes out once.
    void ownResponseIsNotMatched()
    {
        Setup s;
        QVERIFY2(s.openError.isEmpty(), qPrintable(s.openError));
        s.responder.setRules({autoRule(MatchForm::Text, "OK", ResponseForm::TextEscaped, "OK OK\\r")});
        s.device.write("OK");
        QTRY_COMPARE(s.device.received(), QByteArray("OK OK\r"));
        QTest::qWait(300);
        QCOMPARE(s.device.received(), QByteArray("OK OK\r"));
        QCOMPARE(s.responder.firedCount(0), 1);
    }

    // A device that echoes everything back feeds the rule its own answer: the rule fires
    // 20 times, is turned off on the 21st, and the loop ends.
    void stormGuardTurnsOffRuleOfEchoingDevice()
    {
        Setup s([](const QByteArray &read) { return read; });
        QVERIFY2(s.openError.isEmpty(), qPrintable(s.openError));
        QSignalSpy storm(&s.responder, &AutoResponder::stormStopped);
        QSignalSpy changed(&s.responder, &AutoResponder::ruleChanged);
        s.responder.setRules({autoRule(MatchForm::Text, "ping", ResponseForm::TextEscaped, "ping\\r"),
                              autoRule(MatchForm::Text, "pong", ResponseForm::Hex, "21")});
        s.device.write("ping");
        QTRY_COMPARE_WITH_TIMEOUT(storm.size(), 1, 3000);
        QCOMPARE(storm.at(0).at(0).toInt(), 0);
        QVERIFY(!s.responder.rules().at(0).enabled);
        QVERIFY(s.responder.rules().at(1).enabled);
        QCOMPARE(s.responder.firedCount(0), AutoResponder::STORM_FIRINGS);
        QTest::qWait(300);
        QCOMPARE(s.device.received().count("ping\r"), AutoResponder::STORM_FIRINGS);
        // The other rule still answers.
        s.device.write("pong");
        QTRY_VERIFY(s.device.received().endsWith("!"));
        QCOMPARE(storm.size(), 1);
        QVERIFY(!changed.isEmpty());
    }

    void quickSendRowIsResolvedWhenTheRuleFires()
    {
        Setup s;
        QVERIFY2(s.openError.isEmpty(), qPrintable(s.openError));
        QSignalSpy failed(&s.responder, &AutoResponder::failed);
        QList<int> asked;
        s.responder.setRowResolver([&asked](int row) {
            asked << row;
            if (row != 1)
                throw ValueError(QStringLiteral("'zz' is not hexadecimal."));
            return AutoResponder::RowResponse{QByteArray("\x01\x02"), QStringLiteral("01 02 ")};
        });
        s.responder.setRules({autoRule(MatchForm::Text, "a", ResponseForm::QuickSendRow, "2"),
                              autoRule(MatchForm::Text, "b", ResponseForm::QuickSendRow, "3")});
        s.device.write("a");
        QTRY_COMPARE(s.device.received(), QByteArray("\x01\x02"));
        s.device.write("b");
        QTRY_COMPARE(failed.size(), 1);
        QCOMPARE(failed.at(0).at(0).toInt(), 1);
        QCOMPARE(failed.at(0).at(1).toString(), QStringLiteral("'zz' is not hexadecimal."));
        QCOMPARE(asked, (QList<int>{1, 2}));
    }

    // Without an enabled rule that can match, the reader hands over no reads.
    void asksForTheBytesOnlyWhileARuleCanMatch()
    {
        Setup s;
        QVERIFY2(s.openError.isEmpty(), qPrintable(s.openError));
        QSignalSpy arrived(&s.session, &PortSession::arrived);
        QSignalSpy chunks(&s.session, &PortSession::receivedLines);
        AutoRule off = autoRule(MatchForm::Text, "x", ResponseForm::Hex, "01");
        off.enabled = false;
        s.responder.setRules({off, autoRule(MatchForm::Hex, "0G", ResponseForm::Hex, "01")});
        s.device.write("x");
        QTRY_COMPARE(chunks.size(), 1);
        QCOMPARE(arrived.size(), 0);
        off.enabled = true;
        s.responder.setRule(0, off);
        s.device.write("x");
        QTRY_COMPARE(s.device.received(), QByteArray("\x01"));
        QVERIFY(arrived.size() > 0);
    }
};

NEROLITH_CORE_TEST_MAIN(TestAutoResponder)
#include "tst_autoresponder.moc"
