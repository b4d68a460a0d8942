#pragma once
// The marker over the bottom edge of the output pane while the view is held: "N new lines
// below". A click on it goes to the end; its owner lets the view follow again.

#include <QLabel>

class OutputView;

class NewLinesMarker : public QLabel {
    Q_OBJECT
public:
    explicit NewLinesMarker(OutputView *pane);

    // Hidden for none.
    void setCount(int lines);

signals:
    void clicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void place();

    OutputView *_pane;
};
