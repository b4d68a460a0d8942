/*
 * Plots the series of a SampleStore against sample number or time and shows the values under the
 * mouse. New samples and changed settings do not draw at once: requestFrame marks the view dirty
 * and starts a single-shot timer that spaces the frames, and drawFrame then matches the graphs to
 * the store, works out the ranges, fills in the points and queues a replot. A graph has the same
 * index as its series, and a new generation of the store discards the graphs and the hidden flags
 * together. _settingRange tells the range handlers that the view itself is moving an axis and not
 * the user.
 */
#include "widgets/plotview.h"

#include <algorithm>
#include <cmath>

#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Tableau's ten, which stay apart for most eyes; past ten, dashed.
const QColor kColors[] = {QColor(0x1f, 0x77, 0xb4), QColor(0xff, 0x7f, 0x0e), QColor(0x2c, 0xa0, 0x2c),
                          QColor(0xd6, 0x27, 0x28), QColor(0x94, 0x67, 0xbd), QColor(0x8c, 0x56, 0x4b),
                          QColor(0xe3, 0x77, 0xc2), QColor(0x7f, 0x7f, 0x7f), QColor(0xbc, 0xbd, 0x22),
                          QColor(0x17, 0xbe, 0xcf)};
constexpr int kColorCount = int(sizeof kColors / sizeof kColors[0]);
const QColor kHiddenText(0xa0, 0xa0, 0xa0);
const QString kReadoutLayer = QStringLiteral("readout");

QToolButton *toolButton(const QString &text, const QString &tip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(text);
    button->setToolTip(tip);
    button->setStatusTip(tip);
    button->setAutoRaise(true);
    return button;
}

// Times are seconds since the epoch, rounded to milliseconds: 12.3456 becomes 12346 ms. Sample
// positions are rounded because the mouse can stand between two samples, so 41.6 reads as sample
// 42.
QString xText(double x, PlotAxis axis)
{
    if (axis == PlotAxis::Sample)
        return QStringLiteral("sample %1").arg(qint64(std::llround(x)));
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(x * 1000.0))).toString(QStringLiteral("hh:mm:ss.zzz"));
}

} // namespace

