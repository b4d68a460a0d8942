// Find in the output pane and the hold: the bar's keys and count, bytes found across the
// bursts a real port delivers, lines that arrive while reading back, and the marker.

#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>

#include "formats/chunkformat.h"
#include "mainwindow/findcontroller.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/theme.h"
#include "testsupport.h"
#include "widgets/findbar.h"
#include "widgets/newlinesmarker.h"
#include "widgets/outputview.h"

namespace {

constexpr QRgb HIGHLIGHT = 0xffffe066;

int highlightedPixels(OutputView *pane)
{
    const QImage image = pane->viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixel(x, y) == HIGHLIGHT;
    return n;
}

void receiveLines(MainWindow &w, int count, const QString &pattern)
{
    for (int i = 0; i < count; ++i)
        w.onReceive(pattern.arg(i));
}

} // namespace

class TestFind : public QObject {
    Q_OBJECT

    std::unique_ptr<MainWindow> w;
    FindBar *bar = nullptr;
    OutputView *pane = nullptr;

    void type(const QString &query)
    {
        bar->edtFind->clear();
        QTest::keyClicks(bar->edtFind, query);
    }

private slots:
    void init()
    {
        testsupport::freshStart();
        w = std::make_unique<MainWindow>();
        w->show();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        bar = w->findController->findBar;
        pane = w->txtEdtOutput;
    }

    void cleanup() { w.reset(); }

    // Ctrl+F, typing, Enter and Shift+Enter round the ends, F3 from the pane, Esc back to
    // the pane with the match selected for Ctrl+C.
    void keysFindRoundTheEndsAndEscKeepsTheMatch()
    {
        for (const char *line : {"a caf\xc3\xa9 here", "nothing", "CAF\xc3\x89", "x caf\xc3\xa9 y caf\xc3\xa9"})
            w->appendOutputText(QStringLiteral("\n") + QString::fromUtf8(line));
        QVERIFY(!bar->isVisible());
        pane->setFocus();
        QTest::keyClick(pane, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(bar->isVisible());
        QVERIFY(bar->edtFind->hasFocus());

        QTest::keyClicks(bar->edtFind, QStringLiteral("caf"));
        bar->edtFind->insert(QString::fromUtf8("\xc3\xa9"));   // as an input method gives it
        QTRY_COMPARE(bar->countText(), QStringLiteral("1 of 4"));
        QCOMPARE(pane->selectedText(), QString::fromUtf8("caf\xc3\xa9"));
        QCOMPARE(pane->anchorPosition(), (TextPosition{1, 2}));

        const QList<TextPosition> order{{3, 0}, {4, 2}, {4, 9}, {1, 2}};
        for (const TextPosition &at : order) {
            QTest::keyClick(bar->edtFind, Qt::Key_Return);
            QTRY_COMPARE(pane->anchorPosition(), at);
        }
        // Round the end and back, which the count tells.
        QCOMPARE(bar->countText(), QStringLiteral("1 of 4, from the top"));
        QTest::keyClick(bar->edtFind, Qt::Key_Return, Qt::ShiftModifier);
        QTRY_COMPARE(bar->countText(), QStringLiteral("4 of 4, from the end"));
        QCOMPARE(pane->anchorPosition(), (TextPosition{4, 9}));

        // Alt+C, the box's mnemonic.
        QTest::keyClick(bar->edtFind, Qt::Key_C, Qt::AltModifier);
        QTRY_VERIFY(bar->chkMatchCase->isChecked());
        QTRY_COMPARE(bar->countText(), QStringLiteral("3 of 3"));
        QTest::keyClick(bar->edtFind, Qt::Key_F3, Qt::ShiftModifier);
        QTRY_COMPARE(bar->countText(), QStringLiteral("2 of 3"));

        QTest::keyClick(bar->edtFind, Qt::Key_Escape);
        QVERIFY(!bar->isVisible());
        QVERIFY(pane->hasFocus());
        QCOMPARE(pane->anchorPosition(), (TextPosition{4, 2}));
        QTest::keyClick(pane, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), QString::fromUtf8("caf\xc3\xa9"));

        // F3 reopens the bar on the match selected, with the query it had.
        QTest::keyClick(pane, Qt::Key_F3);
        QVERIFY(bar->isVisible());
        QTRY_COMPARE(bar->countText(), QStringLiteral("2 of 3"));
        type(QStringLiteral("absent"));
        QTRY_COMPARE(bar->countText(), QStringLiteral("No matches"));
        QVERIFY(!pane->hasSelection());
    }

