/*
 * Tests the balloon notice through its static calls: where it stands beside a point, how it lays
 * out text, when it closes and that it leaves focus and input to the window below. A test shows a
 * balloon, takes the live one from instance() and inspects its labels, outline and timer. A closed
 * balloon may be destroyed only when events run, so tests follow it with a QPointer or count
 * windows with a retry. The pointer's position decides whether a time-out closes the balloon, so
 * the timer tests place it themselves.
 */
#include "testsupport.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>

#include "widgets/balloontip.h"

namespace {

// Positions in these tests are offsets from this rectangle, so they hold for a screen of another
// size or origin.
QRect screenArea() { return QGuiApplication::primaryScreen()->availableGeometry(); }

// Counts hidden balloons as well, so 0 means that they are destroyed and not merely out of sight.
int balloonWindows()
{
    int n = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<BalloonTip *>(w))
            ++n;
    return n;
}

// The offscreen platform warns about every mask, raise and grab a popup asks for.
QtMessageHandler previousHandler = nullptr;
// Drops only warnings with this opening; the rest goes to the handler that was in place before, so
// other messages still reach the test log.
void dropPlatformNoise(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    if (type == QtWarningMsg && msg.startsWith("This plugin does not support"))
        return;
    previousHandler(type, context, msg);
}

// A point on screen that no balloon of these tests covers.
QPoint awayFromBalloons() { return screenArea().topLeft() + QPoint(1, 1); }

} // namespace

class TestBalloonTip : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { previousHandler = qInstallMessageHandler(dropPlatformNoise); }
    void cleanup();

    void placesBalloonBySideOfPoint_data();
    void placesBalloonBySideOfPoint();
    void keepsArrowOffWhenAsked();
    void showsOneBalloonAtATime();
    void emptyTitleAndMessageRemoveBalloon();
    void titleWithoutMessageStillShows();
    void showsMarkupAsTyped();
    void keepsLongMessagesReadable_data();
    void keepsLongMessagesReadable();
    void timeoutRules_data();
    void timeoutRules();
    void closesOnTimerWhenPointerIsAway();
    void staysOnTimerWhilePointerIsOver();
    void clickCloses();
    void clickElsewhereClosesAndReachesItsTarget();
    void keysReachTheFocusWidget();
    void hideAndMoveWithoutBalloonDoNothing();
    void updatePositionMovesLiveBalloonAndKeepsTimer();
};

void TestBalloonTip::cleanup()
{
    BalloonTip::hideBalloon();
    // Retried because the hidden window may outlive the call; one left over would spoil the counts
    // of the next test.
    QTRY_COMPARE(balloonWindows(), 0);
}

void TestBalloonTip::placesBalloonBySideOfPoint_data()
{
    QTest::addColumn<QPoint>("offset"); // from the area's corner given by the two flags
    QTest::addColumn<bool>("fromRight");
    QTest::addColumn<bool>("fromBottom");
    QTest::addColumn<bool>("arrowAtTop");
    QTest::addColumn<bool>("arrowAtLeft");
    QTest::addColumn<bool>("clamped");

    QTest::newRow("top left") << QPoint(100, 100) << false << false << true << true << false;
    QTest::newRow("top right") << QPoint(-60, 100) << true << false << true << false << false;
    QTest::newRow("bottom right") << QPoint(-60, -20) << true << true << false << false << false;
    QTest::newRow("bottom left") << QPoint(100, -20) << false << true << false << true << false;
    // Five pixels from the edge leave no room for the 18 pixels between the balloon's side and its
    // arrow: 5 - 18 = -13 lies off the area, so the balloon stops 2 pixels inside. The last row is
    // the same case on the right.
    QTest::newRow("left edge clamp") << QPoint(5, 100) << false << false << true << true << true;
    QTest::newRow("right edge clamp") << QPoint(-5, 100) << true << false << true << false << true;
}

