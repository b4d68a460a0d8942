// The send box as people use it, over a pseudo-terminal: the line ending of text sends,
// the history of sends with its keys, menu and file, and Ctrl+Enter.

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QMenu>

#include "formats/configpath.h"
#include "mainwindow/mainwindow.h"
#include "widgets/typedtext.h"
#include "serial/loopsendthread.h"
#include "testsupport.h"
#include "widgets/animationswitchbutton.h"
#include "widgets/balloontip.h"
#include "widgets/combo.h"

using testsupport::readFile;

namespace {

// An expected history entry for a text send. Entries are compared whole, so a test that sent with
// an ending has to name it here too.
SendEntry asc(const QString &text, LineEnding ending = LineEnding::None)
{
    return {text, SendBoxForm::Asc, ending};
}
// The ending is fixed at None because a hexadecimal send takes none, whatever the box says.
SendEntry hex(const QString &text) { return {text, SendBoxForm::Hex, LineEnding::None}; }

} // namespace

class TestSendBox : public QObject {
    Q_OBJECT

    std::unique_ptr<MainWindow> w;
    // The far end of the window's port: what the window sends is read here. It outlives the
    // window, and a test that restarts the window opens the new one on the same terminal.
    std::unique_ptr<testsupport::Pty> pty;

    QString pane() const { return w->txtEdtOutput->text(); }
    QString box() const { return typedText(*w->txtEdtInput->document()); }

    // The window reads its settings and history while it is constructed, so files a test prepares
    // must be in place before this call. A caller that already has a window resets w first: the
    // assignment would otherwise build the new window while the old one still held the port.
    void openWindow()
    {
        w = std::make_unique<MainWindow>();
        w->cmbPort->setCurrentText(pty->slavePath);
        QTest::mouseClick(w->asbtnOpen, Qt::LeftButton);
        QVERIFY(w->serialport.isOpen());
    }

    // Expects exactly the text on the wire, so it needs ASC chosen, No EOL and loop mode off.
    // Reading the bytes back also leaves the terminal empty for the next send. The text must be
    // Latin-1, where one character is one byte.
    void sendAsc(const QString &text)
    {
        w->txtEdtInput->setPlainText(text);
        w->btnSend->click();
        QCOMPARE(pty->readExactly(text.size()), text.toLatin1());
    }

    // Ctrl is the default because walking the history and sending both use it; a test of the plain
    // key passes Qt::NoModifier.
    void key(int keyCode, Qt::KeyboardModifiers modifiers = Qt::ControlModifier)
    {
        QTest::keyClick(w->txtEdtInput, Qt::Key(keyCode), modifiers);
    }

private slots:
    void init()
    {
        // Goes before openWindow(), so that no choice or history of the previous test is loaded.
        QDir(configpath::setting_root()).removeRecursively();
        // The balloon is reached without a window, so one left by an earlier test could be taken
        // for this test's own.
        BalloonTip::hideBalloon();
        pty = std::make_unique<testsupport::Pty>();
        openWindow();
        w->rdoASC->setChecked(true);
    }

    // The window goes first, so that nothing holds the port when its other end disappears.
    void cleanup()
    {
        w.reset();
        pty.reset();
    }