    // Every match on screen is painted; the current one as the selection; none once the
    // bar is closed.
    void highlightsTheMatchesInView()
    {
        w->appendOutputText(QStringLiteral("\nneedle one\nhay\nneedle two\nneedle three"));
        QCOMPARE(highlightedPixels(pane), 0);
        w->findController->actionFind->trigger();
        type(QStringLiteral("needle"));
        QTRY_COMPARE(bar->countText(), QStringLiteral("1 of 3"));
        const int two = highlightedPixels(pane);
        QVERIFY(two > 0);
        bar->chkMatchCase->click();
        type(QStringLiteral("needle t"));
        QTRY_COMPARE(bar->countText(), QStringLiteral("1 of 2"));
        QVERIFY(highlightedPixels(pane) > 0);
        QVERIFY(highlightedPixels(pane) < two);
        bar->btnFindClose->click();
        QCOMPARE(highlightedPixels(pane), 0);
    }

    // Lines that arrive while the bar is open are counted; the match stays selected and
    // in view; a marker tells how many lines came below.
    void linesArrivingWhileOpenLeaveTheMatchAndRaiseTheCount()
    {
        receiveLines(*w, 300, QStringLiteral("line %1"));
        w->onReceive(QStringLiteral("the mark"));
        receiveLines(*w, 300, QStringLiteral("line %1"));
        w->findController->actionFind->trigger();
        type(QStringLiteral("MARK"));
        QTRY_COMPARE(bar->countText(), QStringLiteral("1 of 1"));
        const TextPosition match = pane->anchorPosition();
        QCOMPARE(match, (TextPosition{301, 4}));
        QScrollBar *scroll = pane->verticalScrollBar();
        const int value = scroll->value();
        QVERIFY(value < scroll->maximum());
        QVERIFY(!w->findController->lblNewLines->isVisible());

        receiveLines(*w, 40, QStringLiteral("mark %1"));
        QTRY_COMPARE(bar->countText(), QStringLiteral("1 of 41"));
        QCOMPARE(pane->anchorPosition(), match);
        QCOMPARE(pane->cursorPosition(), (TextPosition{301, 8}));
        QCOMPARE(scroll->value(), value);
        QVERIFY(pane->viewport()->rect().contains(pane->cursorRect()));
        QVERIFY(w->findController->lblNewLines->isVisible());
        QCOMPARE(w->findController->lblNewLines->text(), QStringLiteral("40 new lines below"));

        QTest::keyClick(bar->edtFind, Qt::Key_Return);
        QTRY_COMPARE(bar->countText(), QStringLiteral("2 of 41"));

        // Closed with the match selected, the view stays held for Ctrl+C, the hold button
        // lit, until the cursor moves; then the next append goes to the end, as ever.
        QTest::keyClick(bar->edtFind, Qt::Key_Escape);
        QVERIFY(w->findController->findHolds());
        QCOMPARE(w->btnHold->styleSheet(), theme::toggleButtonStyle(w->chkbtn_SSTemplate, true));
        const int closedAt = scroll->value();
        w->onReceive(QStringLiteral("after"));
        QCOMPARE(pane->selectedText(), QStringLiteral("mark"));
        QCOMPARE(scroll->value(), closedAt);
        QTest::keyClick(pane, Qt::Key_Right);
        QVERIFY(!w->findController->findHolds());
        QCOMPARE(w->btnHold->styleSheet(), theme::toggleButtonStyle(w->chkbtn_SSTemplate, false));
        QVERIFY(!w->findController->lblNewLines->isVisible());
        w->onReceive(QStringLiteral("after"));
        QVERIFY(!pane->hasSelection());
        QCOMPARE(pane->cursorPosition(), pane->endPosition());
        QCOMPARE(scroll->value(), scroll->maximum());
    }