PlotView::PlotView(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 0);
    layout->setSpacing(2);
    auto *row = new QHBoxLayout();
    row->setSpacing(4);
    layout->addLayout(row);

    cmbPlotMode = new QComboBox(this);
    cmbPlotMode->setObjectName(QStringLiteral("cmbPlotMode"));
    cmbPlotMode->addItems({QStringLiteral("Automatic"), QStringLiteral("Pattern")});
    cmbPlotMode->setToolTip(QStringLiteral("How numbers are found in the received lines"));
    cmbPlotMode->setStatusTip(cmbPlotMode->toolTip());
    edtPlotPattern = new QLineEdit(this);
    edtPlotPattern->setObjectName(QStringLiteral("edtPlotPattern"));
    edtPlotPattern->setPlaceholderText(QStringLiteral("Regular expression, e.g. T=(?<T>\\S+)"));
    edtPlotPattern->setToolTip(QStringLiteral("A regular expression: each group in parentheses that "
                                              "holds a number gives a series, named after the group"));
    edtPlotPattern->setMinimumWidth(60);
    btnPlotPause = toolButton(QStringLiteral("Pause"), QStringLiteral("Freeze the picture; samples are still kept"), this);
    btnPlotPause->setObjectName(QStringLiteral("btnPlotPause"));
    btnPlotPause->setCheckable(true);
    btnPlotClear = toolButton(QStringLiteral("Clear"), QStringLiteral("Forget every sample"), this);
    btnPlotClear->setObjectName(QStringLiteral("btnPlotClear"));
    btnPlotReset = toolButton(QStringLiteral("Reset View"),
                              QStringLiteral("Show everything kept, follow the newest samples, scale y to them"), this);
    btnPlotReset->setObjectName(QStringLiteral("btnPlotReset"));
    btnPlotMore = toolButton(QStringLiteral("More"), QStringLiteral("Axes, samples kept, export"), this);
    btnPlotMore->setObjectName(QStringLiteral("btnPlotMore"));
    btnPlotMore->setPopupMode(QToolButton::InstantPopup);
    btnPlotMore->setMenu(new QMenu(btnPlotMore));
    lblPlotStatus = new QLabel(this);
    lblPlotStatus->setObjectName(QStringLiteral("lblPlotStatus"));
    // With its size hint ignored, a long status cannot widen the window; updateStatusElision cuts
    // the text to the width the label gets.
    lblPlotStatus->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lblPlotStatus->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(cmbPlotMode);
    row->addWidget(edtPlotPattern, 2);
    row->addWidget(btnPlotPause);
    row->addWidget(btnPlotClear);
    row->addWidget(btnPlotReset);
    row->addWidget(btnPlotMore);
    row->addWidget(lblPlotStatus, 1);

    plot = new QCustomPlot(this);
    plot->setObjectName(QStringLiteral("plotArea"));
    plot->setMinimumSize(120, 80);
    layout->addWidget(plot, 1);
    // Thin lines of many points draw several times faster without antialiasing; text and
    // the legend keep it.
    plot->setNotAntialiasedElements(QCP::aePlottables | QCP::aeGrid | QCP::aeSubGrid);
    plot->setNoAntialiasingOnDrag(true);
    plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    plot->axisRect()->setRangeDrag(Qt::Horizontal | Qt::Vertical);
    plot->axisRect()->setRangeZoom(Qt::Horizontal);
    plot->legend->setVisible(false);   // until there is a series
    plot->legend->setBrush(QColor(255, 255, 255, 210));
    plot->axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignLeft);
    plot->xAxis->setLabel(QStringLiteral("sample"));
    plot->xAxis->setRange(0, 100);
    plot->yAxis->setRange(0, 1);

    plot->addLayer(kReadoutLayer, nullptr, QCustomPlot::limAbove);
    // A buffered layer has its own paint buffer, so the readout can follow the mouse without the
    // curves being drawn again.
    plot->layer(kReadoutLayer)->setMode(QCPLayer::lmBuffered);
    _cursorLine = new QCPItemStraightLine(plot);
    _cursorLine->setLayer(kReadoutLayer);
    _cursorLine->setPen(QPen(QColor(0x60, 0x60, 0x60), 0, Qt::DashLine));
    _readout = new QCPItemText(plot);
    _readout->setLayer(kReadoutLayer);
    // Placed as a ratio of the axis rectangle, where (1, 0) is the top right corner, so the box
    // stays there when the ranges change.
    _readout->position->setType(QCPItemPosition::ptAxisRectRatio);
    _readout->position->setCoords(1, 0);
    _readout->setPositionAlignment(Qt::AlignTop | Qt::AlignRight);
    _readout->setTextAlignment(Qt::AlignLeft);
    _readout->setPadding(QMargins(4, 2, 4, 2));
    _readout->setBrush(QColor(255, 255, 255, 220));
    _readout->setPen(QPen(QColor(0xa0, 0xa0, 0xa0)));
    _cursorLine->setVisible(false);
    _readout->setVisible(false);

    connect(plot->xAxis, qOverload<const QCPRange &>(&QCPAxis::rangeChanged), this, &PlotView::onXRangeChanged);
    connect(plot->yAxis, qOverload<const QCPRange &>(&QCPAxis::rangeChanged), this, &PlotView::onYRangeChanged);
    // The signals come before QCustomPlot acts on the event.
    connect(plot, &QCustomPlot::mouseWheel, this, [this](QWheelEvent *event) {
        plot->axisRect()->setRangeZoom(event->modifiers() & Qt::ControlModifier ? Qt::Vertical : Qt::Horizontal);
    });
    connect(plot, &QCustomPlot::mousePress, this, [this](QMouseEvent *event) {
        // onXRangeChanged sees only that the range changed; this flag is how it tells a drag from
        // the wheel.
        _dragging = event->button() == Qt::LeftButton;
    });
    connect(plot, &QCustomPlot::mouseRelease, this, [this](QMouseEvent *) { _dragging = false; });
    connect(plot, &QCustomPlot::mouseMove, this, [this](QMouseEvent *event) {
        // While a button is held the mouse is dragging the picture, and the readout is left alone.
        if (event->buttons() == Qt::NoButton)
            showReadout(event->pos());
    });
    connect(plot, &QCustomPlot::mouseDoubleClick, this, [this](QMouseEvent *) { resetView(); });
    connect(plot, &QCustomPlot::legendClick, this,
            [this](QCPLegend *, QCPAbstractLegendItem *item, QMouseEvent *) {
                // The item is null when the click hits the legend beside its entries; the cast
                // then gives null as well.
                auto *entry = qobject_cast<QCPPlottableLegendItem *>(item);
                if (!entry)
                    return;
                for (int i = 0; i < plot->graphCount(); ++i) {
                    if (plot->graph(i) == entry->plottable())
                        setSeriesShown(i, !isSeriesShown(i));
                }
            });
    // The readout must go when the mouse leaves the plot, and QCustomPlot has no signal for that.
    plot->installEventFilter(this);
    connect(btnPlotPause, &QToolButton::toggled, this, &PlotView::setPaused);
    connect(btnPlotReset, &QToolButton::clicked, this, &PlotView::resetView);

    _frameTimer.setSingleShot(true);
    connect(&_frameTimer, &QTimer::timeout, this, &PlotView::drawFrame);
}

