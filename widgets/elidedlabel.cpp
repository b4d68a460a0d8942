/*
 * Keeps the full text apart from QLabel's own and cuts it anew whenever the text, the mode or the
 * size changes, so widening the label brings the rest back.
 */
#include "widgets/elidedlabel.h"

#include <algorithm>

#include <QFontMetrics>
#include <QMouseEvent>

ElidedLabel::ElidedLabel(QWidget *parent) : QLabel(parent)
{
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setText(const QString &text)
{
    _text = text;
    setToolTip(text);
    elide();
    updateGeometry();
}

void ElidedLabel::setElideMode(Qt::TextElideMode mode)
{
    _mode = mode;
    elide();
}

QSize ElidedLabel::minimumSizeHint() const { return QSize(0, QLabel::minimumSizeHint().height()); }

QSize ElidedLabel::sizeHint() const
{
    // Measured from the full text, since the cut one would make the hint shrink with the label. A
    // text 100 pixels wide asks for 108.
    return QSize(fontMetrics().horizontalAdvance(_text) + 8, QLabel::sizeHint().height());
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::elide()
{
    QLabel::setText(fontMetrics().elidedText(_text, _mode, std::max(width(), 0)));
}

void ElidedLabel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit clicked();
    QLabel::mousePressEvent(event);
}