void TestBalloonTip::placesBalloonBySideOfPoint()
{
    QFETCH(QPoint, offset);
    QFETCH(bool, fromRight);
    QFETCH(bool, fromBottom);
    QFETCH(bool, arrowAtTop);
    QFETCH(bool, arrowAtLeft);
    QFETCH(bool, clamped);

    const QRect area = screenArea();
    // The last pixel inside the area is left + width - 1, so the negative offsets of the right and
    // bottom rows lead inwards.
    const QPoint corner(fromRight ? area.left() + area.width() - 1 : area.left(),
                        fromBottom ? area.top() + area.height() - 1 : area.top());
    const QPoint pos = corner + offset;

    // A time-out of 0 starts no timer, so the balloon cannot close while it is being measured.
    BalloonTip::showBalloon(QIcon(), "Title", "Some message", pos, 0);
    BalloonTip *tip = BalloonTip::instance();
    QVERIFY(tip);
    QCOMPARE(tip->isArrowAtTop(), arrowAtTop);
    QCOMPARE(tip->isArrowAtLeft(), arrowAtLeft);

    const int w = tip->width();
    const int h = tip->height();
    QCOMPARE(tip->size(), tip->sizeHint());
    // Only the body and the arrow are visible: the band beside the arrow is masked off.
    const QRegion mask = tip->mask();
    // Both rows are counted from the arrow's side: row 1, or h - 2 when the arrow is at the
    // bottom, lies close to the tip, where the arrow is narrow. Row 16, or h - 17, lies near the
    // arrow's base, wide enough there to cover the column 20 pixels in.
    const int bandRow = arrowAtTop ? 1 : h - 2;
    const int insideArrowRow = arrowAtTop ? 16 : h - 17;
    QVERIFY(mask.contains(QPoint(w / 2, h / 2)));
    QVERIFY(!mask.contains(QPoint(arrowAtLeft ? w - 2 : 1, bandRow)));
    QVERIFY(mask.contains(QPoint(arrowAtLeft ? 20 : w - 21, insideArrowRow)));

    const int rightEdge = area.left() + area.width() - 1;
    // The balloon's side stands 18 pixels beyond the point and at least 2 inside the area. A point
    // at left + 100 gives left + 82. One 60 pixels short of the right edge gives rightEdge - w -
    // 42, which is within the limit of rightEdge - w - 2.
    const int x = arrowAtLeft ? std::max(pos.x() - 18, area.left() + 2)
                              : std::min(pos.x() - w + 18, rightEdge - w - 2);
    const int y = arrowAtTop ? pos.y() : pos.y() - h;
    QCOMPARE(tip->pos(), QPoint(x, y));
    QVERIFY(tip->geometry().left() >= area.left() + 2);
    QVERIFY(tip->geometry().right() <= rightEdge - 2);

    // The arrow's tip is the outline point on the balloon's top or bottom row.
    const int tipRow = arrowAtTop ? 0 : h - 1;
    // Starts outside the balloon, so an outline with no point on the tip's row fails the
    // comparison below.
    QPoint arrowTip(-1, -1);
    for (const QPoint &p : tip->outline())
        if (p.y() == tipRow)
            arrowTip = p;
    // w - 19 mirrors 18, because the last column is w - 1.
    QCOMPARE(arrowTip.x(), arrowAtLeft ? 18 : w - 19);
    const QPoint arrowOnScreen = tip->pos() + arrowTip;
    // On the right and bottom sides the tip lands one pixel short of the point.
    const QPoint miss = arrowOnScreen - pos;
    // On the right the tip lands at pos.x - w + 18 + w - 19, that is pos.x - 1. A clamped balloon
    // no longer points at its target: on the left the tip is at left + 2 + 18 = left + 20 for a
    // point at left + 5, a miss of 15 pixels, and on the right the miss is 16.
    if (clamped)
        QVERIFY(std::abs(miss.x()) > 1);
    else
        QVERIFY2(std::abs(miss.x()) <= 1 && std::abs(miss.y()) <= 1,
                 qPrintable(QString("tip %1,%2 for point %3,%4").arg(arrowOnScreen.x())
                                .arg(arrowOnScreen.y()).arg(pos.x()).arg(pos.y())));

    // The body stays outside the 18-pixel arrow band on the arrow's side.
    const QRect body = tip->outline().boundingRect();
    QCOMPARE(body, QRect(0, 0, w, h));
    const QPoint labelTop = tip->titleLabel->geometry().topLeft();
    // The label nearest the arrow is the one to check: the title when the arrow is at the top, the
    // message when it is at the bottom.
    QVERIFY(arrowAtTop ? labelTop.y() >= 18 : tip->msgLabel->geometry().bottom() < h - 18);
}