// Only the pointer is kept and it is read at later frames and mouse moves, so the store must live
// as long as it is set here. With null no frame is drawn.
void PlotView::setStore(const SampleStore *store)
{
    _store = store;
    requestFrame();
}

void PlotView::setAxis(PlotAxis axis)
{
    if (axis == _axis)
        return;
    _axis = axis;
    plot->xAxis->setLabel(axis == PlotAxis::Sample ? QStringLiteral("sample") : QStringLiteral("time received"));
    if (axis == PlotAxis::Time) {
        auto ticker = QSharedPointer<QCPAxisTickerDateTime>::create();
        ticker->setDateTimeFormat(QStringLiteral("hh:mm:ss"));
        ticker->setDateTimeSpec(Qt::LocalTime);
        plot->xAxis->setTicker(ticker);
    } else {
        plot->xAxis->setTicker(QSharedPointer<QCPAxisTicker>::create());
    }
    // Widths in samples mean nothing in seconds.
    _xWidth = 0;
    // Cleared before the button is released: setPaused, reached through toggled, then finds
    // nothing to change and returns early. Otherwise it would take _xWidth from the axis range,
    // which is still in the old unit.
    _paused = false;
    btnPlotPause->setChecked(false);
    hideReadout();
    requestFrame();
}

void PlotView::samplesChanged()
{
    if (_store && _store->generation() != _generation) {
        requestFrame();   // a cleared store is shown as cleared, also while paused
        return;
    }
    if (_paused) {
        // Only noted: the picture stays frozen, and setPaused asks for the frame on resuming.
        _dirty = true;
        return;
    }
    requestFrame();
}

// Any number of calls before the timer fires end in one frame. A hidden view starts no timer but
// stays dirty, and showEvent asks again.
void PlotView::requestFrame()
{
    _dirty = true;
    if (!isVisible() || _frameTimer.isActive())
        return;
    // The first frame has no predecessor and starts without delay. After that the wait is what is
    // left of kFrameMs: 10 ms after a frame it is kFrameMs - 10, and it is 0 once kFrameMs has
    // passed.
    const qint64 since = _sinceFrame.isValid() ? _sinceFrame.elapsed() : kFrameMs;
    _frameTimer.start(int(std::max<qint64>(0, kFrameMs - since)));
}

