#include "mainwindow/mainwindow.h"

#include <QCloseEvent>
#include <QFontMetrics>

#include "app/constants.h"

MainWindow::MainWindow() : QMainWindow(nullptr)
{
    setupUi(this);
    setCorner(Qt::TopLeftCorner, Qt::LeftDockWidgetArea);
    setCorner(Qt::BottomLeftCorner, Qt::LeftDockWidgetArea);

    QFont editorFont(EDITOR_FONT, 9);
    txtEdtOutput->setFont(editorFont);
    txtEdtInput->setFont(editorFont);

    const QIcon icon(QStringLiteral(":/nerolith-icon/nerolith.ico"));
    setWindowIcon(icon);
    actionAbout->setIcon(icon);
    defaultStyleWidget = new QWidget();
    defaultStyleWidget->setWindowIcon(icon);
    actionAbout_Qt->setIcon(QIcon(QStringLiteral(":/qt_logo_16.ico")));

    setTabWidth(4);
    rdoHEX->setChecked(true);
    spnPeriod->setEnabled(false);
}

MainWindow::~MainWindow() { delete defaultStyleWidget; }

void MainWindow::setTabWidth(int n)
{
    for (QTextEdit *edit : {txtEdtOutput, txtEdtInput}) {
        const int blank = QFontMetrics(edit->font()).horizontalAdvance(QLatin1Char(' '));
        edit->setTabStopDistance(n * blank);
    }
}

void MainWindow::closeEvent(QCloseEvent *event) { event->accept(); }
