#include "widgets/balloontip.h"

#include <QApplication>
#include <QBitmap>
#include <QCursor>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimerEvent>

#include <algorithm>

namespace {
constexpr int border = 1;
constexpr int arrowHeight = 18;
constexpr int arrowWidth = 18;
// Distance of the arrow's vertical edge from the balloon's near side.
constexpr int arrowOffset = 18;
constexpr int screenMargin = 2;
constexpr int iconSize = 18;
constexpr int defaultTimeout = 10000;
} // namespace

QPointer<BalloonTip> BalloonTip::theSolitaryBalloonTip;

void BalloonTip::showBalloon(const QIcon &icon, const QString &title, const QString &msg,
                             const QPoint &pos, int timeout, bool showArrow)
{
    hideBalloon();
    if (msg.isEmpty() && title.isEmpty())
        return;
    theSolitaryBalloonTip = new BalloonTip(icon, title, msg);
    if (timeout < 0)
        timeout = defaultTimeout;
    theSolitaryBalloonTip->balloon(pos, timeout, showArrow);
}

void BalloonTip::hideBalloon()
{
    if (!theSolitaryBalloonTip)
        return;
    theSolitaryBalloonTip->hide();
    theSolitaryBalloonTip->deleteLater();
    theSolitaryBalloonTip.clear();
}

void BalloonTip::updateBalloonPosition(const QPoint &pos)
{
    if (!theSolitaryBalloonTip)
        return;
    theSolitaryBalloonTip->hide();
    theSolitaryBalloonTip->balloon(pos, 0, theSolitaryBalloonTip->showArrow);
}

bool BalloonTip::isBalloonVisible() { return !theSolitaryBalloonTip.isNull(); }

BalloonTip *BalloonTip::instance() { return theSolitaryBalloonTip.data(); }

BalloonTip::BalloonTip(const QIcon &icon, const QString &title, const QString &msg,
                       QWidget *parent)
    // A tool-tip window, not a popup: a popup grabs the mouse and the keyboard, so the
    // click that closed it and every key typed meanwhile were lost.
    : QWidget(parent, Qt::FramelessWindowHint | Qt::ToolTip)
{
    setMouseTracking(true);
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Sees every press in the program, so that a click elsewhere closes the balloon.
    qApp->installEventFilter(this);

    titleLabel = new QLabel(this);
    titleLabel->setObjectName(QStringLiteral("titleLabel"));
    msgLabel = new QLabel(this);
    msgLabel->setObjectName(QStringLiteral("msgLabel"));

#ifdef Q_OS_WIN
    QFont font(QStringLiteral("Microsoft YaHei UI"), 9);
#else
    QFont font = titleLabel->font();
#endif
    QFont boldFont = font;
    boldFont.setBold(true);

    // Messages quote user input and device names: never interpret them as rich text.
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setFont(boldFont);
    titleLabel->setText(title);

    msgLabel->setTextFormat(Qt::PlainText);
    msgLabel->setFont(font);
    msgLabel->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    msgLabel->setWordWrap(false);
    msgLabel->setText(msg);

    auto *layout = new QGridLayout(this);
    if (!icon.isNull()) {
        iconLabel = new QLabel(this);
        iconLabel->setObjectName(QStringLiteral("iconLabel"));
        iconLabel->setPixmap(icon.pixmap(iconSize, iconSize));
        iconLabel->setMargin(2);
        iconLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        layout->addWidget(iconLabel, 0, 0);
        layout->addWidget(titleLabel, 0, 1);
    } else {
        layout->addWidget(titleLabel, 0, 0, 1, 2);
    }
    layout->addWidget(msgLabel, 1, 0, 1, 3);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->setContentsMargins(3, 3, 3, 3);

    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(QStringLiteral("#b8e5f1")));
    pal.setColor(QPalette::WindowText, QColor(QStringLiteral("#202020")));
    setPalette(pal);
}