void PlotView::setPaused(bool paused)
{
    // The button holds the state. A call from code only switches the button, and the nested call
    // through toggled does the work; a click on the button arrives with both already equal.
    if (btnPlotPause->isChecked() != paused) {
        btnPlotPause->setChecked(paused);   // comes back here through toggled
        return;
    }
    btnPlotPause->setText(paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
    btnPlotPause->setToolTip(paused ? QStringLiteral("Show the newest samples again")
                                    : QStringLiteral("Freeze the picture; samples are still kept"));
    if (_paused == paused)
        return;
    _paused = paused;
    if (!paused) {
        // Resume follows with the width the view had.
        _xWidth = plot->xAxis->range().size();
        // A view at least as wide as the data gets width 0, which means from the first sample to
        // the last. With samples from 0 to 80, a width of 100 becomes 0 and the view grows with
        // the data, while a width of 50 stays and shows 30 to 80.
        double first = 0, last = 0;
        if (_store && _store->xRange(_axis, &first, &last) && _xWidth >= last - first)
            _xWidth = 0;
        requestFrame();
    }
    emit pausedChanged(paused);
}

void PlotView::resetView()
{
    _xWidth = 0;
    _yAutomatic = true;
    setPaused(false);
    requestFrame();
}

void PlotView::setFixedYRange(double low, double high)
{
    _yAutomatic = false;
    _settingRange = true;
    // The limits may come in either order. QCustomPlot ignores a range without extent, so equal
    // limits leave the axis as it was.
    plot->yAxis->setRange(std::min(low, high), std::max(low, high));
    _settingRange = false;
    requestFrame();
}

void PlotView::setAutomaticYRange()
{
    _yAutomatic = true;
    requestFrame();
}

void PlotView::setSeriesShown(int series, bool shown)
{
    // A series gets its graph in syncGraphs; until then a call for it has no effect.
    if (series < 0 || series >= plot->graphCount())
        return;
    // The flags reach only as far as the highest series switched so far, and a series beyond them
    // counts as shown. Hiding series 3 first gives false, false, false, true.
    if (std::size_t(series) >= _hidden.size())
        _hidden.resize(std::size_t(series) + 1, false);
    _hidden[std::size_t(series)] = !shown;
    QCPGraph *graph = plot->graph(series);
    graph->setVisible(shown);
    // The legend entry of a hidden series stays, greyed, so that a click on it can bring the
    // series back.
    if (QCPPlottableLegendItem *entry = plot->legend->itemWithPlottable(graph))
        entry->setTextColor(shown ? Qt::black : kHiddenText);
    // drawFrame skips hidden series, so the points of one shown again may be out of date, and an
    // automatic y range depends on which series are shown.
    requestFrame();
}

bool PlotView::isSeriesShown(int series) const
{
    return std::size_t(series) >= _hidden.size() || !_hidden[std::size_t(series)];
}

bool PlotView::savePng(const QString &path) { return plot->savePng(path); }

void PlotView::setStatusText(const QString &text)
{
    // The full text is kept because the label holds only the shortened one, which could not grow
    // again when the label gets wider.
    _statusText = text;
    lblPlotStatus->setToolTip(text);
    updateStatusElision();
}

void PlotView::updateStatusElision()
{
    lblPlotStatus->setText(lblPlotStatus->fontMetrics().elidedText(_statusText, Qt::ElideRight,
                                                                   std::max(0, lblPlotStatus->width())));
}

void PlotView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (_dirty)
        requestFrame();
}

void PlotView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateStatusElision();
    // A label every 40 pixels or so, so that a low dock does not stack them.
    plot->yAxis->ticker()->setTickCount(std::max(2, plot->height() / 40));
    requestFrame();   // the points are worked out for the plot's width
}

bool PlotView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == plot && event->type() == QEvent::Leave)
        hideReadout();
    // The event is only watched, not consumed, so the plot still handles it itself.
    return QWidget::eventFilter(watched, event);
}

