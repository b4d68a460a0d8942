// Sending from the send box and the loop send, checked on the wire of a pseudo-terminal.

#include <QLabel>
#include <QLineEdit>

#include "mainwindow/mainwindow.h"
#include "widgets/typedtext.h"
#include "serial/loopsendthread.h"
#include "testsupport.h"
#include "widgets/animationswitchbutton.h"
#include "widgets/balloontip.h"
#include "widgets/combo.h"

using testsupport::balloonMessage;
using testsupport::balloonTitle;

// The fixture supplies the window `w` and the pseudo-terminal `pty`, the far end of the port the
// window has open. A test drives the widgets, then compares what arrived at `pty` with what the
// output pane echoed.
class TestTransmit : public QObject, testsupport::OpenWindowFixture {
    Q_OBJECT

    // As shown: toPlainText would turn the no-break spaces of an echo into blanks.
    QString pane() const { return w->txtEdtOutput->text(); }

private slots:
    // Qt Test calls init and cleanup around each data row too, so no row sees the text, send mode
    // or loop state left by another.
    void init() { QVERIFY(open()); }
    void cleanup() { close(); }

    void hexTable_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<QString>("echo");
        QTest::newRow("pairs") << "31 32 FF" << QByteArray::fromHex("3132ff") << "31 32 FF ";
        // Blanks are dropped before the digits are paired from the left: 1 2 3 becomes 12 and a
        // lone 3, which goes out as 03.
        QTest::newRow("spaces do not separate") << "1 2 3" << QByteArray::fromHex("1203") << "12 03 ";
        // A last digit without a partner is the low half of its byte, so abc gives AB 0C and not
        // 0A BC.
        QTest::newRow("odd last digit") << "abc" << QByteArray::fromHex("ab0c") << "AB 0C ";
        QTest::newRow("line breaks removed") << "01 02\r\n03" << QByteArray::fromHex("010203") << "01 02 03 ";
    }

    void hexTable()
    {
        QFETCH(QString, input);
        QFETCH(QByteArray, wire);
        QFETCH(QString, echo);
        w->txtEdtInput->setPlainText(input);
        w->btnSend->click();
        QCOMPARE(pty->readExactly(wire.size()), wire);
        // The echo starts on a new line and is rebuilt from the bytes, with a blank after each,
        // rather than copied from the input.
        QCOMPARE(pane(), "\n" + echo);
    }

    void hexFailureNamesGroupBeforeAnything_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("message");
        // The first group is valid, yet it must not go out: the whole input is parsed before
        // anything is echoed or written.
        QTest::newRow("bad digit") << "31 3G" << "'3G' is not hexadecimal.";
        // Pairing gives 0x and 41, so a C-style prefix fails at the first group.
        QTest::newRow("prefix") << "0x41" << "'0x' is not hexadecimal.";
        // Not a separator: it used to reach the parser as a blank and 31 32 went out.
        QTest::newRow("no-break space") << QStringLiteral("31\u00a032")
                                        << QStringLiteral("'\u00a03' is not hexadecimal.");
    }

    void hexFailureNamesGroupBeforeAnything()
    {
        QFETCH(QString, input);
        QFETCH(QString, message);
        w->txtEdtInput->setPlainText(input);
        w->btnSend->click();
        QCOMPARE(balloonTitle(), QStringLiteral("Send Failed"));
        QCOMPARE(balloonMessage(), message);
        QCOMPARE(pane(), QString());
        QCOMPARE(pty->readAvailable(100), QByteArray());
    }

    // Each character up to U+00FF goes out as the one byte of the same value. In the last row the
    // literal is split after \xa0 because b is a hex digit and would otherwise be taken into the
    // escape.
    void textSending_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QByteArray>("wire");
        QTest::newRow("latin-1") << QString::fromUtf8("é\xc3\xbf") << QByteArray("\xe9\xff");
        QTest::newRow("two lines, one line feed") << "ab\ncd" << QByteArray("ab\ncd");
        // The input is two characters, a backslash and an n, and both go out; only transmitAscS
        // turns them into a line feed.
        QTest::newRow("backslash stays") << "\\n" << QByteArray("\\n");
        // Used to go out as 61 20 62.
        QTest::newRow("no-break space") << QStringLiteral("a\u00a0b") << QByteArray("a\xa0" "b");
    }

    void textSending()
    {
        QFETCH(QString, input);
        QFETCH(QByteArray, wire);
        // A new window starts in hex mode, so text tests have to switch first.
        w->rdoASC->setChecked(true);
        w->txtEdtInput->setPlainText(input);
        w->btnSend->click();
        QCOMPARE(pty->readExactly(wire.size()), wire);
        QCOMPARE(pane(), "\n" + input);
    }

    // Shift+Enter puts a line separator into the box; it is a character like any other,
    // and one above U+00FF, where it used to go out as a line feed.
    void lineSeparatorIsNotALineFeed()
    {
        w->rdoASC->setChecked(true);
        w->txtEdtInput->setPlainText("a");
        // setPlainText leaves the cursor at the start, and the keys below must land after the a.
        w->txtEdtInput->moveCursor(QTextCursor::End);
        QTest::keyClick(w->txtEdtInput, Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClicks(w->txtEdtInput, "b");
        // This makes sure the separator is really in the document, since toPlainText would show it
        // as a line feed.
        QCOMPARE(typedText(*w->txtEdtInput->document()), QStringLiteral("a\u2028b"));
        w->btnSend->click();
        QCOMPARE(balloonTitle(), QStringLiteral("Send Failed"));
        // Even the a before the separator stays back, as the text is converted whole before any of
        // it is written.
        QCOMPARE(pty->readAvailable(100), QByteArray());
    }

    void euroFailsAfterEcho()
    {
        w->rdoASC->setChecked(true);
        w->txtEdtInput->setPlainText(QString::fromUtf8("a€"));
        w->btnSend->click();
        QCOMPARE(balloonTitle(), QStringLiteral("Send Failed"));
        // Unlike a hex failure, which leaves the pane empty, a text failure comes after the echo.
        QCOMPARE(pane(), QString::fromUtf8("\na€"));
        QCOMPARE(pty->readAvailable(100), QByteArray());
    }

    void escapedText_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QByteArray>("wire");
        QTest::newRow("backslash n") << "a\\nb" << QByteArray("a\nb");
        // The input is two backslashes and an n. The first backslash stays and the second joins
        // the n, giving 5C 0A.
        QTest::newRow("backslash backslash n") << "\\\\n" << QByteArray("\x5c\x0a");
        QTest::newRow("backslash x41 unchanged") << "\\x41" << QByteArray("\x5c\x78\x34\x31");
    }

    void escapedText()
    {
        QFETCH(QString, input);
        QFETCH(QByteArray, wire);
        // Called directly, with no button or send mode involved.
        w->transmitAscS(input);
        QCOMPARE(pty->readExactly(wire.size()), wire);
    }

    void countsAndClosedPort()
    {
        // Input of nothing but separators counts as a send of 0 bytes and is echoed; an empty
        // string below gives no value and adds nothing to the pane.
        QCOMPARE(w->transmitHex(" \r\n"), std::optional<qint64>(0));
        QCOMPARE(pane(), QStringLiteral("\n"));   // the echo line holds only its prefix
        QCOMPARE(w->transmitHex(""), std::optional<qint64>());
        QCOMPARE(w->transmitAsc(""), std::optional<qint64>());
        QTest::mouseClick(w->asbtnOpen, Qt::LeftButton);   // close
        QVERIFY(!w->serialport.isOpen());
        QCOMPARE(w->transmitBytearray("x"), std::optional<qint64>());
        // Send with the port closed does nothing and shows nothing, in every state.
        w->txtEdtInput->setPlainText("31");
        w->onClear();
        // The first click is an ordinary send, the one after btnLoop a loop start; both must be
        // ignored while the port is closed.
        w->btnSend->click();
        w->btnLoop->click();
        w->btnSend->click();
        QCOMPARE(pane(), QString());
        QCOMPARE(w->btnSend->text(), QStringLiteral("Start"));
        QVERIFY(!w->loopSendThread->isRunning());
    }

    void loopSendRepeatsAndStopsAtOnce()
    {
        w->txtEdtInput->setPlainText("55");
        w->btnLoop->click();
        QCOMPARE(w->btnSend->text(), QStringLiteral("Start"));
        QVERIFY(w->spnPeriod->isEnabled());
        w->spnPeriod->setValue(100);
        w->btnSend->click();
        QCOMPARE(w->btnSend->text(), QStringLiteral("Stop"));
        const QByteArray received = pty->readExactly(3, 10000);
        QCOMPARE(received, QByteArray("\x55\x55\x55"));
        w->btnSend->click();
        QCOMPARE(w->btnSend->text(), QStringLiteral("Start"));
        // Checked straight after the click without waiting, so the stop has to end the thread
        // before it returns.
        QVERIFY(!w->loopSendThread->isRunning());
        // Discards bytes that were already on their way when the loop stopped, so that the next
        // read sees only later ones.
        pty->readAvailable(150);
        QCOMPARE(pty->readAvailable(300), QByteArray());   // nothing after the stop
        // Leaving loop mode: "Send" and the period box disabled.
        w->btnLoop->click();
        QCOMPARE(w->btnSend->text(), QStringLiteral("Send"));
        QVERIFY(!w->spnPeriod->isEnabled());
    }

    void longPeriodStopsAtOnce()
    {
        w->txtEdtInput->setPlainText("01");
        w->btnLoop->click();
        w->spnPeriod->setValue(999999);
        w->btnSend->click();
        QCOMPARE(pty->readExactly(1), QByteArray("\x01"));   // the first tick comes at once
        QElapsedTimer t;
        t.start();
        w->btnSend->click();
        QVERIFY(!w->loopSendThread->isRunning());
        // The period is nearly 1000 seconds, so a stop that sat out the wait would miss this limit
        // by far.
        QVERIFY2(t.elapsed() < 5000, "stopping waited for the period");
    }

    void failingSendStopsLoop()
    {
        w->txtEdtInput->setPlainText("31 3G");
        w->btnLoop->click();
        w->btnSend->click();
        // The loop runs on its own thread, so the failure shows only once the event loop has run;
        // QTRY_COMPARE keeps it running.
        QTRY_COMPARE(balloonTitle(), QStringLiteral("Send Failed"));
        QCOMPARE(balloonMessage(), QStringLiteral("'3G' is not hexadecimal."));
        QTRY_COMPARE(w->btnSend->text(), QStringLiteral("Start"));
        QVERIFY(!w->_is_loop_sending);
        QVERIFY(!w->loopSendThread->isRunning());
    }

    void closingPortStopsLoop()
    {
        w->txtEdtInput->setPlainText("AA");
        w->btnLoop->click();
        w->spnPeriod->setValue(50);
        w->btnSend->click();
        QCOMPARE(pty->readExactly(1), QByteArray("\xaa"));
        QTest::mouseClick(w->asbtnOpen, Qt::LeftButton);
        QVERIFY(!w->serialport.isOpen());
        // No waiting here: closing by the switch must have stopped the loop before the click
        // returns.
        QCOMPARE(w->btnSend->text(), QStringLiteral("Start"));
        QVERIFY(!w->_is_loop_sending);
        QVERIFY(!w->loopSendThread->isRunning());
    }

    // The port closes itself when the device goes away; the panel follows as for a close.
    void deviceGoneStopsLoop()
    {
        w->txtEdtInput->setPlainText("AA");
        w->btnLoop->click();
        w->spnPeriod->setValue(50);
        w->btnSend->click();
        QCOMPARE(pty->readExactly(1), QByteArray("\xaa"));
        pty->closeMaster();
        // Losing the device is noticed through the event loop, unlike a click on the switch, so
        // this has to be waited for.
        QTRY_VERIFY(!w->serialport.isOpen());
        QTRY_COMPARE(w->btnSend->text(), QStringLiteral("Start"));
        QVERIFY(!w->_is_loop_sending);
        QVERIFY(!w->loopSendThread->isRunning());
        QCOMPARE(w->windowTitle(), QStringLiteral("Nerolith"));
        QVERIFY(w->cmbPort->isEnabled());
        QVERIFY(!w->asbtnOpen->checked);
    }

    void periodBelowMinimumCountsAsMinimum()
    {
        w->txtEdtInput->setPlainText("01");
        w->btnLoop->click();
        // What the box shows while the user is still typing.
        w->spnPeriod->findChild<QLineEdit *>()->setText("5ms");
        w->btnSend->click();
        // spacing() is in seconds: the 5 ms typed count as the minimum of 10 ms, which is 0.01.
        QCOMPARE(w->loopSendThread->spacing(), 0.01);
        w->btnSend->click();
        w->spnPeriod->findChild<QLineEdit *>()->setText("ms");
        // Text without a number makes startLoopSend throw. It is called directly so that the
        // exception reaches the test, and the button and thread must be left as before the start.
        QVERIFY_EXCEPTION_THROWN(w->startLoopSend(), std::exception);
        QCOMPARE(w->btnSend->text(), QStringLiteral("Start"));
        QVERIFY(!w->loopSendThread->isRunning());
        // Through the button the same failure goes to the error log's hook inside the
        // slot; it does not leave the button's signal.
        w->btnSend->click();
        QCOMPARE(w->btnSend->text(), QStringLiteral("Start"));
        QVERIFY(!w->loopSendThread->isRunning());
    }
};

NEROLITH_TEST_MAIN(TestTransmit)
#include "tst_transmit.moc"
