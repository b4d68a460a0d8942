#pragma once
// A label for the status bar that never widens the window: it takes what room there is
// and shows its text cut with an ellipsis, the whole text in its tooltip. A click on it
// is reported. The cut is at the end, or in the middle (setElideMode) where the end says
// most, as a byte count does.

#include <QLabel>

class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    // Hides QLabel's own: the text shown is this one, elided to the width.
    void setText(const QString &text);
    QString fullText() const { return _text; }
    void setElideMode(Qt::TextElideMode mode);

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

signals:
    void clicked();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void elide();
    QString _text;
    Qt::TextElideMode _mode = Qt::ElideRight;
};
