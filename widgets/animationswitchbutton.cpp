/*
 * Paints a two-state switch and animates its slider. A left press or a call to setChecked flips or
 * sets checked at once and starts the animation; its steps arrive in
 * onSliderAnimationValueChanged, which stores them in sliderX and requests a repaint. Colours
 * therefore follow checked immediately, while the slider's place follows sliderX and lags behind
 * it. Only the press emits stateChanged, so a slot connected to it can call setChecked without
 * causing a signal loop.
 */
#include "widgets/animationswitchbutton.h"

#include <algorithm>

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QVariantAnimation>

// The animation is a child of the button, so Qt deletes it along with the button.
AnimationSwitchButton::AnimationSwitchButton(QWidget *parent)
    : QToolButton(parent), slider_animation(new QVariantAnimation(this))
{
    slider_animation->setDuration(90);
    slider_animation->setEasingCurve(QEasingCurve::Linear);
    connect(slider_animation, &QVariantAnimation::valueChanged, this,
            &AnimationSwitchButton::onSliderAnimationValueChanged);
}

QColor AnimationSwitchButton::trackColor() const
{
    QColor color = checked ? bgColorOn : bgColorOff;
    if (!isEnabled())
        color.setAlpha(60);
    return color;
}

QRect AnimationSwitchButton::sliderRect() const
{
    const int w = width();
    const int h = height();
    const int s = space;
    // Until sliderX is set, the slider counts as resting at the end that belongs to checked.
    const int x = sliderX.value_or(restPosition(checked));
    switch (buttonStyle) {
    case buttonStyle_Rect:
        // At 80x40 with space 2, off gives x 40: the slider starts at 42, is 36 wide and leaves a
        // gap of 2 on the right.
        return QRect(x + s, s, w / 2 - 2 * s, h - 2 * s);
    case buttonStyle_CircleOut:
        // Takes the full height and ignores space; in this style drawBg insets the track instead.
        return QRect(x, 0, h, h);
    case buttonStyle_CircleIn:
    default: {
        const int d = std::min(w, h) - 2 * s;
        return QRect(x + s, s, d, d);
    }
    }
}

void AnimationSwitchButton::setChecked(bool a0)
{
    checked = a0;
    // start() does nothing on an animation that is already running, so it has to be stopped for
    // the new glide to begin at time zero.
    if (slider_animation->state() == QAbstractAnimation::Running)
        slider_animation->stop();
    const int target = restPosition(checked);
    // The start value is what the last click set; a switch never clicked has none yet,
    // so it starts where the slider stands (or at the target before the first paint).
    if (!slider_animation->startValue().isValid())
        slider_animation->setStartValue(sliderX.value_or(target));
    slider_animation->setEndValue(target);
    slider_animation->start();
}

void AnimationSwitchButton::onSliderAnimationValueChanged(const QVariant &value)
{
    // An invalid variant would convert to 0, which is the rest position for on.
    if (!value.isValid())
        return;
    sliderX = value.toInt();
    update();
}

void AnimationSwitchButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        // Read before checked flips: the fallback must give the end the slider is leaving, not the
        // one it is heading for.
        const int from = sliderX.value_or(restPosition(checked));
        checked = !checked;
        slider_animation->setStartValue(from);
        slider_animation->setEndValue(restPosition(checked));
        slider_animation->start();
        // Emitted last, so slots already see the new checked and a started animation.
        emit stateChanged(checked);
    }
    // Never handed to the tool button: it would show a pressed look and emit clicked.
    event->accept();
}

void AnimationSwitchButton::paintEvent(QPaintEvent *)
{
    // The off position depends on the widget's size, so it is worked out here rather than in the
    // constructor.
    if (!sliderX)
        sliderX = restPosition(checked);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    drawBg(painter);
    drawSlider(painter);
}