    // Four endings, each sent once and by the loop, make eight rows, such as "CR LF, loop send".
    // The line break inside the text goes out unchanged in each row; the ending is added once,
    // after the last line. In the echo it is spelled out, as <CR><LF>, so that it can be seen and
    // adds no line.
    void lineEndingGoesOutAndShowsInTheEcho_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<bool>("loop");
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<QString>("echo");
        const struct {
            const char *name;
            QByteArray wire;
            QString echo;
        } endings[] = {
            {"No EOL", "ab\ncd", "ab\ncd"},
            {"CR", "ab\ncd\r", "ab\ncd<CR>"},
            {"LF", "ab\ncd\n", "ab\ncd<LF>"},
            {"CR LF", "ab\ncd\r\n", "ab\ncd<CR><LF>"},
        };
        for (const auto &e : endings) {
            for (const bool loop : {false, true}) {
                // Qt Test stores a const char * as a QString, which is why the first column is
                // declared as one.
                QTest::addRow("%s, %s", e.name, loop ? "loop send" : "send")
                    << e.name << loop << e.wire << e.echo;
            }
        }
    }

    void lineEndingGoesOutAndShowsInTheEcho()
    {
        QFETCH(QString, ending);
        QFETCH(bool, loop);
        QFETCH(QByteArray, wire);
        QFETCH(QString, echo);
        QVERIFY(w->cmbLineEnding->isEnabled());
        w->cmbLineEnding->setCurrentText(ending);
        w->txtEdtInput->setPlainText("ab\ncd");
        if (loop) {
            w->btnLoop->click();
            w->spnPeriod->setValue(999999);   // the first tick only, which comes at once
        }
        w->btnSend->click();
        QCOMPARE(pty->readExactly(wire.size()), wire);
        // Stops the loop before the check that nothing more was sent.
        if (loop)
            w->btnSend->click();
        QCOMPARE(pty->readAvailable(100), QByteArray());
        // The pane puts a line break before each send, even the first, so for CR it holds
        // "\nab\ncd<CR>".
        QCOMPARE(pane(), "\n" + echo);
        // Save Log writes the pane as it shows.
        const QString log = QDir(configpath::setting_root()).filePath("out.log");
        QVERIFY(testsupport::saveLog(*w, log));
        QCOMPARE(QString::fromUtf8(readFile(log)), "\n" + echo);
    }

    // Closed and open, the box shows each ending's whole name, and closed it says what it
    // is about also when it adds nothing.
    void lineEndingBoxShowsWholeNames()
    {
        // init() leaves the window hidden, and the widths below mean something only once it is
        // laid out on screen.
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QComboBox *box = w->cmbLineEnding;
        QStringList names;
        for (int i = 0; i < box->count(); ++i)
            names << box->itemText(i);
        QCOMPARE(names, (QStringList{"No EOL", "CR", "LF", "CR LF"}));
        // The list with room for a margin and a scroll bar; the box as wide as it asks, for
        // its longest name.
        const QFontMetrics metrics(box->font());
        for (const QString &name : names)
            QVERIFY2(box->view()->width() >= metrics.horizontalAdvance(name) + 20, qPrintable(name));
        QCOMPARE(box->sizeAdjustPolicy(), QComboBox::AdjustToContents);
        QVERIFY2(box->width() >= box->sizeHint().width(), qPrintable(QString::number(box->width())));
        QCOMPARE(box->currentText(), QStringLiteral("No EOL"));
    }

    // Sets CR LF and then sends in the ways that must ignore it. An ending added by mistake would
    // not pass unseen: after "12" the next read would begin with "\r\n" instead of "hi", and the
    // last read must find nothing.
    void onlyTextSendsTakeTheEnding()
    {
        w->cmbLineEnding->setCurrentText("CR LF");
        w->rdoHEX->setChecked(true);
        QVERIFY(!w->cmbLineEnding->isEnabled());
        w->txtEdtInput->setPlainText("31 32");
        w->btnSend->click();
        // The pairs 31 and 32 are the codes of the characters 1 and 2.
        QCOMPARE(pty->readExactly(2), QByteArray("12"));

        w->initQuickSendButton(0, "row", "A", "hi");
        w->quickSendButton(0, 0)->click();
        QCOMPARE(pty->readExactly(2), QByteArray("hi"));

        // An empty box sends nothing, ending or not.
        w->rdoASC->setChecked(true);
        w->txtEdtInput->clear();
        w->btnSend->click();
        QCOMPARE(pty->readAvailable(100), QByteArray());
        // The hexadecimal echo has a space after each pair, and the empty send has not added even
        // a line break.
        QCOMPARE(pane(), QStringLiteral("\n31 32 \nhi"));
    }

    // Of seven sends with the port open, four entries remain: the repeated "a" is kept once, and
    // the two sends that wrote nothing leave no trace.
    void historyKeepsSendsThatWroteBytes()
    {
        sendAsc("a");
        sendAsc("a");
        sendAsc("b");
        // The euro sign has no Latin-1 byte, so the send fails as a whole.
        w->txtEdtInput->setPlainText(QStringLiteral("\u20ac"));   // fails: nothing written
        w->btnSend->click();
        QCOMPARE(testsupport::balloonTitle(), QStringLiteral("Send Failed"));
        w->rdoHEX->setChecked(true);
        w->txtEdtInput->setPlainText("   ");   // zero bytes
        w->btnSend->click();
        // The entry keeps the text as typed, with its small "0a", and not the bytes or a tidied
        // form.
        w->txtEdtInput->setPlainText("41 0a");
        w->btnSend->click();
        QCOMPARE(pty->readExactly(2), QByteArray("A\n"));
        // Chosen while the box is disabled; it takes effect once ASC is back.
        w->cmbLineEnding->setCurrentText("LF");
        w->rdoASC->setChecked(true);
        w->txtEdtInput->setPlainText("c");
        w->btnSend->click();
        QCOMPARE(pty->readExactly(2), QByteArray("c\n"));
        QCOMPARE(w->txtEdtInput->history().entries(),
                 (QVector<SendEntry>{asc("a"), asc("b"), hex("41 0a"), asc("c", LineEnding::LF)}));

        // Nothing is kept while the port is closed.
        QTest::mouseClick(w->asbtnOpen, Qt::LeftButton);
        QVERIFY(!w->serialport.isOpen());
        w->txtEdtInput->setPlainText("d");
        w->btnSend->click();
        QCOMPARE(w->txtEdtInput->history().entries().size(), 4);
    }

    // The text being typed is the lowest step of the walk: Ctrl+Up leaves it for the newest entry,
    // and Ctrl+Down past the newest gives it back.
    void ctrlUpAndDownWalkTheHistory()
    {
        sendAsc("first\nof two lines");
        sendAsc("second");
        w->txtEdtInput->setPlainText("half typ");
        w->txtEdtInput->moveCursor(QTextCursor::End);
        QTest::keyClicks(w->txtEdtInput, "ed");

        key(Qt::Key_Up);
        QCOMPARE(box(), QStringLiteral("second"));
        key(Qt::Key_Up);
        QCOMPARE(box(), QStringLiteral("first\nof two lines"));
        // Already at the oldest entry, so this press does nothing and is not counted: two presses
        // down, not three, lead back to the typed text.
        key(Qt::Key_Up);
        QCOMPARE(box(), QStringLiteral("first\nof two lines"));
        key(Qt::Key_Down);
        key(Qt::Key_Down);
        QCOMPARE(box(), QStringLiteral("half typed"));
        QCOMPARE(w->txtEdtInput->textCursor().position(), 10);   // typing goes on at the end

        // Plain arrows still move the cursor.
        key(Qt::Key_Up, Qt::NoModifier);
        QCOMPARE(box(), QStringLiteral("half typed"));

        // An edited entry is the text being typed of a new walk.
        key(Qt::Key_Up);
        // The edit ends the walk. The next Ctrl+Up therefore starts at the newest entry, "second",
        // and not at "first", and Ctrl+Down returns to "second!".
        QTest::keyClicks(w->txtEdtInput, "!");
        key(Qt::Key_Up);
        QCOMPARE(box(), QStringLiteral("second"));
        key(Qt::Key_Down);
        QCOMPARE(box(), QStringLiteral("second!"));
        // Walking the history must not send anything.
        QCOMPARE(pty->readAvailable(100), QByteArray());
    }

    // A hexadecimal send comes back as one, whatever the panel was set to since: the keys
    // and the menu choose the entry's form and ending with its text, and the way back
    // down gives the typed text its own.
    void recallChoosesFormAndEnding()
    {
        w->rdoHEX->setChecked(true);
        w->txtEdtInput->setPlainText("AA 55");
        w->btnSend->click();
        QCOMPARE(pty->readExactly(2), QByteArray("\xaa\x55"));
        w->rdoASC->setChecked(true);
        w->cmbLineEnding->setCurrentText("CR LF");
        w->txtEdtInput->setPlainText("at");
        w->btnSend->click();
        QCOMPARE(pty->readExactly(4), QByteArray("at\r\n"));
        // The typed text has an ending of its own, LF, unlike either entry, so the way back down
        // shows whether it was restored.
        w->cmbLineEnding->setCurrentText("LF");
        w->txtEdtInput->setPlainText("typed");

        // The three things a recall may change, read together: text, form and ending.
        const auto panel = [this] {
            return QStringList{box(), w->rdoHEX->isChecked() ? "HEX" : "ASC",
                               w->cmbLineEnding->currentText()};
        };
        key(Qt::Key_Up);
        QCOMPARE(panel(), (QStringList{"at", "ASC", "CR LF"}));
        key(Qt::Key_Up);
        // A hexadecimal send takes no ending: the choice stays as it was, set aside.
        QCOMPARE(panel(), (QStringList{"AA 55", "HEX", "CR LF"}));
        QVERIFY(w->rdoHEX->isChecked() && !w->rdoASC->isChecked());
        QVERIFY(!w->cmbLineEnding->isEnabled());
        key(Qt::Key_Down);
        QCOMPARE(panel(), (QStringList{"at", "ASC", "CR LF"}));
        QVERIFY(w->cmbLineEnding->isEnabled());
        key(Qt::Key_Down);
        QCOMPARE(panel(), (QStringList{"typed", "ASC", "LF"}));

        // Sends the recalled entry while CR LF stands in the disabled box: only the two bytes may
        // go out.
        key(Qt::Key_Up);
        key(Qt::Key_Up);
        key(Qt::Key_Return);
        QCOMPARE(pty->readExactly(2), QByteArray("\xaa\x55"));
        QCOMPARE(pty->readAvailable(100), QByteArray());

        w->txtEdtInput->fillHistoryMenu();
        const QList<QAction *> actions = w->txtEdtInput->historyMenu()->actions();
        // The AA 55 just sent again heads the list, so "at" is second. After the tab stand the
        // form and the ending.
        QCOMPARE(actions.at(1)->text(), QStringLiteral("at\tASC CR LF"));
        actions.at(1)->trigger();
        QCOMPARE(panel(), (QStringList{"at", "ASC", "CR LF"}));
        key(Qt::Key_Return);
        QCOMPARE(pty->readExactly(4), QByteArray("at\r\n"));
    }

    // The entries of a file written before forms were kept leave the panel's choices as
    // they are, by key and by menu.
    void entriesOfAnEarlierFileLeaveTheChoices()
    {
        // The old window is gone before the file is written, and the new one reads it as it
        // starts. The lines have no form in front of them, unlike those the window writes now.
        w.reset();
        testsupport::writeFile(configpath::get_config_path(SEND_HISTORY_FILE), "31 32\nhi\n");
        openWindow();
        QCOMPARE(w->txtEdtInput->history().entries().size(), 2);
        w->rdoHEX->setChecked(true);
        key(Qt::Key_Up);
        // The file's last line is the newest entry, so "hi" comes first and "31 32" takes a second
        // press.
        key(Qt::Key_Up);
        QCOMPARE(box(), QStringLiteral("31 32"));
        QVERIFY(w->rdoHEX->isChecked());
        key(Qt::Key_Return);
        // Sent as hexadecimal because the panel said so, not the entry; as text it would be five
        // bytes.
        QCOMPARE(pty->readExactly(2), QByteArray("12"));

        w->rdoASC->setChecked(true);
        w->cmbLineEnding->setCurrentText("CR");
        w->txtEdtInput->fillHistoryMenu();
        const QList<QAction *> actions = w->txtEdtInput->historyMenu()->actions();
        // No tab and no form, since none is known for this entry. The resent "31 32" is above it.
        QCOMPARE(actions.at(1)->text(), QStringLiteral("hi"));
        actions.at(1)->trigger();
        QCOMPARE(box(), QStringLiteral("hi"));
        QVERIFY(w->rdoASC->isChecked());
        QCOMPARE(w->cmbLineEnding->currentText(), QStringLiteral("CR"));
        key(Qt::Key_Return);
        // The CR is the panel's choice, made before the entry was recalled.
        QCOMPARE(pty->readExactly(3), QByteArray("hi\r"));
    }

    void historyMenuListsNewestFirst()
    {
        // With no history the menu still has one entry, which cannot be chosen.
        w->txtEdtInput->fillHistoryMenu();
        QCOMPARE(w->txtEdtInput->historyMenu()->actions().size(), 1);
        QVERIFY(!w->txtEdtInput->historyMenu()->actions().first()->isEnabled());

        sendAsc("a & b");
        sendAsc("line\nbreak");
        w->txtEdtInput->setPlainText("typed");
        w->txtEdtInput->fillHistoryMenu();
        QList<QAction *> actions = w->txtEdtInput->historyMenu()->actions();
        QCOMPARE(actions.size(), 4);   // two entries, a separator, Clear History
        // An entry takes one menu line, so its line break is shown as an arrow. No EOL is not
        // named after the form.
        QCOMPARE(actions.at(0)->text(), QStringLiteral("line\u21b5break\tASC"));
        // A single & in an action's text marks a shortcut letter, so it is doubled for display;
        // choosing the entry gives back the text with one.
        QCOMPARE(actions.at(1)->text(), QStringLiteral("a && b\tASC"));
        actions.at(1)->trigger();
        QCOMPARE(box(), QStringLiteral("a & b"));

        actions.at(3)->trigger();
        QVERIFY(w->txtEdtInput->history().entries().isEmpty());
    }

    void ctrlEnterSendsOnce()
    {
        w->txtEdtInput->setPlainText("x");
        w->txtEdtInput->moveCursor(QTextCursor::End);
        key(Qt::Key_Return);
        // The keypad's Enter is a key of its own and carries the keypad modifier.
        key(Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
        QCOMPARE(pty->readExactly(2), QByteArray("xx"));
        QCOMPARE(pty->readAvailable(100), QByteArray());
        // The keys sent the text without also breaking the line in the box.
        QCOMPARE(box(), QStringLiteral("x"));
        // Enter alone still breaks the line.
        key(Qt::Key_Return, Qt::NoModifier);
        QCOMPARE(box(), QStringLiteral("x\n"));
        QCOMPARE(pty->readAvailable(100), QByteArray());
        QVERIFY(w->btnSend->toolTip().contains("Ctrl+Enter"));

        // In loop mode it starts and stops the loop, as the button does.
        w->btnLoop->click();
        // Long enough that only the first tick, which comes at once, falls within the test.
        w->spnPeriod->setValue(999999);
        key(Qt::Key_Return);
        QVERIFY(w->_is_loop_sending);
        // The line break is the one plain Enter has just put in the box.
        QCOMPARE(pty->readExactly(2), QByteArray("x\n"));
        key(Qt::Key_Return);
        QVERIFY(!w->_is_loop_sending);
    }

    void endingAndHistoryOutliveARestart()
    {
        w->cmbLineEnding->setCurrentText("CR");
        w->txtEdtInput->setPlainText("a\\b\nc");
        w->btnSend->click();
        // Five characters, of which one is a backslash and one a line break, and then the CR.
        QCOMPARE(pty->readExactly(6), QByteArray("a\\b\nc\r"));
        w->txtEdtInput->setPlainText("31");
        w->btnSend->click();
        QCOMPARE(pty->readExactly(3), QByteArray("31\r"));
        // Closing the window writes both files, which are read while the window object still
        // exists.
        w->close();
        const QString dir = configpath::setting_root();
        // Each entry is one line, oldest first: form and ending in braces after a backslash, then
        // the text with its line break written as \n. A backslash of the text is doubled, so a
        // text that starts with one is not mistaken for such a mark.
        QCOMPARE(readFile(dir + "/SendHistory.txt"),
                 QByteArray("\\{ASC CR}a\\\\b\\nc\n\\{ASC CR}31\n"));
        QVERIFY(readFile(dir + "/Nerolith.xml").contains("<LineEnding>CR</LineEnding>"));
        w.reset();

        openWindow();
        QCOMPARE(w->cmbLineEnding->currentText(), QStringLiteral("CR"));
        // Reading undoes the escapes: the backslash and the line break are back as they were
        // typed.
        QCOMPARE(w->txtEdtInput->history().entries(),
                 (QVector<SendEntry>{asc("a\\b\nc", LineEnding::CR), asc("31", LineEnding::CR)}));
        // None again: the settings file is as it was before there were endings.
        w->cmbLineEnding->setCurrentText("No EOL");
        w->close();
        QVERIFY(!readFile(dir + "/Nerolith.xml").contains("LineEnding"));
    }
};

NEROLITH_TEST_MAIN(TestSendBox)
#include "tst_sendbox.moc"
