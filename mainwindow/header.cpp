// The frameless window's header bar, its window-state buttons, the drag and the theme.

#include <QAbstractItemView>
#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

#include "mainwindow/mainwindow.h"
#include "mainwindow/theme.h"
#include "widgets/animationswitchbutton.h"
#include "widgets/combo.h"

namespace {

// Python-style division: toward minus infinity, so a window larger than the screen is
// centred symmetrically.
int floorDiv(int a, int b)
{
    const int q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

QPushButton *headerButton(QWidget *parent, const QRect &geometry, const QString &style,
                          const QString &icon, int iconSize, const QString &toolTip)
{
    auto *button = new QPushButton(parent);
    button->setGeometry(geometry);
    button->setStyleSheet(style);
    if (!icon.isEmpty()) {
        button->setIcon(QIcon(icon));
        button->setIconSize(QSize(iconSize, iconSize));
    }
    if (!toolTip.isEmpty())
        button->setToolTip(toolTip);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

void MainWindow::setupFlatUi()
{
    _dragPos = pos();
    _isDragging = false;
    setMouseTracking(true);
    setWindowFlags(Qt::FramelessWindowHint);
    setStyleSheet(theme::themeStyleSheet());
    dockWidget_QuickSend->setStyleSheet(theme::quickSendDockStyleSheet());

    const int W = frameGeometry().width();
#ifdef Q_OS_WIN
    const int portWidth = 90;
#else
    const int portWidth = 120;
#endif
    // The left group shifts right by whatever the port box is wider than 90 pixels.
    const int shift = portWidth - 90;

    btnPin = headerButton(this, {W - 160, 0, 40, 34}, theme::pinStyle(), ":/pin.png", 24,
                          "Always On Top");
    connect(btnPin, &QPushButton::clicked, this, &MainWindow::onAlwaysOnTop);
    btnMin = headerButton(this, {W - 120, 0, 40, 34}, theme::minimizeStyle(), {}, 0, {});
    connect(btnMin, &QPushButton::clicked, this, &MainWindow::onMinimize);
    btnMax = headerButton(this, {W - 80, 0, 40, 34}, QString(), {}, 0, {});
    setMaximizeButton(QStringLiteral("maximize"));
    connect(btnMax, &QPushButton::clicked, this, &MainWindow::onMaximize);
    btnExit = headerButton(this, {W - 40, 0, 40, 34}, theme::closeStyle(), {}, 0, {});
    connect(btnExit, &QPushButton::clicked, this, &MainWindow::onExit);

    btnRefresh = headerButton(this, {12, 5, 24, 24}, theme::refreshStyle(), ":/refresh.png", 24,
                              "Refresh Ports");
    connect(btnRefresh, &QPushButton::clicked, this, &MainWindow::onRefreshPorts);

    cmbPort = new Combo(this);
    cmbPort->setGeometry(36, 5, portWidth, 24);
    cmbPort->setEditable(true);
    cmbPort->setEditText(QString());
    cmbPort->setToolTip(QStringLiteral("Select/Input Port"));
    cmbPort->setCursor(Qt::PointingHandCursor);
    connect(cmbPort, &Combo::listShowEntered, this, [this] { onEnumPorts(); });
    connect(cmbPort, &QComboBox::currentTextChanged, this, &MainWindow::onPortChanged);

    asbtnOpen = new AnimationSwitchButton(this);
    asbtnOpen->setGeometry(138 + shift, 8, 30, 18);
    asbtnOpen->setToolTip(QStringLiteral("Open Port"));
    asbtnOpen->setCursor(Qt::PointingHandCursor);
    connect(asbtnOpen, &AnimationSwitchButton::stateChanged, this, &MainWindow::onOpen);

    btnClear = headerButton(this, {178 + shift, 3, 28, 28}, theme::roundedToolStyle(),
                            ":/eraser.png", 20, "Clear Log");
    btnSaveLog = headerButton(this, {216 + shift, 3, 28, 28}, theme::roundedToolStyle(),
                              ":/save.png", 20, "Save Log As");

    chkbtn_SSTemplate = theme::toggleButtonTemplate();
    btnTimestamp = headerButton(this, {254 + shift, 3, 28, 28},
                                theme::toggleButtonStyle(chkbtn_SSTemplate, false),
                                ":/timestamp.png", 20, "Select Timestamp");
    connect(btnTimestamp, &QPushButton::clicked, this, &MainWindow::onTimestamp);
    btnHold = headerButton(this, {292 + shift, 3, 28, 28},
                           theme::toggleButtonStyle(chkbtn_SSTemplate, false), ":/hold.png", 20,
                           "Hold the View (Scroll Lock)");

    btnLoop->setStyleSheet(theme::toggleButtonStyle(chkbtn_SSTemplate, false));
    btnLoop->setIcon(QIcon(QStringLiteral(":/loop.png")));
    btnLoop->setIconSize(QSize(20, 20));
    btnLoop->setToolTip(QStringLiteral("Loop Send"));
    btnLoop->setCursor(Qt::PointingHandCursor);
    connect(btnLoop, &QToolButton::clicked, this, &MainWindow::onLoopChanged);

    btnTogglePortCfgBar = headerButton(this, {332 + shift, 5, 23, 24}, theme::roundedToolStyle(),
                                       ":/up.png", 23, "Toggle Port Config Bar");
    connect(btnTogglePortCfgBar, &QPushButton::clicked, this, &MainWindow::onTogglePortCfgBar);

    btnMenu = headerButton(this, {367 + shift, 3, 28, 28}, theme::roundedToolStyle(true),
                           ":/menu.png", 24, "More Settings...");
    btnMenu->setMenu(menuMenu);
    // The open menu has the pointer to itself, so the button never hears it leave and
    // would keep its hover colour after the menu closes.
    connect(menuMenu, &QMenu::aboutToHide, this, [this] {
        const bool over = btnMenu->rect().contains(btnMenu->mapFromGlobal(QCursor::pos()));
        btnMenu->setAttribute(Qt::WA_UnderMouse, over);
        btnMenu->update();
    });

    // The narrowest window keeps both groups of the header whole and apart, with a free
    // band between them to drag the window by. The tool bar spans the window, so its
    // minimum width becomes part of the window's minimum size.
    constexpr int windowButtonsWidth = 4 * 40;
    constexpr int dragBand = 40;
    toolBar->setMinimumWidth(btnMenu->geometry().right() + 1 + dragBand + windowButtonsWidth);

#ifndef Q_OS_WIN
    for (QComboBox *box : {cmbBaudRate, cmbDataBits, cmbParity, cmbStopBits})
        fixComboViewSize(box);
#endif
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    if (!btnPin)
        return;
    const int w = width();
    btnPin->move(w - 160, 0);
    btnMin->move(w - 120, 0);
    btnMax->move(w - 80, 0);
    btnExit->move(w - 40, 0);
}

void MainWindow::onMinimize() { showMinimized(); }

bool MainWindow::isMaximized() const { return windowState() == Qt::WindowMaximized; }

void MainWindow::onMaximize()
{
    if (isMaximized()) {
        showNormal();
        setMaximizeButton(QStringLiteral("maximize"));
    } else {
        showMaximized();
        setMaximizeButton(QStringLiteral("restore"));
    }
}

void MainWindow::setMaximizeButton(const QString &style)
{
    if (!btnMax)
        return;
    if (style == QLatin1String("maximize"))
        btnMax->setStyleSheet(theme::maximizeStyle());
    else if (style == QLatin1String("restore"))
        btnMax->setStyleSheet(theme::restoreStyle());
}

void MainWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        _isDragging = true;
        _dragPos = event->globalPos() - pos();
    }
    event->accept();
}

void MainWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() == Qt::LeftButton && _isDragging && !isMaximized())
        move(event->globalPos() - _dragPos);
    event->accept();
}