// The range that ends at the newest sample. With samples from 0 to 500, a width of 100 gives 400
// to 500 and a width of 0 gives 0 to 500. Without samples it returns false and leaves both outputs
// untouched.
bool PlotView::followingRange(double *x0, double *x1) const
{
    double first = 0, last = 0;
    if (!_store || !_store->xRange(_axis, &first, &last))
        return false;
    *x1 = last;
    *x0 = _xWidth > 0 ? last - _xWidth : first;
    // An axis cannot show a range without extent. A single sample at 7 is shown from 2 to 12, a
    // single moment with half a second on either side.
    if (*x1 - *x0 <= 0) {
        // One sample, or all at one moment: a range around it.
        const double half = _axis == PlotAxis::Sample ? 5 : 0.5;
        *x0 = last - half;
        *x1 = last + half;
    }
    return true;
}

// While paused, or with nothing to follow, the axis keeps the range it has, so a frame drawn then
// does not move the picture.
void PlotView::xRange(double *low, double *high) const
{
    if (_paused || !followingRange(low, high)) {
        *low = plot->xAxis->range().lower;
        *high = plot->xAxis->range().upper;
    }
}

// Needs a store; drawFrame has checked for it. Graphs are only appended, in the order of the
// series, which keeps the two indexes equal.
void PlotView::syncGraphs()
{
    if (_store->generation() != _generation) {
        _generation = _store->generation();
        plot->clearGraphs();
        // The flags go by index and would otherwise hide whichever new series took the same place.
        _hidden.clear();
        hideReadout();
    }
    for (int s = plot->graphCount(); s < _store->seriesCount(); ++s) {
        QCPGraph *graph = plot->addGraph();
        // The colours repeat after ten: series 12 gets the colour of series 2, but dashed.
        QPen pen(kColors[s % kColorCount]);
        if (s >= kColorCount)
            pen.setStyle(Qt::DashLine);
        graph->setPen(pen);
        graph->setName(QString::fromUtf8(_store->name(s)));
    }
    plot->legend->setVisible(plot->graphCount() > 0);
}

void PlotView::drawFrame()
{
    if (!_store || !isVisible() || window()->isMinimized())
        return;   // shown again, the view asks for a frame
    // Cleared only once the frame is really drawn, so that a return above leaves the request
    // standing for showEvent.
    _dirty = false;
    _sinceFrame.start();
    ++_frames;
    syncGraphs();

    double x0 = 0, x1 = 0;
    xRange(&x0, &x1);
    const int pixels = std::max(1, plot->axisRect()->width());
    // Starting from an empty range, low <= high below holds only if some shown series had values
    // in view. If none had, the y axis stays where it is.
    double low = INFINITY, high = -INFINITY;
    for (int s = 0; s < _store->seriesCount(); ++s) {
        if (!isSeriesShown(s))
            continue;
        _drawing.points(*_store, s, x0, x1, pixels, _axis, _xs, _ys);
        _buffer.resize(int(_xs.size()));
        for (std::size_t i = 0; i < _xs.size(); ++i)
            _buffer[int(i)] = QCPGraphData(_xs[i], _ys[i]);
        // The second argument says the points are already sorted by x, so QCustomPlot does not
        // sort them; points() has to deliver them in that order.
        plot->graph(s)->data()->set(_buffer, true);
        double l = 0, h = 0;
        if (_yAutomatic && _store->valueRange(s, x0, x1, _axis, &l, &h)) {
            low = std::min(low, l);
            high = std::max(high, h);
        }
    }
    // Without the flag, onXRangeChanged would take this for a zoom by the user, store its width
    // and ask for another frame, and onYRangeChanged would end the automatic scale.
    _settingRange = true;
    plot->xAxis->setRange(x0, x1);
    if (_yAutomatic && low <= high) {
        // Five percent of the span on either side: values from 10 to 30 give 9 to 31. A flat line
        // has no span, so its value sets the margin, at least 1: 100 gives 95 to 105, and 0 gives
        // -1 to 1.
        const double margin = high > low ? (high - low) * 0.05 : std::max(1.0, std::abs(low) * 0.05);
        plot->yAxis->setRange(low - margin, high + margin);
    }
    _settingRange = false;
    // The curves may have moved under a resting mouse, so the readout is made again for the same
    // pixel. The centre's y only serves to pass the test that the point lies inside the axis
    // rectangle.
    if (_readoutShown)
        showReadout(QPoint(_readoutPixel, plot->axisRect()->center().y()));
    plot->replot(QCustomPlot::rpQueuedReplot);
}

