// The output pane: appending, colours, the cursor and the scroll position, selection and
// copy, typing into it, clearing, and the text it gives for the saved log.

#include <QBuffer>
#include <QClipboard>
#include <QMenu>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>

#include "formats/chunkformat.h"
#include "mainwindow/mainwindow.h"
#include "testsupport.h"
#include "widgets/balloontip.h"
#include "widgets/clipboardtextdata.h"
#include "widgets/outputview.h"

namespace {

using Pos = OutputView::Position;

QByteArray savedBytes(const OutputView &pane)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    if (!pane.writeUtf8(&buffer))
        return "write failed";
    return buffer.data();
}

// What a QTextEdit makes of the same appends: its raw text with block breaks as line
// feeds, as the log was saved from it, and its plain text.
QByteArray referenceLog(const QStringList &appends, QString *plain)
{
    QTextEdit edit;
    for (const QString &text : appends) {
        QTextCursor end(edit.document());
        end.movePosition(QTextCursor::End);
        end.insertText(text);
    }
    *plain = edit.toPlainText();
    QString raw = edit.document()->toRawText();
    raw.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return raw.toUtf8();
}

QPoint pointOf(OutputView &pane, Pos position)
{
    pane.setSelection(position, position);
    return pane.cursorRect().center();
}

QAction *menuAction(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

} // namespace