    // A click on the marker goes to the end and follows what arrives from then on, also
    // while the find bar is open; the hold button is lit while the bar holds the view.
    void markerClickFollowsAgain()
    {
        receiveLines(*w, 300, QStringLiteral("line %1"));
        w->findController->actionFind->trigger();
        QCOMPARE(w->btnHold->styleSheet(), theme::toggleButtonStyle(w->chkbtn_SSTemplate, true));
        type(QStringLiteral("line 250"));
        QTRY_COMPARE(bar->countText(), QStringLiteral("1 of 1"));
        receiveLines(*w, 20, QStringLiteral("new %1"));
        NewLinesMarker *marker = w->findController->lblNewLines;
        QVERIFY(marker->isVisible());
        QTest::mouseClick(marker, Qt::LeftButton);
        QScrollBar *scroll = pane->verticalScrollBar();
        QCOMPARE(scroll->value(), scroll->maximum());
        QVERIFY(!pane->isHeld());
        QCOMPARE(w->btnHold->styleSheet(), theme::toggleButtonStyle(w->chkbtn_SSTemplate, false));
        receiveLines(*w, 20, QStringLiteral("more %1"));
        QVERIFY(!marker->isVisible());
        QCOMPARE(scroll->value(), scroll->maximum());
        QVERIFY(bar->isOpen());
        // The bar's next match holds the view again.
        QTest::keyClick(bar->edtFind, Qt::Key_Return);
        QTRY_VERIFY(pane->isHeld());
        QCOMPARE(pane->selectedText(), QStringLiteral("line 250"));
        // So does the user's hold, which the button also ends.
        w->btnHold->click();
        QVERIFY(!pane->isHeld());
        w->btnHold->click();
        QVERIFY(w->findController->isHeld());
        QVERIFY(pane->isHeld());
    }

    // The Hold button and Scroll Lock: appends keep the view and a selection made
    // meanwhile; the marker counts the lines below the view only.
    void holdKeepsTheViewUntilReleased()
    {
        receiveLines(*w, 200, QStringLiteral("%1"));
        QScrollBar *scroll = pane->verticalScrollBar();
        w->btnHold->click();
        scroll->setValue(10);
        pane->setSelection({20, 0}, {20, 2});
        receiveLines(*w, 25, QStringLiteral("new %1"));
        QCOMPARE(scroll->value(), 10);
        QCOMPARE(pane->selectedText(), QStringLiteral("19"));
        QCOMPARE(w->findController->lblNewLines->text(), QStringLiteral("25 new lines below"));
        QVERIFY(w->findController->lblNewLines->isVisible());

        // Scrolled down to see some of them: only those still below count.
        scroll->setValue(scroll->maximum() - 5);
        QCOMPARE(w->findController->lblNewLines->text(), QStringLiteral("5 new lines below"));
        scroll->setValue(scroll->maximum());
        QVERIFY(!w->findController->lblNewLines->isVisible());
        scroll->setValue(10);
        QVERIFY(w->findController->lblNewLines->isVisible());

        // Scroll Lock releases it; the selection stays until the next append.
        QTest::keyClick(w.get(), Qt::Key_ScrollLock);
        QVERIFY(!w->findController->_is_hold);
        QVERIFY(!w->findController->lblNewLines->isVisible());
        QCOMPARE(pane->selectedText(), QStringLiteral("19"));
        QCOMPARE(scroll->value(), 10);
        w->onReceive(QStringLiteral("released"));
        QVERIFY(!pane->hasSelection());
        QCOMPARE(scroll->value(), scroll->maximum());
        QTest::keyClick(w.get(), Qt::Key_ScrollLock);
        QVERIFY(w->findController->_is_hold);
        QVERIFY(pane->isHeld());
    }

    // A line arrives every 50 ms from a real port: Ctrl+F, ERR, Enter twice, Esc, and the
    // match is still selected for Ctrl+C, the view where it was, however many lines come,
    // until the user moves the cursor, scrolls to the end or clicks the marker.
    void escWhileDataArrivesKeepsTheMatch_data()
    {
        QTest::addColumn<QString>("release");
        QTest::newRow("the cursor moved") << "cursor";
        QTest::newRow("scrolled to the end") << "end";
        QTest::newRow("the marker clicked") << "marker";
    }