void TestBalloonTip::keepsArrowOffWhenAsked()
{
    const QRect area = screenArea();
    const QPoint pos = area.topLeft() + QPoint(100, 100);
    BalloonTip::showBalloon(QIcon(), "Title", "Message", pos, 0, false);
    BalloonTip *tip = BalloonTip::instance();
    QVERIFY(tip);
    // Only the four corners of the body, and the body keeps its place below the band.
    QCOMPARE(tip->outline().size(), 4);
    QCOMPARE(tip->outline().boundingRect().top(), 18);
    // The place is the same as with an arrow, 18 pixels left of the point, so leaving the arrow
    // off does not shift the balloon.
    QCOMPARE(tip->pos(), pos - QPoint(18, 0));
}

void TestBalloonTip::showsOneBalloonAtATime()
{
    const QPoint pos = screenArea().center();
    BalloonTip::showBalloon(QIcon(), "First", "one", pos, 0);
    // A QPointer turns null when its balloon is destroyed, which lets the test see the first one
    // go after the second has replaced it.
    QPointer<BalloonTip> first = BalloonTip::instance();
    QVERIFY(first);
    BalloonTip::showBalloon(QIcon(), "Second", "two", pos, 0);
    QPointer<BalloonTip> second = BalloonTip::instance();
    QVERIFY(second);
    QVERIFY(second != first);
    QCOMPARE(second->titleLabel->text(), QString("Second"));
    QTRY_VERIFY(first.isNull());
    QCOMPARE(balloonWindows(), 1);
    QVERIFY(second->isVisible());
}

void TestBalloonTip::emptyTitleAndMessageRemoveBalloon()
{
    const QPoint pos = screenArea().center();
    BalloonTip::showBalloon(QIcon(), "Title", "Message", pos, 0);
    QPointer<BalloonTip> shown = BalloonTip::instance();
    QVERIFY(shown);
    // The time-out of 5000 must make no difference: with nothing to say, the call only takes the
    // old balloon away.
    BalloonTip::showBalloon(QIcon(), QString(), QString(), pos, 5000);
    QVERIFY(!BalloonTip::isBalloonVisible());
    QVERIFY(!BalloonTip::instance());
    QTRY_VERIFY(shown.isNull());
    QCOMPARE(balloonWindows(), 0);
}

void TestBalloonTip::titleWithoutMessageStillShows()
{
    BalloonTip::showBalloon(QIcon(), "Invalid Parameter", QString(), screenArea().center(), 5000);
    QVERIFY(BalloonTip::isBalloonVisible());
    BalloonTip *tip = BalloonTip::instance();
    QVERIFY(tip->isVisible());
    QCOMPARE(tip->titleLabel->text(), QString("Invalid Parameter"));
    QVERIFY(tip->msgLabel->text().isEmpty());
    QVERIFY(tip->titleLabel->font().bold());
    QVERIFY(!tip->msgLabel->font().bold());
    // A null icon gets no label at all, so code that uses iconLabel has to allow for a null
    // pointer.
    QVERIFY(!tip->iconLabel);
}

