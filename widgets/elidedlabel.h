#pragma once
// A text in the status bar, or any bar, that gives way: as wide as its text while there is
// room, down to a few characters when there is not, the middle then elided ("Capturing to
// nerolith-tty…log: 2 MB"), so that what it says never makes its window wider. An elided
// text shows whole in the tooltip, unless the label was given a tooltip of its own.

#include <QLabel>

class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    // The fewest characters it keeps room for, its ellipsis among them.
    static constexpr int MIN_CHARACTERS = 8;

    explicit ElidedLabel(QWidget *parent = nullptr);

    QSize minimumSizeHint() const override;
    // Whether the text is shown cut.
    bool isElided() const;
    // The text as it is shown.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;
};
