#pragma once
// An on/off switch drawn by itself: a track whose colour tells the state and a slider
// that glides between its ends. Note the convention: on puts the slider at the LEFT end
// (sliderX 0), off at the right end (sliderX = width - height).

#include <optional>

#include <QColor>
#include <QRect>
#include <QString>
#include <QToolButton>
#include <QVariant>

class QPainter;
class QVariantAnimation;

constexpr int buttonStyle_Rect = 0;
constexpr int buttonStyle_CircleIn = 1;
constexpr int buttonStyle_CircleOut = 2;

class AnimationSwitchButton : public QToolButton {
    Q_OBJECT
public:
    explicit AnimationSwitchButton(QWidget *parent = nullptr);

    // Appearance and state; set before the widget is shown.
    int space = 2;
    int rectRadius = 12;
    bool checked = false;
    bool showText = false;
    bool showCircle = false;
    int buttonStyle = buttonStyle_CircleIn;
    QColor bgColorOff{0x6F, 0x7A, 0x7E};
    QColor bgColorOn{0x00, 0x72, 0xBB};
    QColor sliderColorOff{0xFE, 0xFE, 0xFE};
    QColor sliderColorOn{0xFE, 0xFE, 0xFE};
    QColor textColorOff{0xFF, 0x00, 0xFF};
    QColor textColorOn{0xFF, 0xFF, 0x00};
    QString textOff = QStringLiteral("off");
    QString textOn = QStringLiteral("on");
    // Left edge of the slider's travel; unset until the first paint or animation step.
    std::optional<int> sliderX;
    QVariantAnimation *slider_animation = nullptr;

    // The track colour as painted now (faded while disabled).
    QColor trackColor() const;
    // Where the slider is painted for the current style and sliderX.
    QRect sliderRect() const;

public slots:
    // Sets the state from outside, animating the slider, without emitting stateChanged.
    // Hides QAbstractButton::setChecked, which plays no part here.
    void setChecked(bool a0);
    void onSliderAnimationValueChanged(const QVariant &value);

signals:
    // A left-button press changed the state.
    void stateChanged(bool checked);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void drawBg(QPainter &painter);
    void drawSlider(QPainter &painter);

private:
    int restPosition(bool on) const { return on ? 0 : width() - height(); }
};