void PlotView::onXRangeChanged()
{
    if (_settingRange)
        return;
    // A drag takes the picture in hand: it stays where it is put. The wheel zooms and the
    // view goes on following with the width zoomed to.
    if (_dragging) {
        // The first movement of a drag pauses, and further ones find the view paused already. A
        // click without movement changes no range and so does not pause.
        setPaused(true);
    } else if (!_paused) {
        double first = 0, last = 0;
        // Only the width of the zoom is kept; the next frame puts the right edge back on the
        // newest sample. With samples from 0 to 200, zooming to a width of 50 shows 150 to 200
        // wherever the mouse was.
        _xWidth = plot->xAxis->range().size();
        if (_store && _store->xRange(_axis, &first, &last) && _xWidth >= last - first)
            _xWidth = 0;
    }
    // Also needed while paused: the points were worked out for the old range and have to be made
    // again for the new one.
    requestFrame();
}

void PlotView::onYRangeChanged()
{
    if (_settingRange)
        return;
    // The user moved or zoomed y, so the frames leave that axis alone until automatic scaling is
    // switched on again.
    _yAutomatic = false;
    requestFrame();
}

QString PlotView::readoutText() const
{
    if (!_readoutShown || !_store)
        return QString();
    QStringList parts{xText(_readoutX, _axis)};
    // Between two frames the store and the graphs can differ in number, when a series is new or
    // the store was cleared; only indexes valid in both are read.
    for (int s = 0; s < std::min(_store->seriesCount(), plot->graphCount()); ++s) {
        if (!isSeriesShown(s))
            continue;
        // The sample nearest to the line is looked up for each series by itself, so the values
        // shown need not belong to the same x. A negative index means there is none.
        const qint64 i = _store->nearest(s, _readoutX, _axis);
        if (i < 0)
            continue;
        // Both texts go into one arg call, so a series name that contains a place marker such as
        // %2 is shown as it is.
        parts << QStringLiteral("%1 = %2").arg(QString::fromUtf8(_store->name(s)),
                                               QString::number(_store->at(s, i).value, 'g', 10));
    }
    return parts.join(QLatin1Char('\n'));
}

void PlotView::showReadout(const QPoint &at)
{
    if (!_store || !plot->axisRect()->rect().contains(at)) {
        hideReadout();
        return;
    }
    // The pixel is kept beside the coordinate because drawFrame needs the place on screen, which
    // stays when the range moves on.
    _readoutPixel = at.x();
    _readoutX = plot->xAxis->pixelToCoord(at.x());
    // Set before readoutText is called, which returns an empty text while the readout is not
    // shown.
    _readoutShown = true;
    // Two points with the same x make the line vertical; a straight line item runs on past its
    // points, so the y values 0 and 1 give only the direction.
    _cursorLine->point1->setCoords(_readoutX, 0);
    _cursorLine->point2->setCoords(_readoutX, 1);
    _readout->setText(readoutText());
    _cursorLine->setVisible(true);
    _readout->setVisible(true);
    plot->layer(kReadoutLayer)->replot();
}

void PlotView::hideReadout()
{
    // Called for every mouse move outside the axis rectangle; returning here saves a replot of the
    // layer each time.
    if (!_readoutShown)
        return;
    _readoutShown = false;
    _cursorLine->setVisible(false);
    _readout->setVisible(false);
    plot->layer(kReadoutLayer)->replot();
}
