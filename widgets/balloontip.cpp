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
#include <QTextLayout>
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
// Between the balloon's outline and its layout, and around the layout's labels.
constexpr int padding = 3;
constexpr int layoutMargin = 3;
// Wider lines are hard to follow; a narrower screen narrows the balloon further.
constexpr int maxBalloonWidth = 600;
// Far more than the lines of the tallest screen hold: the rest is not laid out.
constexpr int maxShownChars = 16 * 1024;

const QChar ellipsis(0x2026);

// `text` in lines no wider than `width` pixels of `font`: broken at its own line feeds,
// at spaces where it can, and anywhere in a word longer than a line, such as a path.
// With `maxLines` > 0 the lines past it are left out and the last one kept ends in an
// ellipsis; `cut` tells whether that happened.
QString wrapText(const QString &text, const QFont &font, int width, int maxLines, bool *cut)
{
    const QFontMetrics fm(font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QStringList lines;
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    for (const QString &paragraph : paragraphs) {
        if (maxLines > 0 && lines.size() > maxLines)
            break;
        if (fm.horizontalAdvance(paragraph) <= width) {
            lines << paragraph;
            continue;
        }
        QTextLayout layout(paragraph, font);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            // The spaces the line breaks at take no room at its end.
            QString part = paragraph.mid(line.textStart(), line.textLength());
            while (part.endsWith(QLatin1Char(' ')) && part.size() > 1)
                part.chop(1);
            lines << part;
            if (maxLines > 0 && lines.size() > maxLines)
                break;
        }
        layout.endLayout();
    }
    *cut = maxLines > 0 && lines.size() > maxLines;
    if (*cut) {
        lines.erase(lines.begin() + maxLines, lines.end());
        QString &last = lines.last();
        while (!last.isEmpty() && fm.horizontalAdvance(last + ellipsis) > width)
            last.chop(last.size() > 1 && last.at(last.size() - 1).isLowSurrogate() ? 2 : 1);
        last += ellipsis;
    }
    return lines.join(QLatin1Char('\n'));
}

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

    // The balloon's width without the room its labels have: the outline's padding and
    // the layout's margins on both sides.
    const int frame = 2 * (border + padding + layoutMargin);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const int textWidth = std::min(maxBalloonWidth, area.width() - 2 * screenMargin) - frame;
    const int iconWidth = icon.isNull() ? 0 : iconSize + 2 * 2 + 6;
    titleLabel->setText(QFontMetrics(boldFont).elidedText(title, Qt::ElideRight,
                                                          textWidth - iconWidth));

    _message = msg;
    msgLabel->setTextFormat(Qt::PlainText);
    msgLabel->setFont(font);
    msgLabel->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    // Wrapped here, not by the label: its word wrap leaves a word longer than a line,
    // such as a long path, as wide as it is.
    msgLabel->setWordWrap(false);
    // Within half the screen's height the balloon fits above or below any point.
    const int lineHeight = QFontMetrics(font).lineSpacing();
    const int overhead = arrowHeight + 2 * (border + 2 + layoutMargin) +
                         titleLabel->sizeHint().height() + 2 * padding;
    const int maxLines = std::max(1, (area.height() / 2 - overhead) / lineHeight);
    bool cut = false;
    msgLabel->setText(wrapText(msg.left(maxShownChars), font, textWidth, maxLines, &cut));
    if (cut || msg.size() > maxShownChars) {
        bool unused = false;
        msgLabel->setToolTip(wrapText(msg, font, area.width() - 2 * screenMargin - frame, 0, &unused));
        // The balloon never becomes the active window, which tooltips otherwise wait for.
        setAttribute(Qt::WA_AlwaysShowToolTips);
    }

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
    layout->setContentsMargins(layoutMargin, layoutMargin, layoutMargin, layoutMargin);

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

    setContentsMargins(border + padding, border + (_arrowAtTop ? arrowHeight : 0) + 2,
                       border + padding, border + (_arrowAtTop ? 0 : arrowHeight) + 2);
    updateGeometry();
    sh = sizeHint();
    const int w = sh.width();
    const int h = sh.height();

    const int left = 0;
    const int right = w - 1;
    const int top = _arrowAtTop ? arrowHeight : 0;
    const int bottom = _arrowAtTop ? h - 1 : h - 1 - arrowHeight;

    // Kept on the screen sideways: a balloon wider than half of it would otherwise stick
    // out on the far side from the arrow.
    const auto moveWithin = [&](int x, int y) {
        move(std::max(std::min(x, area.right() - w - screenMargin), area.left() + screenMargin),
             y);
    };

    // Clockwise from the body's top-left corner; the arrow goes into the edge facing pos.
    QPolygon path;
    path << QPoint(left, top);
    if (_arrowAtTop && _arrowAtLeft) {
        if (showArrow)
            path << QPoint(left + arrowOffset, top) << QPoint(left + arrowOffset, 0)
                 << QPoint(left + arrowOffset + arrowWidth, top);
        moveWithin(pos.x() - arrowOffset, pos.y());
    } else if (_arrowAtTop) {
        if (showArrow)
            path << QPoint(right - arrowOffset - arrowWidth, top)
                 << QPoint(right - arrowOffset, 0) << QPoint(right - arrowOffset, top);
        moveWithin(pos.x() - w + arrowOffset, pos.y());
    }
    path << QPoint(right, top) << QPoint(right, bottom);
    if (!_arrowAtTop && !_arrowAtLeft) {
        if (showArrow)
            path << QPoint(right - arrowOffset, bottom) << QPoint(right - arrowOffset, h - 1)
                 << QPoint(right - arrowOffset - arrowWidth, bottom);
        moveWithin(pos.x() - w + arrowOffset, pos.y() - h);
    } else if (!_arrowAtTop) {
        if (showArrow)
            path << QPoint(left + arrowOffset + arrowWidth, bottom)
                 << QPoint(left + arrowOffset, h - 1) << QPoint(left + arrowOffset, bottom);
        moveWithin(pos.x() - arrowOffset, pos.y() - h);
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