void MainWindow::mouseReleaseEvent(QMouseEvent *event)
{
    _isDragging = false;
    event->accept();
}

void MainWindow::onAlwaysOnTop()
{
    // A rebuilt native window starts out normal and screen-sized: it would look maximised
    // without being so, and the size to restore to would be lost.
    const bool wasMaximized = isMaximized();
    const QRect restoreGeometry = normalGeometry();

    _is_always_on_top = !_is_always_on_top;
    setWindowFlag(Qt::WindowStaysOnTopHint, _is_always_on_top);
    btnPin->setIcon(QIcon(_is_always_on_top ? QStringLiteral(":/pin_active.png")
                                            : QStringLiteral(":/pin.png")));
#ifndef Q_OS_WIN
    // Window managers on X11 take the stay-on-top hint only from a new native window.
    destroy();
    create();
#endif
    if (wasMaximized) {
        // The native window has to carry the restore geometry when it is shown maximised:
        // the platform, or the window manager, keeps it from there. The widget's own
        // setGeometry does not reach a hidden native window.
        setWindowState(Qt::WindowNoState);
        setGeometry(restoreGeometry);
        windowHandle()->setGeometry(restoreGeometry);
        showMaximized();
    } else {
        show();
    }
}

// isHidden, not isVisible: the bar counts as shown even while the window itself is not.
void MainWindow::onTogglePortCfgBar() { setPortCfgBarVisible(frame_PortCfg->isHidden()); }

void MainWindow::setPortCfgBarVisible(bool visible)
{
    frame_PortCfg->setVisible(visible);
    btnTogglePortCfgBar->setIcon(
        QIcon(visible ? QStringLiteral(":/up.png") : QStringLiteral(":/down.png")));
}

void MainWindow::moveScreenCenter()
{
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    for (QWidget *widget : {static_cast<QWidget *>(this), defaultStyleWidget}) {
        const QSize frame = widget->frameGeometry().size();
        widget->setGeometry(floorDiv(screen.width() - frame.width(), 2),
                            floorDiv(screen.height() - frame.height(), 2), frame.width(),
                            frame.height());
    }
}

void MainWindow::fixComboViewSize(QComboBox *widget)
{
    const QFontMetrics metrics(widget->font());
    int widest = 0;
    for (int i = 0; i < widget->count(); ++i)
        widest = qMax(widest, metrics.horizontalAdvance(widget->itemText(i)));
    widget->view()->setFixedWidth(widest + 44);
}