void AnimationSwitchButton::drawBg(QPainter &painter)
{
    const int w = width();
    const int h = height();
    const int s = space;

    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(trackColor());
    switch (buttonStyle) {
    case buttonStyle_Rect:
        painter.drawRoundedRect(rect(), rectRadius, rectRadius);
        break;
    case buttonStyle_CircleIn: {
        const int d = std::min(w, h);
        QPainterPath left, right, middle;
        left.addEllipse(0, 0, d, d);
        right.addEllipse(w - d, 0, d, d);
        middle.addRect(d / 2, 0, w - d, h);
        // United into one outline, so the overlaps are filled once; separate fills would show
        // darker there when the disabled track is translucent. At 60x20 the circles span 0-20 and
        // 40-60, the rectangle 10-50.
        painter.drawPath(left.united(right).united(middle));
        break;
    }
    case buttonStyle_CircleOut:
        // Begins and ends half a slider in from the sides, so the circle's centre rests on a track
        // end: at 60x20 the track spans 10 to 50.
        painter.drawRoundedRect(QRect(h / 2, s, w - h, h - 2 * s), rectRadius, rectRadius);
        break;
    default:
        break;
    }
    painter.restore();

    if (buttonStyle != buttonStyle_Rect && buttonStyle != buttonStyle_CircleIn)
        return;

    painter.save();
    // Text wins over the ring: showCircle has an effect only while showText is false.
    if (showText) {
        int sliderWidth = std::min(w, h) - 2 * s;
        if (buttonStyle == buttonStyle_Rect)
            sliderWidth = w / 2 - 5;
        else
            sliderWidth -= 5;
        if (checked) {
            painter.setPen(textColorOn);
            painter.drawText(QRect(0, 0, w - sliderWidth, h), Qt::AlignCenter, textOn);
        } else {
            painter.setPen(textColorOff);
            painter.drawText(QRect(sliderWidth, 0, w - sliderWidth, h), Qt::AlignCenter,
                             textOff);
        }
    } else if (showCircle) {
        const int c = std::min(w, h) / 2;
        const int y = (h - c) / 2;
        painter.setBrush(Qt::NoBrush);
        if (checked) {
            painter.setPen(QPen(textColorOn, 2));
            painter.drawEllipse(c / 2, y, c, c);
        } else {
            painter.setPen(QPen(textColorOff, 2));
            painter.drawEllipse(int(w - 1.5 * c), y, c, c);
        }
    }
    painter.restore();
}

void AnimationSwitchButton::drawSlider(QPainter &painter)
{
    painter.save();
    painter.setPen(Qt::NoPen);
    const QRect r = sliderRect();
    switch (buttonStyle) {
    case buttonStyle_Rect:
        painter.setBrush(checked ? sliderColorOn : sliderColorOff);
        painter.drawRoundedRect(r, rectRadius, rectRadius);
        break;
    case buttonStyle_CircleOut: {
        // The short ramp between stops 0.5 and 0.6 softens the edge between an inner disc and its
        // surrounding ring. At height 20 the disc reaches radius 5 and the ring runs from 6 to 10.
        QRadialGradient gradient(QRectF(r).center(), height() / 2);
        if (checked) {
            gradient.setColorAt(0, Qt::white);
            gradient.setColorAt(0.5, Qt::white);
            gradient.setColorAt(0.6, sliderColorOn);
            gradient.setColorAt(1.0, sliderColorOn);
        } else {
            gradient.setColorAt(0, sliderColorOff);
            gradient.setColorAt(0.5, sliderColorOff);
            gradient.setColorAt(0.6, bgColorOff);
            gradient.setColorAt(1.0, bgColorOff);
        }
        painter.setBrush(gradient);
        painter.drawEllipse(r);
        break;
    }
    // Grouped with default as in sliderRect, so an unknown style gets a circle in both places.
    case buttonStyle_CircleIn:
    default:
        painter.setBrush(checked ? sliderColorOn : sliderColorOff);
        painter.drawEllipse(r);
        break;
    }
    painter.restore();
}