void TestBalloonTip::showsMarkupAsTyped()
{
    const QString title = "<b>Port</b> &amp;";
    const QString msg = "<i>line one</i>\n<font color=red>two</font>";
    BalloonTip::showBalloon(QIcon(), title, msg, screenArea().center(), 0);
    BalloonTip *tip = BalloonTip::instance();
    QVERIFY(tip);
    QCOMPARE(tip->titleLabel->textFormat(), Qt::PlainText);
    QCOMPARE(tip->msgLabel->textFormat(), Qt::PlainText);
    QCOMPARE(tip->titleLabel->text(), title);
    QCOMPARE(tip->msgLabel->text(), msg);
    // Shown as typed: the label is as wide as the raw text, tags included.
    const QFontMetrics fm(tip->titleLabel->font());
    // Text read as markup would lose its tags and shrink "&amp;" to one character, and so come out
    // narrower than the raw string.
    QVERIFY(tip->titleLabel->sizeHint().width() >= fm.horizontalAdvance(title));
}

// A message of any length stays within a reading width and the screen, broken at spaces
// where it can and anywhere in a path; what does not fit is in the tooltip.
void TestBalloonTip::keepsLongMessagesReadable_data()
{
    QTest::addColumn<QString>("msg");
    QTest::addColumn<bool>("cut");

    QString path;
    // The first piece is "/deeper0", since the path is still empty, and the next is "/deeper8".
    // The numbers differ along the path, so a lost or repeated stretch shows in the comparison.
    // There is no space in it, so the wrapping has to break inside the path.
    while (path.size() < 4300)
        path += QStringLiteral("/deeper%1").arg(path.size() % 97);
    path.truncate(4300);
    QTest::newRow("4300-character path")
        << "Could not open " + path + ": No such file or directory" << true;
    QTest::newRow("many words") << QStringLiteral("several ").repeated(60).trimmed() << false;
    QTest::newRow("short lines as they are") << QString("line one\n\n  indented two") << false;
}

void TestBalloonTip::keepsLongMessagesReadable()
{
    QFETCH(QString, msg);
    QFETCH(bool, cut);
    const QRect area = screenArea();
    BalloonTip::showBalloon(QIcon(), "Open port failed", msg, area.center(), 0);
    BalloonTip *tip = BalloonTip::instance();
    QVERIFY(tip);
    // message() gives back the text as passed in, even where the label shows a wrapped or
    // shortened form.
    QCOMPARE(tip->message(), msg);
    QVERIFY2(tip->width() <= 600, qPrintable(QString::number(tip->width())));
    QVERIFY2(area.contains(tip->geometry()),
             qPrintable(QString("%1x%2").arg(tip->width()).arg(tip->height())));

    const QFontMetrics fm(tip->msgLabel->font());
    const QString shown = tip->msgLabel->text();
    // Measured in the label's own font, line by line, so a line that would be clipped at the side
    // fails here.
    for (const QString &line : shown.split('\n'))
        QVERIFY2(fm.horizontalAdvance(line) <= tip->msgLabel->width(), qPrintable(line));
    // Words stay whole when they fit a line.
    if (msg.startsWith("several")) {
        // Sixty words cannot fit on one line of at most 600 pixels. Each line feed must have taken
        // the place of a space: a broken word gives a piece other than "several", and a space left
        // beside a break gives an empty one.
        QVERIFY(shown.count('\n') > 0);
        for (const QString &word : shown.split(QRegularExpression("[ \n]")))
            QCOMPARE(word, QStringLiteral("several"));
    }

    if (cut) {
        QVERIFY(shown.startsWith("Could not open /deeper0/"));
        // The cut is marked by a single ellipsis character, U+2026, at the very end.
        QVERIFY(shown.endsWith(QChar(0x2026)));
        // The tooltip has it all, wrapped the same way, and shows on a balloon that is
        // never the active window.
        QString whole = tip->msgLabel->toolTip();
        // Wrapping adds line feeds and may use up spaces, so both are taken out before comparing;
        // what remains has to match character for character.
        QCOMPARE(whole.remove('\n').remove(' '), QString(msg).remove(' '));
        QVERIFY(tip->testAttribute(Qt::WA_AlwaysShowToolTips));
    } else {
        // A wrap swaps one space for one line feed, so turning line feeds into spaces on both
        // sides makes the texts equal. An added or dropped character would still show, including
        // the blank line and the indent of the last row.
        QCOMPARE(QString(shown).replace('\n', ' '), QString(msg).replace('\n', ' '));
        QVERIFY(tip->msgLabel->toolTip().isEmpty());
    }
}

