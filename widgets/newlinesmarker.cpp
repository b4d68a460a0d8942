/*
 * A label laid over the pane that shows the number of lines its owner passes in and, on a left
 * click, scrolls the pane to its end. It filters the pane's events to place itself anew on a
 * resize.
 */
#include "widgets/newlinesmarker.h"

#include <QEvent>
#include <QMouseEvent>
#include <QScrollBar>

#include "widgets/outputview.h"

NewLinesMarker::NewLinesMarker(OutputView *pane) : QLabel(pane), _pane(pane)
{
    setObjectName(QStringLiteral("lblNewLines"));
    setStyleSheet(QStringLiteral("QLabel { background: #0072BB; color: #ffffff; "
                                 "border-radius: 9px; padding: 1px 10px; }"));
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("Go to the end"));
    hide();
    pane->installEventFilter(this);
}

void NewLinesMarker::setCount(int lines)
{
    if (lines <= 0) {
        hide();
        return;
    }
    setText(lines == 1 ? QStringLiteral("1 new line below")
                       : QStringLiteral("%1 new lines below").arg(lines));
    // The size has to follow the new text first, since place() works from width() and height().
    adjustSize();
    place();
    show();
    raise();
}

bool NewLinesMarker::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _pane && event->type() == QEvent::Resize)
        place();
    return QLabel::eventFilter(watched, event);
}

void NewLinesMarker::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    _pane->verticalScrollBar()->setValue(_pane->verticalScrollBar()->maximum());
    hide();
    emit clicked();
}

void NewLinesMarker::place()
{
    // The viewport's geometry is given in the pane's coordinates, which are also the ones move()
    // takes for a child of the pane.
    const QRect area = _pane->viewport()->geometry();
    move(area.center().x() - width() / 2, area.bottom() - height() - 6);
}