    void escWhileDataArrivesKeepsTheMatch()
    {
        QFETCH(QString, release);
        testsupport::OpenWindowFixture port;
        QVERIFY(port.open());
        MainWindow *win = port.w.get();
        win->actionAscii->trigger();
        win->show();
        QVERIFY(QTest::qWaitForWindowActive(win));
        OutputView *view = win->txtEdtOutput;
        FindBar *findBar = win->findController->findBar;
        int sent = 0;
        QTimer feed;
        QObject::connect(&feed, &QTimer::timeout, [&] {
            port.pty->writeAll(sent % 7 == 3 ? QByteArray("ERR at ") + QByteArray::number(sent++)
                                             : QByteArray("reading ") + QByteArray::number(sent++));
        });
        feed.start(50);
        QTRY_VERIFY_WITH_TIMEOUT(view->lineCount() > 40, 10000);

        view->setFocus();
        QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier);
        QTest::keyClicks(findBar->edtFind, QStringLiteral("ERR"));
        QTest::keyClick(findBar->edtFind, Qt::Key_Return);
        QTest::keyClick(findBar->edtFind, Qt::Key_Return);
        QTRY_VERIFY(!findBar->isBusy());
        const TextPosition match = view->anchorPosition();
        QCOMPARE(view->selectedText(), QStringLiteral("ERR"));
        QTest::keyClick(findBar->edtFind, Qt::Key_Escape);
        QScrollBar *scroll = view->verticalScrollBar();
        const int value = scroll->value();
        const int lines = view->lineCount();
        QTRY_VERIFY(view->lineCount() > lines + 5);
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("ERR"));
        QCOMPARE(view->anchorPosition(), match);
        QCOMPARE(scroll->value(), value);
        QVERIFY(win->findController->lblNewLines->isVisible());

        if (release == QLatin1String("cursor"))
            QTest::keyClick(view, Qt::Key_Down);
        else if (release == QLatin1String("end"))
            scroll->setValue(scroll->maximum());
        else
            QTest::mouseClick(win->findController->lblNewLines, Qt::LeftButton);
        QVERIFY(!view->isHeld());
        // Following again: what arrives is shown at the end, and no marker comes back.
        const int more = view->lineCount();
        QTRY_VERIFY(view->lineCount() > more + 3);
        QCOMPARE(view->cursorPosition(), view->endPosition());
        QCOMPARE(scroll->value(), scroll->maximum());
        QVERIFY(!win->findController->lblNewLines->isVisible());
        feed.stop();
    }

    // Bytes split over bursts by a real port's gathering, in a hex view with and without
    // timestamps.
    void findsBytesSplitByABurstBoundary_data()
    {
        QTest::addColumn<bool>("timestamps");
        QTest::newRow("no timestamps") << false;
        QTest::newRow("timestamps") << true;
    }

    void findsBytesSplitByABurstBoundary()
    {
        QFETCH(bool, timestamps);
        testsupport::OpenWindowFixture port;
        QVERIFY(port.open());
        MainWindow *win = port.w.get();
        const std::unique_ptr<testsupport::Pty> &pty = port.pty;
        if (timestamps)
            win->btnTimestamp->click();
        OutputView *view = win->txtEdtOutput;
        // Each burst waits for the one before to be shown, so each is a line of its own.
        const QList<QByteArray> bursts{"\x01\x02\xde\xad", "\xbe", "\xef\x03", "\xde\xad\xbe\xef"};
        for (const QByteArray &burst : bursts) {
            const int lines = view->lineCount();
            QVERIFY(pty->writeAll(burst));
            QTRY_COMPARE(view->lineCount(), lines + 1);
        }
        win->show();
        QVERIFY(QTest::qWaitForWindowExposed(win));
        win->findController->actionFind->trigger();
        // Typed key by key: from its first whole pair on, the query keeps the match it
        // found first, the one split over the bursts, also with half a pair typed.
        FindBar *findBar = win->findController->findBar;
        const int p = timestamps ? 13 : 0;
        for (const QChar c : QStringLiteral("de ad BE EF")) {
            QTest::keyClicks(findBar->edtFind, QString(c));
            QTRY_VERIFY(!findBar->isBusy());
            if (findBar->edtFind->text().size() >= 2)
                QCOMPARE(view->anchorPosition(), (TextPosition{1, p + 6}));
        }
        QCOMPARE(findBar->countText(), QStringLiteral("1 of 2"));
        QCOMPARE(view->cursorPosition(), (TextPosition{3, p + 2}));
        // Selected, and copied after Esc, as the bytes' pairs without the stamps between.
        QCOMPARE(view->selectedText(), QStringLiteral("DE AD BE EF"));
        QTest::keyClick(findBar->edtFind, Qt::Key_Escape);
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("DE AD BE EF"));
        win->findController->actionFind->trigger();

        // The text view looks for text: one line holds it whole.
        win->actionAscii->trigger();
        QTRY_COMPARE(findBar->countText(), QStringLiteral("1 of 1"));
        QCOMPARE(view->anchorPosition(), (TextPosition{4, p}));

        // The query field's clear button fades in; Qt never frees a fade that its window's
        // closing cuts short, so the test lets it end.
        const QLineEdit *query = win->findController->findBar->edtFind;
        for (const QToolButton *button : query->findChildren<QToolButton *>())
            QTRY_COMPARE(button->property("opacity").toReal(), 1.0);
    }
};

NEROLITH_TEST_MAIN(TestFind)
#include "tst_find.moc"