void TestBalloonTip::timeoutRules_data()
{
    QTest::addColumn<int>("timeout");
    QTest::addColumn<int>("interval");
    QTest::newRow("given") << 5000 << 5000;
    QTest::newRow("negative means 10 s") << -1 << 10000;
    QTest::newRow("very negative means 10 s") << -5000 << 10000;
    QTest::newRow("zero means no timer") << 0 << 0;
}

void TestBalloonTip::timeoutRules()
{
    QFETCH(int, timeout);
    QFETCH(int, interval);
    BalloonTip::showBalloon(QIcon(), "Title", "Message", screenArea().center(), timeout);
    QVERIFY(BalloonTip::instance());
    // timerInterval() is 0 when no timer runs, so the zero row checks that none was started.
    QCOMPARE(BalloonTip::instance()->timerInterval(), interval);
}

void TestBalloonTip::closesOnTimerWhenPointerIsAway()
{
    // Moved before the balloon appears, because a pointer left over the screen's centre would keep
    // it open past its 30 ms.
    QCursor::setPos(awayFromBalloons());
    BalloonTip::showBalloon(QIcon(), "Title", "Message", screenArea().center(), 30);
    QPointer<BalloonTip> tip = BalloonTip::instance();
    QVERIFY(tip);
    QTRY_VERIFY(tip.isNull());
    QVERIFY(!BalloonTip::isBalloonVisible());
}

void TestBalloonTip::staysOnTimerWhilePointerIsOver()
{
    BalloonTip::showBalloon(QIcon(), "Title", "Message", screenArea().center(), 30);
    QPointer<BalloonTip> tip = BalloonTip::instance();
    QVERIFY(tip);
    // The pointer has to arrive before the 30 ms are up, so nothing in between may run the event
    // loop.
    QCursor::setPos(tip->mapToGlobal(tip->msgLabel->geometry().center()));
    // Ends the wait on either outcome: the balloon has closed, or its timer has fired and been
    // stopped. The null check comes first because timerInterval() needs a live balloon; the next
    // line then tells the two apart.
    QTRY_VERIFY(!tip || tip->timerInterval() == 0);
    QVERIFY(tip);
    QVERIFY(BalloonTip::isBalloonVisible());
    QVERIFY(tip->isVisible());
    // Puts the pointer back, so that later balloons at the centre do not open beneath it.
    QCursor::setPos(awayFromBalloons());
}

void TestBalloonTip::clickCloses()
{
    BalloonTip::showBalloon(QIcon(), "Title", "Message", screenArea().center(), 0);
    QPointer<BalloonTip> tip = BalloonTip::instance();
    QVERIFY(tip);
    // A press alone must be enough; no release follows.
    QTest::mousePress(tip.data(), Qt::LeftButton, {}, tip->msgLabel->geometry().center());
    QTRY_VERIFY(tip.isNull());
    QVERIFY(!BalloonTip::isBalloonVisible());
}