void BalloonTip::balloon(const QPoint &pos, int msecs, bool withArrow)
{
    showArrow = withArrow;
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QSize sh = sizeHint();
    // The tests compare with the area's extent, not its far edges.
    _arrowAtTop = pos.y() + sh.height() + arrowHeight < area.height();
    _arrowAtLeft = pos.x() + sh.width() - arrowWidth < area.width();

    setContentsMargins(border + 3, border + (_arrowAtTop ? arrowHeight : 0) + 2, border + 3,
                       border + (_arrowAtTop ? 0 : arrowHeight) + 2);
    updateGeometry();
    sh = sizeHint();
    const int w = sh.width();
    const int h = sh.height();

    const int left = 0;
    const int right = w - 1;
    const int top = _arrowAtTop ? arrowHeight : 0;
    const int bottom = _arrowAtTop ? h - 1 : h - 1 - arrowHeight;

    // Clockwise from the body's top-left corner; the arrow goes into the edge facing pos.
    QPolygon path;
    path << QPoint(left, top);
    if (_arrowAtTop && _arrowAtLeft) {
        if (showArrow)
            path << QPoint(left + arrowOffset, top) << QPoint(left + arrowOffset, 0)
                 << QPoint(left + arrowOffset + arrowWidth, top);
        move(std::max(pos.x() - arrowOffset, area.left() + screenMargin), pos.y());
    } else if (_arrowAtTop) {
        if (showArrow)
            path << QPoint(right - arrowOffset - arrowWidth, top)
                 << QPoint(right - arrowOffset, 0) << QPoint(right - arrowOffset, top);
        move(std::min(pos.x() - w + arrowOffset, area.right() - w - screenMargin), pos.y());
    }
    path << QPoint(right, top) << QPoint(right, bottom);
    if (!_arrowAtTop && !_arrowAtLeft) {
        if (showArrow)
            path << QPoint(right - arrowOffset, bottom) << QPoint(right - arrowOffset, h - 1)
                 << QPoint(right - arrowOffset - arrowWidth, bottom);
        move(std::min(pos.x() - w + arrowOffset, area.right() - w - screenMargin),
             pos.y() - h);
    } else if (!_arrowAtTop) {
        if (showArrow)
            path << QPoint(left + arrowOffset + arrowWidth, bottom)
                 << QPoint(left + arrowOffset, h - 1) << QPoint(left + arrowOffset, bottom);
        move(std::max(pos.x() - arrowOffset, area.left() + screenMargin), pos.y() - h);
    }
    path << QPoint(left, bottom);
    _outline = path;

    QBitmap bitmap(w, h);
    bitmap.clear();
    {
        QPainter painter(&bitmap);
        painter.setPen(QPen(Qt::color1, border));
        painter.setBrush(Qt::color1);
        painter.drawPolygon(path);
    }
    setMask(bitmap);

    pixmap = QPixmap(w, h);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.setPen(QPen(palette().color(QPalette::Window).darker(160), border));
        painter.setBrush(palette().color(QPalette::Window));
        painter.drawPolygon(path);
    }

    if (msecs > 0) {
        if (timerId > 0)
            killTimer(timerId);
        timerId = startTimer(msecs);
        _timerInterval = msecs;
    }
    show();
}

bool BalloonTip::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::TabletPress:
    case QEvent::TouchBegin:
        // Widgets only: the same press passes the native window on its way. A press on
        // the balloon itself is its own mousePressEvent.
        if (auto *widget = qobject_cast<QWidget *>(watched);
            widget && widget->window() != this && isVisible())
            close();
        break;
    default:
        break;
    }
    return false;   // the press goes on to its target
}

void BalloonTip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawPixmap(rect(), pixmap);
}

void BalloonTip::timerEvent(QTimerEvent *event)
{
    if (timerId <= 0 || event->timerId() != timerId) {
        QWidget::timerEvent(event);
        return;
    }
    killTimer(timerId);
    timerId = -1;
    // A user reading the balloon with the pointer on it keeps it until they click.
    const QPoint cursor = mapFromGlobal(QCursor::pos());
    const bool pointerOver = mask().isEmpty() ? rect().contains(cursor) : mask().contains(cursor);
    if (!pointerOver)
        close();
}

void BalloonTip::mousePressEvent(QMouseEvent *) { close(); }
