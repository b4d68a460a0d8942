#pragma once
// The Plot dock's contents: a row of controls over the plot, drawn with QCustomPlot from a
// sample store. It follows the newest samples (over everything kept, or over the width
// zoomed to), y scaled to what is shown or fixed; the wheel zooms x (with Ctrl, y), a drag
// pans and pauses, a double click resets the view; the legend's names hide and show their
// series; under the mouse a line and the values of the samples nearest to it.
//
// Drawing: at most one frame every kFrameMs, only while the view is visible, and, while
// paused, only when the view itself changes. Each frame hands QCustomPlot the points that
// PixelPoints gives for the plot's width, not every sample.

#include <vector>

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <qcustomplot.h>

#include "formats/pixelpoints.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;

class PlotView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFrameMs = 33;   // 30 frames a second at most

    explicit PlotView(QWidget *parent = nullptr);

    // Shown the first time, the dock takes a third of the window's height or so.
    QSize sizeHint() const override { return QSize(640, 240); }

    // What it draws; the store outlives the view.
    void setStore(const SampleStore *store);
    void setAxis(PlotAxis axis);
    PlotAxis axis() const { return _axis; }

    // The store has new samples, or was cleared.
    void samplesChanged();

    // Paused: the picture stays as it is while samples go on being kept; zoom and pan go
    // on. Running again, it jumps to the newest samples.
    void setPaused(bool paused);
    bool isPaused() const { return _paused; }
    // Following everything kept, y scaled to it, running.
    void resetView();
    void setFixedYRange(double low, double high);
    void setAutomaticYRange();
    bool hasAutomaticYRange() const { return _yAutomatic; }
    void setSeriesShown(int series, bool shown);
    bool isSeriesShown(int series) const;

    // The picture as it is, as a PNG file of the plot's size.
    bool savePng(const QString &path);

    // Frames drawn since the view was made.
    qint64 framesDrawn() const { return _frames; }
    // The text under the mouse: the x there and each shown series' nearest value.
    QString readoutText() const;
    // What the next frame's x range is (following) or what it is (paused).
    void xRange(double *low, double *high) const;

    QCustomPlot *plot = nullptr;
    QComboBox *cmbPlotMode = nullptr;
    QLineEdit *edtPlotPattern = nullptr;
    QToolButton *btnPlotPause = nullptr;
    QToolButton *btnPlotClear = nullptr;
    QToolButton *btnPlotReset = nullptr;
    QToolButton *btnPlotMore = nullptr;
    QLabel *lblPlotStatus = nullptr;

    // Shrinks with the view; the whole text is in its tooltip.
    void setStatusText(const QString &text);

signals:
    void pausedChanged(bool paused);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void requestFrame();
    void drawFrame();
    void syncGraphs();
    bool followingRange(double *x0, double *x1) const;
    void onXRangeChanged();
    void onYRangeChanged();
    void showReadout(const QPoint &at);
    void hideReadout();
    void updateStatusElision();

    const SampleStore *_store = nullptr;
    PixelPoints _drawing;
    PlotAxis _axis = PlotAxis::Sample;
    quint64 _generation = ~quint64(0);
    std::vector<bool> _hidden;
    bool _paused = false;
    bool _dirty = false;
    bool _yAutomatic = true;
    double _xWidth = 0;      // of the window that follows; 0: everything kept
    bool _settingRange = false;
    bool _dragging = false;
    qint64 _frames = 0;
    QTimer _frameTimer;
    QElapsedTimer _sinceFrame;
    QCPItemStraightLine *_cursorLine = nullptr;
    QCPItemText *_readout = nullptr;
    double _readoutX = 0;
    int _readoutPixel = 0;   // where the mouse is: the readout stays there as the plot moves
    bool _readoutShown = false;
    QString _statusText;
    std::vector<double> _xs, _ys;
    QVector<QCPGraphData> _buffer;
};