// A notice must not take input away: the window keeps the focus, and the click that
// closes the balloon is the same click that presses the button under the pointer.
void TestBalloonTip::clickElsewhereClosesAndReachesItsTarget()
{
    QWidget window;
    window.setGeometry(screenArea().topLeft().x() + 50, screenArea().topLeft().y() + 50, 400, 200);
    auto *button = new QPushButton("Target", &window);
    button->setGeometry(300, 150, 80, 30);
    QSignalSpy clicked(button, &QPushButton::clicked);
    window.show();
    // The focus check below means something only if this window was active before the balloon came
    // up.
    QVERIFY(QTest::qWaitForWindowActive(&window));

    BalloonTip::showBalloon(QIcon(), "Title", "Message", window.mapToGlobal(QPoint(20, 20)), 5000);
    QPointer<BalloonTip> tip = BalloonTip::instance();
    QVERIFY(tip && tip->isVisible());
    // The target must lie clear of the balloon, or the click would not be one made elsewhere.
    QVERIFY(!tip->geometry().intersects(QRect(button->mapToGlobal(QPoint()), button->size())));
    QCOMPARE(QApplication::activeWindow(), &window);

    // Sent to the native window and not to the button, so it takes Qt's normal route for input and
    // a popup that grabs the mouse would swallow it. The button is a direct child, so its geometry
    // is already in window coordinates.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, button->geometry().center());
    QCOMPARE(clicked.count(), 1);
    QTRY_VERIFY(tip.isNull());
    QVERIFY(!BalloonTip::isBalloonVisible());
}

void TestBalloonTip::keysReachTheFocusWidget()
{
    QLineEdit edit;
    edit.setGeometry(screenArea().topLeft().x() + 50, screenArea().topLeft().y() + 50, 200, 30);
    edit.show();
    QVERIFY(QTest::qWaitForWindowActive(&edit));
    edit.setFocus();

    BalloonTip::showBalloon(QIcon(), "Title", "Message", edit.mapToGlobal(QPoint(20, 20)), 5000);
    QPointer<BalloonTip> tip = BalloonTip::instance();
    QVERIFY(tip && tip->isVisible());
    // Keys given to the window handle let Qt choose the receiver, so a balloon that had taken the
    // focus or the keyboard would get them instead.
    for (char c : {'a', 'b', 'c'})
        QTest::keyClick(edit.windowHandle(), c);
    QCOMPARE(edit.text(), QString("abc"));
    QCOMPARE(QApplication::focusWidget(), &edit);
    QVERIFY(tip);   // typing leaves the notice up until its time-out
}

void TestBalloonTip::hideAndMoveWithoutBalloonDoNothing()
{
    QVERIFY(!BalloonTip::isBalloonVisible());
    BalloonTip::hideBalloon();
    BalloonTip::updateBalloonPosition(screenArea().center());
    QVERIFY(!BalloonTip::isBalloonVisible());
    QCOMPARE(balloonWindows(), 0);

    BalloonTip::showBalloon(QIcon(), "Title", "Message", screenArea().center(), 0);
    QVERIFY(BalloonTip::isBalloonVisible());
    BalloonTip::hideBalloon();
    QVERIFY(!BalloonTip::isBalloonVisible());
    // Hides a second time before events have run, when the first balloon may still be waiting to
    // be destroyed.
    BalloonTip::hideBalloon();
    QTRY_COMPARE(balloonWindows(), 0);
}

void TestBalloonTip::updatePositionMovesLiveBalloonAndKeepsTimer()
{
    const QRect area = screenArea();
    BalloonTip::showBalloon(QIcon(), "Title", "Message", area.topLeft() + QPoint(100, 100),
                            5000);
    BalloonTip *tip = BalloonTip::instance();
    QVERIFY(tip);
    // From near the top left corner to near the bottom right, so both arrow flags have to flip and
    // the outline has to be laid out again on the same balloon.
    const QPoint newPos = area.topLeft() + QPoint(area.width() - 60, area.height() - 20);
    BalloonTip::updateBalloonPosition(newPos);
    QCOMPARE(BalloonTip::instance(), tip);
    QVERIFY(tip->isVisible());
    QVERIFY(!tip->isArrowAtTop());
    QVERIFY(!tip->isArrowAtLeft());
    // With the arrow at the bottom right the balloon reaches 18 pixels past the point and ends
    // just above it, as in the placement test.
    QCOMPARE(tip->pos(), newPos - QPoint(tip->width() - 18, tip->height()));
    QCOMPARE(tip->timerInterval(), 5000);
}

NEROLITH_TEST_MAIN(TestBalloonTip)
#include "tst_balloontip.moc"
