// Appending to the output pane: colours, the cursor, the scroll position.

#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include "mainwindow/mainwindow.h"
#include "testsupport.h"

namespace {

QColor colourOfBlock(const QTextBlock &block)
{
    return block.begin().fragment().charFormat().foreground().color();
}

// The numbers of the lines whose layouts keep their glyphs.
QList<int> linesKeepingGlyphs(const QTextDocument *document)
{
    QList<int> numbers;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        if (block.layout()->cacheEnabled())
            numbers.append(block.blockNumber());
    return numbers;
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
        QTextEdit *pane = w.txtEdtOutput;
        for (int i = 0; i < 200; ++i)
            w.onReceive(QStringLiteral("%1 ").arg(i % 256, 2, 16, QLatin1Char('0')));
        QVERIFY(pane->verticalScrollBar()->maximum() > 0);

        // The user scrolls back, selects a word and colours it, which is also the colour
        // the pane then types in.
        pane->verticalScrollBar()->setValue(0);
        QTextCursor selection(pane->document());
        selection.setPosition(1);
        selection.setPosition(3, QTextCursor::KeepAnchor);
        pane->setTextCursor(selection);
        pane->setTextColor(Qt::red);

        w.onReceive(QStringLiteral("0A FF "));
        w.appendOutputText(QStringLiteral("\nsent"), Qt::blue);

        const QString text = pane->toPlainText();
        QVERIFY(text.endsWith(QStringLiteral("\n0A FF \nsent")));
        const QTextBlock last = pane->document()->lastBlock();
        QCOMPARE(colourOfBlock(last), QColor(Qt::blue));
        QCOMPARE(colourOfBlock(last.previous()), QColor(Qt::black));
        QCOMPARE(colourOfBlock(pane->document()->firstBlock().next()), QColor(Qt::red));
        QCOMPARE(colourOfBlock(pane->document()->findBlockByNumber(100)), QColor(Qt::black));

        QVERIFY(!pane->textCursor().hasSelection());
        QCOMPARE(pane->textCursor().position(), text.size());
        QVERIFY(pane->viewport()->rect().contains(pane->cursorRect()));
        QCOMPARE(pane->textColor(), QColor(Qt::red));
    }

    // Kept glyphs cost some 40 bytes a character: more than one line holding them would
    // make the pane's memory grow several times faster than its text.
    void onlyTheNewestLineKeepsItsGlyphs()
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QTextDocument *document = w.txtEdtOutput->document();
        for (int i = 0; i < 5; ++i)
            w.onReceive(QStringLiteral("0A 0B "));
        QCOMPARE(linesKeepingGlyphs(document), QList<int>{5});

        // The user types a line of their own after it.
        QTextCursor typing = w.txtEdtOutput->textCursor();
        typing.insertText(QStringLiteral("\nnote"));
        QCOMPARE(linesKeepingGlyphs(document), QList<int>{});

        w.appendOutputText(QStringLiteral("\nsent"), Qt::blue);
        QCOMPARE(linesKeepingGlyphs(document), QList<int>{7});
        w.onClear();
        QCOMPARE(linesKeepingGlyphs(document), QList<int>{});
    }
};

NEROLITH_TEST_MAIN(TestOutputPane)
#include "tst_outputpane.moc"
