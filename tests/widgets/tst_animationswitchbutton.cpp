/*
 * Tests the sliding on/off switch: which clicks toggle it, what it signals, where its slider
 * stands and how its track is coloured. The slider has no position until the first paint gives it
 * one, so several tests wait for that paint before they click. A change of state then starts a
 * short animation, and the tests wait until it has stopped before they compare the final position.
 * Two of them record each animated value, to show that a switch forced off does not glide.
 */
#include "testsupport.h"

#include <QVariantAnimation>

#include "widgets/animationswitchbutton.h"

namespace {

// The header bar's switch: 30 x 18, circle-in, defaults otherwise.
struct Switch {
    // Showing the button only asks for a paint; the slider gets its position once events run.
    Switch()
    {
        button.setFixedSize(30, 18);
        button.show();
    }
    // -1 stands for "not painted yet" and cannot be mistaken for a position, as the two ends are 0
    // and 12.
    int sliderX() const { return button.sliderX.value_or(-1); }
    bool settled() const
    {
        return button.slider_animation->state() == QAbstractAnimation::Stopped;
    }
    AnimationSwitchButton button;
};

// The slider occupies a square as wide as the button is high, so its left edge travels from 0 to
// 30 - 18 = 12.
constexpr int offX = 12; // 30 - 18
constexpr int onX = 0;

} // namespace

class TestAnimationSwitchButton : public QObject {
    Q_OBJECT
private slots:
    void firstPaintPlacesSliderOffWithoutAnimation();
    void buttonsThatToggle_data();
    void buttonsThatToggle();
    void leftClicksToggleBackAndForth();
    void setCheckedIsSilent();
    void sliderEndsAtStateEnd_data();
    void sliderEndsAtStateEnd();
    void refusedOpenInsideHandlerShowsNoMovement();
    void forcedOffAfterEarlierClickJumpsAtOnce();
    void disabledTrackIsFaded();
};

void TestAnimationSwitchButton::firstPaintPlacesSliderOffWithoutAnimation()
{
    AnimationSwitchButton button;
    button.resize(30, 18);
    QVERIFY(!button.sliderX.has_value());
    QVERIFY(!button.checked);
    // grab() paints the button at once, without a visible window or an event loop, and that paint
    // is what fills sliderX.
    const QImage image = button.grab().toImage();
    QCOMPARE(button.sliderX, std::optional<int>(offX));
    QCOMPARE(button.slider_animation->state(), QAbstractAnimation::Stopped);
    QCOMPARE(button.trackColor(), QColor("#6F7A7E"));
    // The circle keeps 2 pixels clear inside its 18-pixel square: x is 12 + 2 = 14 and the side is
    // 18 - 2 * 2 = 14.
    QCOMPARE(button.sliderRect(), QRect(14, 2, 14, 14));
    // Track on the left, slider on the right.
    QCOMPARE(image.pixelColor(4, 9), QColor("#6F7A7E"));
    // 21, 9 is the middle of the circle: 14 + 7 across and 2 + 7 down.
    QCOMPARE(image.pixelColor(21, 9), QColor("#FEFEFE"));
}

void TestAnimationSwitchButton::buttonsThatToggle_data()
{
    QTest::addColumn<int>("mouseButton");
    QTest::addColumn<bool>("toggles");
    QTest::newRow("left") << int(Qt::LeftButton) << true;
    QTest::newRow("right") << int(Qt::RightButton) << false;
    QTest::newRow("middle") << int(Qt::MiddleButton) << false;
}

void TestAnimationSwitchButton::buttonsThatToggle()
{
    QFETCH(int, mouseButton);
    QFETCH(bool, toggles);
    Switch sw;
    QTRY_VERIFY(sw.button.sliderX.has_value()); // painted once
    QSignalSpy changed(&sw.button, &AnimationSwitchButton::stateChanged);
    QSignalSpy clicked(&sw.button, &QAbstractButton::clicked);
    QTest::mouseClick(&sw.button, Qt::MouseButton(mouseButton));
    QCOMPARE(sw.button.checked, toggles);
    QCOMPARE(changed.count(), toggles ? 1 : 0);
    if (toggles)
        QCOMPARE(changed.at(0).at(0).toBool(), true);
    // The switch reports a toggle through stateChanged alone: the base class signal stays quiet,
    // and the button is not left pressed.
    QCOMPARE(clicked.count(), 0);
    QVERIFY(!sw.button.isDown());
    QTRY_VERIFY(sw.settled());
    QCOMPARE(sw.sliderX(), toggles ? onX : offX);
}

void TestAnimationSwitchButton::leftClicksToggleBackAndForth()
{
    Switch sw;
    QSignalSpy changed(&sw.button, &AnimationSwitchButton::stateChanged);
    QTest::mouseClick(&sw.button, Qt::LeftButton);
    QTRY_VERIFY(sw.settled());
    QTest::mouseClick(&sw.button, Qt::LeftButton);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.at(0).at(0).toBool(), true);
    QCOMPARE(changed.at(1).at(0).toBool(), false);
    QVERIFY(!sw.button.checked);
    QTRY_VERIFY(sw.settled());
    QCOMPARE(sw.sliderX(), offX);
}

