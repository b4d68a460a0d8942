#pragma once
// A speech-balloon notice that points at a screen position. At most one exists at a
// time; callers use the static functions only and never hold a balloon themselves.
// It never takes input away: it does not grab the mouse or the keyboard nor take the
// focus, and a click elsewhere closes it and still reaches what was clicked.

#include <QIcon>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QPolygon>
#include <QString>
#include <QWidget>

class QLabel;

// Every balloon notice of the window stays this long unless clicked away.
constexpr int BALLOON_TIMEOUT_MS = 5000;

class BalloonTip : public QWidget {
    Q_OBJECT
public:
    // Replaces any balloon on screen. An empty title and message show nothing.
    // A negative timeout means 10000 ms, a timeout of 0 keeps the balloon until it is
    // clicked or replaced. The message is wrapped to a readable width, a path or another
    // long word anywhere in it; one too long for half the screen's height is cut short
    // with an ellipsis and shown whole in the message's tooltip.
    static void showBalloon(const QIcon &icon, const QString &title, const QString &msg,
                            const QPoint &pos, int timeout, bool showArrow = true);
    static void hideBalloon();
    // Reshapes and moves the live balloon; its timer, if any, keeps running.
    static void updateBalloonPosition(const QPoint &pos);
    // True while a balloon exists (not whether it is on screen).
    static bool isBalloonVisible();
    // The live balloon, or null.
    static BalloonTip *instance();

    BalloonTip(const QIcon &icon, const QString &title, const QString &msg,
               QWidget *parent = nullptr);

    // Shapes the balloon for `pos`, places it, starts the close timer when `msecs` > 0
    // and shows it.
    void balloon(const QPoint &pos, int msecs, bool showArrow);

    // What the last placement chose.
    bool isArrowAtTop() const { return _arrowAtTop; }
    bool isArrowAtLeft() const { return _arrowAtLeft; }
    // The outline in the balloon's own coordinates, arrow included when drawn.
    QPolygon outline() const { return _outline; }
    // Interval of the running close timer, 0 when none runs.
    int timerInterval() const { return timerId > 0 ? _timerInterval : 0; }
    // The message as given, which msgLabel shows wrapped and maybe cut short.
    QString message() const { return _message; }

    QLabel *titleLabel = nullptr;
    QLabel *msgLabel = nullptr;
    QLabel *iconLabel = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    static QPointer<BalloonTip> theSolitaryBalloonTip;

    QPixmap pixmap;
    int timerId = -1;
    bool showArrow = true;

    int _timerInterval = 0;
    bool _arrowAtTop = true;
    bool _arrowAtLeft = true;
    QPolygon _outline;
    QString _message;
};
