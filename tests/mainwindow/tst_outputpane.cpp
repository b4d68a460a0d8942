// The output pane in the window: what the window appends goes to the end in its colour
// whatever the user did in the pane, Save Log writes the pane's text byte for byte, and
// Clear empties it. The pane on its own is tested in tests/widgets/tst_outputview.cpp.

#include <QScrollBar>

#include "mainwindow/mainwindow.h"
#include "testsupport.h"
#include "widgets/outputview.h"

namespace {

using Pos = OutputView::Position;

} // namespace

namespace QTest {
template <>
char *toString(const Pos &p)
{
    return qstrdup(QStringLiteral("(%1, %2)").arg(p.line).arg(p.offset).toLatin1().constData());
}
} // namespace QTest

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

    void saveLogWritesTheFileByteForByte()
    {
        MainWindow w;
        w.onReceive(QStringLiteral("31 32 0D 0A "));
        w.onReceive(QString::fromUtf8("\xc3\xa9\xc2\xa0x"));
        w.appendOutputText(QStringLiteral("\n2 bytes sent"), Qt::blue);
        const QString path = testsupport::temporaryHome() + QStringLiteral("/pane.log");
        QVERIFY(testsupport::saveLog(w, path));
        QCOMPARE(testsupport::readFile(path), QByteArray("\n31 32 0D 0A \n\xc3\xa9\xc2\xa0x\n2 bytes sent"));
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