class TestOutputPane : public QObject {
    Q_OBJECT

private slots:
    void appendsInColourAtTheEndWhateverTheUserDid()
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        OutputView *pane = w.txtEdtOutput;
        for (int i = 0; i < 200; ++i)
            w.onReceive(QStringLiteral("%1 ").arg(i % 256, 2, 16, QLatin1Char('0')));
        QScrollBar *bar = pane->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());

        // The user scrolls back, types into an early line and leaves a word selected.
        bar->setValue(0);
        pane->setFocus();
        pane->setSelection({1, 0}, {1, 0});
        QTest::keyClicks(pane, "zz");
        pane->setSelection({2, 0}, {2, 2});
        bar->setValue(0);

        w.onReceive(QStringLiteral("0A FF "));
        w.appendOutputText(QStringLiteral("\nsent"), Qt::blue);

        const QString text = pane->toPlainText();
        QVERIFY(text.startsWith(QStringLiteral("\nzz00 \n01 \n")));
        QVERIFY(text.endsWith(QStringLiteral("\nc7 \n0A FF \nsent")));
        const int last = pane->lineCount() - 1;
        QCOMPARE(pane->lineColor(last), QColor(Qt::blue));
        QCOMPARE(pane->lineColor(last - 1), QColor(Qt::black));
        QCOMPARE(pane->lineColor(1), QColor(Qt::black));
        QVERIFY(!pane->hasSelection());
        QCOMPARE(pane->cursorPosition(), pane->endPosition());
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(pane->viewport()->rect().contains(pane->cursorRect()));
    }

    // Lines are stored in several forms (hex pairs as bytes, Latin-1, UTF-16, with or
    // without a timestamp); all must give back exactly the text a QTextEdit holds.
    void savedLogAndPlainTextAsQTextEditGivesThem_data()
    {
        QTest::addColumn<QStringList>("appends");
        QTest::newRow("hex of both cases, timestamps")
            << QStringList{"\n09:41:05.007:0A FF 31 ", "\n0a ff ", "\n12 34 ", "\n23:59:59.999:"};
        QTest::newRow("almost hex stays as it came")
            << QStringList{"\n0A ff ", "\n0A FF", "\n0G ", "\n0A  FF ", "\n 0A", "\n09:41:05.007 0A "};
        QTest::newRow("Latin-1 text, no-break space, tab")
            << QStringList{QString::fromUtf8("\n\xc3\xa9\xc3\xbf\xc2\xa0" "a\tb\x01")};
        QTest::newRow("line breaks inside a chunk")
            << QStringList{QString::fromUtf8("\nab\r\ncd\ref\ngh\xe2\x80\xa9ij\r"), "\nk"};
        QTest::newRow("beyond Latin-1, line separator")
            << QStringList{QString::fromUtf8("\n\xce\xa9 \xf0\x9f\x98\x80 x\xe2\x80\xa8y")};
        QTest::newRow("text that continues the last line")
            << QStringList{"abc", "\n0A ", "0B ", "\nx", ""};
        QTest::newRow("empty lines") << QStringList{"\n", "\n", "\n\n"};
    }

    void savedLogAndPlainTextAsQTextEditGivesThem()
    {
        QFETCH(QStringList, appends);
        OutputView pane;
        for (const QString &text : appends)
            pane.append(text, Qt::black);
        QString plain;
        const QByteArray expected = referenceLog(appends, &plain);
        QCOMPARE(savedBytes(pane), expected);
        QCOMPARE(pane.toPlainText(), plain);
    }

    void saveLogWritesTheFileByteForByte()
    {
        MainWindow w;
        w.onReceive(QStringLiteral("31 32 0D 0A "));
        w.onReceive(QString::fromUtf8("\xc3\xa9\xc2\xa0x"));
        w.appendOutputText(QStringLiteral("\n2 bytes sent"), Qt::blue);
        const QString path = testsupport::temporaryHome() + QStringLiteral("/pane.log");
        w.saveLog(path);
        QCOMPARE(testsupport::readFile(path), QByteArray("\n31 32 0D 0A \n\xc3\xa9\xc2\xa0x\n2 bytes sent"));
    }

    void selectsWithKeysAndMouseAndCopies()
    {
        OutputView pane;
        pane.resize(600, 300);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        pane.append(QStringLiteral("\n12:00:00.000:0A FF 31 "), Qt::black);
        pane.append(QString::fromUtf8("\nhello w\xc3\xb6rld\xc2\xa0!"), Qt::blue);
        pane.append(QString::fromUtf8("\n\xce\xa9mega"), Qt::black);
        QClipboard *clipboard = QApplication::clipboard();

        // Keys: from inside the first byte's pair, down a line and to its end.
        pane.setFocus();
        pane.setSelection({1, 14}, {1, 14});
        QTest::keyClick(&pane, Qt::Key_Down, Qt::ShiftModifier);
        QTest::keyClick(&pane, Qt::Key_End, Qt::ShiftModifier);
        QCOMPARE(pane.selectedText(), QString::fromUtf8("A FF 31 \nhello w\xc3\xb6rld\xc2\xa0!"));
        QTest::keyClick(&pane, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(clipboard->text(), QString::fromUtf8("A FF 31 \nhello w\xc3\xb6rld !"));
        QTest::keyClick(&pane, Qt::Key_Left, Qt::ShiftModifier);
        QTest::keyClick(&pane, Qt::Key_Right, Qt::ShiftModifier | Qt::ControlModifier);
        QCOMPARE(pane.cursorPosition(), (Pos{2, 13}));

        // The mouse: press in the timestamp, drag into the last line.
        const QPoint from = pointOf(pane, {1, 3});
        const QPoint to = pointOf(pane, {3, 2});
        QTest::mousePress(pane.viewport(), Qt::LeftButton, {}, from);
        QMouseEvent move(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(pane.viewport(), &move);
        QTest::mouseRelease(pane.viewport(), Qt::LeftButton, {}, to);
        QCOMPARE(pane.anchorPosition(), (Pos{1, 3}));
        QCOMPARE(pane.cursorPosition(), (Pos{3, 2}));
        QCOMPARE(pane.selectedText(),
                 QString::fromUtf8("00:00.000:0A FF 31 \nhello w\xc3\xb6rld\xc2\xa0!\n\xce\xa9m"));

        // The context menu's Copy, and Select All.
        clipboard->clear();
        std::unique_ptr<QMenu> menu(pane.createStandardContextMenu());
        QAction *copy = menuAction(menu.get(), QStringLiteral("&Copy"));
        QVERIFY(copy && copy->isEnabled());
        copy->trigger();
        QCOMPARE(clipboard->text(), QString::fromUtf8("00:00.000:0A FF 31 \nhello w\xc3\xb6rld !\n\xce\xa9m"));
        menuAction(menu.get(), QStringLiteral("Select All"))->trigger();
        QCOMPARE(pane.selectedText(),
                 QString::fromUtf8("\n12:00:00.000:0A FF 31 \nhello w\xc3\xb6rld\xc2\xa0!\n\xce\xa9mega"));
    }

    void typingEditsTheStoredText()
    {
        OutputView pane;
        pane.resize(600, 300);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        pane.append(QStringLiteral("\n0A FF 31 "), Qt::black);
        pane.append(QStringLiteral("\nsent"), Qt::blue);
        pane.setFocus();

        // Into a line of pairs: a letter, a line break, then one character taken back.
        pane.setSelection({1, 3}, {1, 3});
        QTest::keyClicks(&pane, "xy");
        QTest::keyClick(&pane, Qt::Key_Return);
        QTest::keyClick(&pane, Qt::Key_Backspace);
        QTest::keyClick(&pane, Qt::Key_Return);
        QCOMPARE(pane.toPlainText(), QStringLiteral("\n0A xy\nFF 31 \nsent"));
        QCOMPARE(pane.lineColor(2), QColor(Qt::black));

        // A selection across the break is replaced by what is typed.
        pane.setSelection({1, 5}, {2, 2});
        QTest::keyClicks(&pane, "!");
        QTest::keyClick(&pane, Qt::Key_Delete);
        QCOMPARE(pane.toPlainText(), QStringLiteral("\n0A xy!31 \nsent"));

        // Paste, and the next append still goes to the end on a line of its own.
        QApplication::clipboard()->setText(QStringLiteral("p\nq"));
        pane.setSelection({2, 0}, {2, 0});
        QTest::keyClick(&pane, Qt::Key_V, Qt::ControlModifier);
        pane.append(QStringLiteral("\n0B "), Qt::black);
        QCOMPARE(savedBytes(pane), QByteArray("\n0A xy!31 \np\nqsent\n0B "));
        QCOMPARE(pane.lineColor(2), QColor(Qt::blue));

        pane.setReadOnly(true);
        QTest::keyClicks(&pane, "zz");
        QCOMPARE(pane.toPlainText(), QStringLiteral("\n0A xy!31 \np\nqsent\n0B "));
    }

    // A line wider than the pane wraps into rows; pairs of hex digits stay whole.
    void longLinesWrapAtPairs()
    {
        OutputView pane;
        pane.resize(200, 120);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        QString pairs;
        for (int i = 0; i < 300; ++i)
            pairs += QStringLiteral("%1 ").arg(i % 256, 2, 16, QLatin1Char('0')).toUpper();
        pane.append(QStringLiteral("\n12:00:00.000:") + pairs, Qt::black);
        QVERIFY(pane.verticalScrollBar()->maximum() > 0);
        pane.setFocus();

        pane.setSelection({1, 0}, {1, 0});
        QTest::keyClick(&pane, Qt::Key_Down);
        const int second = pane.cursorPosition().offset;
        QVERIFY(second > 13);
        QCOMPARE((second - 13) % 3, 0);
        QTest::keyClick(&pane, Qt::Key_End);
        const int secondEnd = pane.cursorPosition().offset;
        QCOMPARE((secondEnd - 13) % 3, 2);   // before the blank that ends the row
        QTest::keyClick(&pane, Qt::Key_Down);
        QTest::keyClick(&pane, Qt::Key_Home);
        QCOMPARE(pane.cursorPosition().offset, secondEnd + 1);
        QVERIFY(pane.viewport()->rect().contains(pane.cursorRect()));

        // Pressing on the second row lands on it, not on the first.
        const QPoint start = pointOf(pane, {1, second});
        pane.setSelection({1, 0}, {1, 0});
        QTest::mouseClick(pane.viewport(), Qt::LeftButton, {}, start);
        QCOMPARE(pane.cursorPosition(), (Pos{1, second}));
    }

    // Hex lines make three characters of every byte: a few megabytes of text stand for the
    // hundreds that once ended the program when another program asked for the selection.
    void clipboardTakesNoMoreThanItsLimit()
    {
        OutputView pane;
        pane.setSelectionClipboard(QClipboard::Clipboard);   // offscreen has no X11 selection
        for (int i = 0; i < 4; ++i)
            pane.append(QStringLiteral("\n") + formatHex(QByteArray(1 << 18, char(i)), true), Qt::black);
        const QString whole = pane.text();
        QCOMPARE(whole.size(), 4 * (1 + 3 * (1 << 18)));
        pane.setClipboardLimit(1 << 20);
        QClipboard *clipboard = QApplication::clipboard();
        clipboard->setText(QStringLiteral("before"));

        // Selecting everything offers the selection without making its text.
        pane.selectAll();
        auto *offered = qobject_cast<const ClipboardTextData *>(clipboard->mimeData());
        QVERIFY(offered);
        QCOMPARE(offered->renders(), 0);
        QVERIFY(offered->hasText());
        QCOMPARE(offered->renders(), 0);

        // Asked for, it is refused with a balloon, and nothing else happens.
        QCOMPARE(clipboard->text(), QString());
        QCOMPARE(offered->renders(), 1);
        QTRY_COMPARE(testsupport::balloonTitle(), QStringLiteral("Copy Failed"));
        QVERIFY(testsupport::balloonMessage().contains(QStringLiteral("Save Log")));

        // Copying and cutting above the limit: refused, the clipboard and the pane as they were.
        BalloonTip::hideBalloon();
        clipboard->setText(QStringLiteral("before"));
        pane.copy();
        pane.cut();
        QCOMPARE(clipboard->text(), QStringLiteral("before"));
        QCOMPARE(pane.text(), whole);
        QTRY_COMPARE(testsupport::balloonTitle(), QStringLiteral("Copy Failed"));

        // Within the limit, copied and offered exactly.
        BalloonTip::hideBalloon();
        pane.setClipboardLimit(whole.size());
        pane.copy();
        QCOMPARE(clipboard->text(), whole);
        pane.setSelection({1, 3}, {1, 3});
        QTest::keyClick(&pane, Qt::Key_Down, Qt::ShiftModifier);
        QVERIFY(pane.hasSelection());
        QCOMPARE(clipboard->text(), pane.selectedText());
        QCOMPARE(clipboard->mimeData()->data(QStringLiteral("text/plain")), pane.selectedText().toUtf8());
        QVERIFY(!BalloonTip::isBalloonVisible());

        // Once the text is edited, what was offered is no longer there to give.
        pane.selectAll();
        pane.insertPlainText(QStringLiteral("x"));
        QCOMPARE(clipboard->text(), QString());
        QVERIFY(!BalloonTip::isBalloonVisible());
    }

    void clearEmptiesThePane()
    {
        MainWindow w;
        w.onReceive(QStringLiteral("0A "));
        w.txtEdtOutput->selectAll();
        w.onClear();
        QCOMPARE(w.txtEdtOutput->toPlainText(), QString());
        QCOMPARE(w.txtEdtOutput->lineCount(), 1);
        QVERIFY(!w.txtEdtOutput->hasSelection());
        w.onReceive(QStringLiteral("0B "));
        QCOMPARE(w.txtEdtOutput->toPlainText(), QStringLiteral("\n0B "));
    }
};

NEROLITH_TEST_MAIN(TestOutputPane)
#include "tst_outputpane.moc"