void TestAnimationSwitchButton::setCheckedIsSilent()
{
    Switch sw;
    QSignalSpy changed(&sw.button, &AnimationSwitchButton::stateChanged);
    sw.button.setChecked(true);
    QVERIFY(sw.button.checked);
    QTRY_VERIFY(sw.settled());
    QCOMPARE(sw.sliderX(), onX);
    sw.button.setChecked(false);
    QVERIFY(!sw.button.checked);
    QTRY_VERIFY(sw.settled());
    QCOMPARE(sw.sliderX(), offX);
    // Counted after both changes have settled, so a signal sent late by the animation would show
    // up too.
    QCOMPARE(changed.count(), 0);
    // The base button's checked state plays no part.
    QVERIFY(!sw.button.isCheckable());
    QVERIFY(!sw.button.isChecked());
}

void TestAnimationSwitchButton::sliderEndsAtStateEnd_data()
{
    QTest::addColumn<bool>("on");
    QTest::addColumn<int>("sliderX");
    QTest::addColumn<int>("circleX");
    QTest::newRow("on: left end") << true << onX << 2;
    QTest::newRow("off: right end") << false << offX << 14;
}

void TestAnimationSwitchButton::sliderEndsAtStateEnd()
{
    QFETCH(bool, on);
    QFETCH(int, sliderX);
    QFETCH(int, circleX);
    Switch sw;
    QTRY_VERIFY(sw.button.sliderX.has_value()); // painted once
    // The row for "off" needs a switch that is on, so one click is spent on getting there. The
    // click measured below then runs from 0 to 12; for "on" it runs from 12 to 0.
    if (!on) {
        QTest::mouseClick(&sw.button, Qt::LeftButton);
        QTRY_VERIFY(sw.settled());
    }
    const int from = sw.sliderX();
    QTest::mouseClick(&sw.button, Qt::LeftButton);
    QCOMPARE(sw.button.checked, on);
    // It glides: right after the click the slider still stands where it was.
    QCOMPARE(sw.sliderX(), from);
    // Read before the event loop runs again, while the animation is still at its start value.
    QCOMPARE(sw.button.slider_animation->state(), QAbstractAnimation::Running);
    QCOMPARE(sw.button.slider_animation->duration(), 90);
    QTRY_VERIFY(sw.settled());
    QCOMPARE(sw.sliderX(), sliderX);
    QCOMPARE(sw.button.sliderRect(), QRect(circleX, 2, 14, 14));
    QCOMPARE(sw.button.trackColor(), on ? QColor("#0072BB") : QColor("#6F7A7E"));
}

void TestAnimationSwitchButton::refusedOpenInsideHandlerShowsNoMovement()
{
    Switch sw;
    QTRY_VERIFY(sw.button.sliderX.has_value());
    // Holds each position the animation reports; a glide towards the "on" end would leave values
    // below 12 here.
    QVector<int> positions;
    connect(sw.button.slider_animation, &QVariantAnimation::valueChanged, this,
            [&](const QVariant &v) { positions << v.toInt(); });
    // Switches back while the click is still being handled, so the state is off again before
    // mouseClick() returns.
    connect(&sw.button, &AnimationSwitchButton::stateChanged, this, [&](bool on) {
        if (on)
            sw.button.setChecked(false); // as when opening the port fails
    });
    QTest::mouseClick(&sw.button, Qt::LeftButton);
    QVERIFY(!sw.button.checked);
    QTRY_VERIFY(sw.settled());
    QCOMPARE(sw.sliderX(), offX);
    // Without at least one recorded value the loop below would pass without checking anything.
    QVERIFY(!positions.isEmpty());
    for (int x : positions)
        QCOMPARE(x, offX);
    QCOMPARE(sw.button.trackColor(), QColor("#6F7A7E"));
}

void TestAnimationSwitchButton::forcedOffAfterEarlierClickJumpsAtOnce()
{
    Switch sw;
    QTRY_VERIFY(sw.button.sliderX.has_value());
    QTest::mouseClick(&sw.button, Qt::LeftButton);
    QTRY_VERIFY(sw.settled());
    QCOMPARE(sw.sliderX(), onX);

    QVector<int> positions;
    connect(sw.button.slider_animation, &QVariantAnimation::valueChanged, this,
            [&](const QVariant &v) { positions << v.toInt(); });
    // The slider rests at 0 here, so an ordinary glide would pass through the values between 0 and
    // 12. The recorder is connected only now, which keeps the earlier click's glide out of the
    // list.
    sw.button.setChecked(false); // as when a read failure closes the port
    QCOMPARE(sw.sliderX(), offX); // at once, before any animation step
    QCOMPARE(sw.button.trackColor(), QColor("#6F7A7E"));
    QTRY_VERIFY(sw.settled());
    // An empty list is fine in this test: the jump itself has been checked above, and only a value
    // other than 12 would be wrong.
    for (int x : positions)
        QCOMPARE(x, offX);
}

void TestAnimationSwitchButton::disabledTrackIsFaded()
{
    Switch sw;
    sw.button.setEnabled(false);
    QColor expected("#6F7A7E");
    expected.setAlpha(60);
    QCOMPARE(sw.button.trackColor(), expected);
    // Rendered without the window background or children onto a transparent image, so the alpha
    // read at 4, 9 comes from the track alone.
    QImage image(sw.button.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    sw.button.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    QCOMPARE(image.pixelColor(4, 9).alpha(), 60);
    // The fade belongs to the colour worked out for painting; the stored one keeps its full alpha,
    // which is why enabling the button brings the old track back.
    QCOMPARE(sw.button.bgColorOff, QColor("#6F7A7E"));
    sw.button.setEnabled(true);
    QCOMPARE(sw.button.trackColor(), QColor("#6F7A7E"));
}

NEROLITH_TEST_MAIN(TestAnimationSwitchButton)
#include "tst_animationswitchbutton.moc"
