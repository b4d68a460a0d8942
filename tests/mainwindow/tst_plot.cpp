// The Plot dock in the real window, fed by a pseudo-terminal: its place in the layout and
// the View menu, when it takes samples and when it draws, pause, the limit, the export and
// its settings.

#include <QDockWidget>
#include <QMenu>
#include <QStatusBar>

#include "formats/configpath.h"
#include "formats/layoutfile.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/plotcontroller.h"
#include "testsupport.h"
#include "widgets/animationswitchbutton.h"
#include "widgets/plotview.h"

namespace {

QString layoutPath() { return configpath::get_config_path("UILayout.dat"); }
QString settingsPath() { return configpath::get_config_path("Nerolith.xml"); }

void showPlot(MainWindow &w)
{
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.plotController->actionPlot->trigger();
    QTRY_VERIFY(w.plotController->plotView->isVisible());
    QVERIFY(w.plotController->isCollecting());
}

const SampleStore &store(const MainWindow &w) { return w.plotController->feed().store(); }

// The key of the newest point the plot's first series was given.
double lastDrawnKey(const MainWindow &w)
{
    const QCPGraph *graph = w.plotController->plotView->plot->graph(0);
    return graph && !graph->data()->isEmpty() ? (graph->data()->constEnd() - 1)->key : -1;
}

QStringList csvLinesWithoutTimes(const QByteArray &csv)
{
    QStringList lines;
    for (const QByteArray &line : csv.split('\n')) {
        if (line.isEmpty())
            continue;
        QList<QByteArray> fields = line.split(',');
        fields.removeAt(1);
        lines << QString::fromUtf8(fields.join(','));
    }
    return lines;
}

} // namespace

class TestPlot : public QObject {
    Q_OBJECT

private slots:
    void init() { testsupport::freshStart(); }
    void cleanup()
    {
        _fixture.close();
        PlotController::askSaveFile = _askSaveFile;
        PlotController::askSampleLimit = _askSampleLimit;
    }

    // A first start and an old layout file (without the dock) keep the layout of before:
    // the dock is hidden in the bottom area and takes no room; its entry is the View
    // menu's last, unchecked.
    void hiddenUntilAskedForInTheLayoutOfBefore()
    {
        QRect quickSend, send, central;
        for (const bool oldFile : {false, true}) {
            if (oldFile)
                testsupport::writeFile(layoutPath(), testsupport::readFile(":/default_layout.dat"));
            MainWindow w;
            QDockWidget *dock = w.plotController->dockWidget_Plot;
            QCOMPARE(dock->objectName(), QStringLiteral("dockWidget_Plot"));
            QCOMPARE(dock->windowTitle(), QStringLiteral("Plot"));
            QVERIFY(dock->isHidden());
            QCOMPARE(w.dockWidgetArea(dock), Qt::BottomDockWidgetArea);
            QCOMPARE(w.menuView->actions().last(), w.plotController->actionPlot);
            QCOMPARE(w.plotController->actionPlot->text(), QStringLiteral("Plot"));
            QVERIFY(w.plotController->actionPlot->isCheckable());
            QVERIFY(!w.plotController->actionPlot->isChecked());
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            QVERIFY(!w.plotController->isCollecting());
            // Nothing below the central area and the docks on the right.
            QCOMPARE(w.centralWidget()->geometry().bottom(), w.dockWidget_SendHex->geometry().bottom());
            QVERIFY(w.dockWidget_QuickSend->geometry().bottom() < w.dockWidget_SendHex->geometry().top());
            if (!oldFile) {
                quickSend = w.dockWidget_QuickSend->geometry();
                send = w.dockWidget_SendHex->geometry();
                central = w.centralWidget()->geometry();
            } else {
                QCOMPARE(w.dockWidget_QuickSend->geometry(), quickSend);
                QCOMPARE(w.dockWidget_SendHex->geometry(), send);
                QCOMPARE(w.centralWidget()->geometry(), central);
            }
            w.close();
        }
    }

    // A layout saved with the dock shown brings it back where it was, checked in the menu
    // before the window is shown; hidden again, it stays hidden.
    void savedLayoutBringsThePlotBack()
    {
        QRect plotPlace, centralPlace;
        {
            MainWindow w;
            showPlot(w);
            QTRY_VERIFY(w.plotController->dockWidget_Plot->height() > 100);
            plotPlace = w.plotController->dockWidget_Plot->geometry();
            centralPlace = w.centralWidget()->geometry();
            QVERIFY(centralPlace.bottom() < plotPlace.top());
            w.close();
        }
        // The state names its docks in UTF-16.
        const QString name = QStringLiteral("dockWidget_Plot");
        QByteArray streamed;
        for (const QChar c : name)
            streamed += QByteArray(1, '\0') + char(c.unicode());
        QVERIFY(readLayoutPair(testsupport::readFile(layoutPath())).state.contains(streamed));
        {
            MainWindow w;
            QVERIFY(!w.plotController->dockWidget_Plot->isHidden());
            QVERIFY(w.plotController->actionPlot->isChecked());
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            QTRY_COMPARE(w.plotController->dockWidget_Plot->geometry(), plotPlace);
            QCOMPARE(w.centralWidget()->geometry(), centralPlace);
            // Shown by the layout: it takes samples as when shown from the menu.
            QVERIFY(w.plotController->isCollecting());
            w.plotController->actionPlot->trigger();
            QVERIFY(w.plotController->dockWidget_Plot->isHidden());
            w.close();
        }
        MainWindow w;
        QVERIFY(w.plotController->dockWidget_Plot->isHidden());
        QVERIFY(!w.plotController->actionPlot->isChecked());
    }

    // Before the plot is first shown, the received bytes are not even handed over; from
    // then on every line is taken, also while the dock is hidden, which draws nothing.
    void takesSamplesFromTheFirstShowingAndDrawsOnlyWhenVisible()
    {
        QVERIFY(_fixture.open());
        MainWindow &w = *_fixture.w;
        QSignalSpy bytes(w._session, &PortSession::receivedBytes);
        QSignalSpy text(w._session, &PortSession::receivedLines);
        QVERIFY(_fixture.pty->writeAll("T=1\r\n"));
        QTRY_VERIFY(!text.isEmpty());
        QCOMPARE(bytes.size(), 0);

        showPlot(w);
        QVERIFY(_fixture.pty->writeAll("boot\r\nT=2 RH=40\r\nT=3 RH=41\r\n"));
        QTRY_COMPARE(store(w).rows(), 2);
        QTRY_COMPARE(lastDrawnKey(w), 1.0);
        const qint64 framesShown = w.plotController->plotView->framesDrawn();

        w.plotController->actionPlot->trigger();   // hidden
        QVERIFY(w.plotController->dockWidget_Plot->isHidden());
        QByteArray lines;
        for (int i = 0; i < 200; ++i)
            lines += QByteArray("T=") + QByteArray::number(i) + " RH=50\r\n";
        QVERIFY(_fixture.pty->writeAll(lines));
        QTRY_COMPARE(store(w).rows(), 202);
        QTest::qWait(3 * PlotView::kFrameMs);
        QCOMPARE(w.plotController->plotView->framesDrawn(), framesShown);
        QCOMPARE(lastDrawnKey(w), 1.0);
        QCOMPARE(store(w).count(0), 202);
        QCOMPARE(store(w).at(0, 201).value, 199.0);

        w.plotController->actionPlot->trigger();   // shown again: everything kept is drawn
        QTRY_COMPARE(lastDrawnKey(w), 201.0);
        QVERIFY(w.plotController->plotView->framesDrawn() > framesShown);
    }

    // Joined in the middle of a line, the plot leaves that line's end out: a cut "ay=0.5"
    // would otherwise make a series "y". The same at an open, which drops what the device
    // sent before it.
    void aLineCutByTheJoinIsLeftOut()
    {
        QVERIFY(_fixture.open());
        MainWindow &w = *_fixture.w;
        QSignalSpy text(w._session, &PortSession::receivedLines);
        QVERIFY(_fixture.pty->writeAll("ax=0.1 a"));
        QTRY_VERIFY(!text.isEmpty());
        showPlot(w);
        QVERIFY(_fixture.pty->writeAll("y=0.5\r\nax=0.2 ay=0.6\r\n"));
        QTRY_COMPARE(store(w).rows(), 1);
        QCOMPARE(store(w).seriesCount(), 2);
        QCOMPARE(store(w).name(1), QByteArray("ay"));

        QTest::mouseClick(w.asbtnOpen, Qt::LeftButton);   // closed
        QVERIFY(!w.serialport.isOpen());
        QTest::mouseClick(w.asbtnOpen, Qt::LeftButton);   // opened again
        QVERIFY(w.serialport.isOpen());
        QVERIFY(_fixture.pty->writeAll("z=9\r\nax=0.3\r\n"));
        QTRY_COMPARE(store(w).rows(), 2);
        QCOMPARE(store(w).seriesCount(), 2);
    }

    // Pause keeps the picture while every sample goes on being kept; Resume draws them all.
    void pauseKeepsEverySampleAndResumeShowsThem()
    {
        QVERIFY(_fixture.open());
        MainWindow &w = *_fixture.w;
        showPlot(w);
        PlotView *view = w.plotController->plotView;
        QVERIFY(_fixture.pty->writeAll("\r\nv=1\r\nv=2\r\n"));
        QTRY_COMPARE(lastDrawnKey(w), 1.0);
        QTest::mouseClick(view->btnPlotPause, Qt::LeftButton);
        QVERIFY(view->isPaused());
        QCOMPARE(view->btnPlotPause->text(), QStringLiteral("Resume"));
        const qint64 frames = view->framesDrawn();
        QByteArray lines;
        for (int i = 3; i <= 500; ++i)
            lines += "v=" + QByteArray::number(i) + "\r\n";
        QVERIFY(_fixture.pty->writeAll(lines));
        QTRY_COMPARE(store(w).rows(), 500);
        QTest::qWait(3 * PlotView::kFrameMs);
        QCOMPARE(view->framesDrawn(), frames);
        QCOMPARE(lastDrawnKey(w), 1.0);
        QVERIFY(w.plotController->plotView->lblPlotStatus->toolTip().contains("paused"));

        QTest::mouseClick(view->btnPlotPause, Qt::LeftButton);
        QVERIFY(!view->isPaused());
        QTRY_COMPARE(lastDrawnKey(w), 499.0);
        QCOMPARE(store(w).count(0), 500);
        for (qint64 i = 0; i < 500; ++i)
            QCOMPARE(store(w).at(0, i).value, double(i + 1));
    }

    // The limit chosen drops the oldest samples, and the next start keeps it.
    void limitDropsTheOldestAndIsKept()
    {
        QVERIFY(_fixture.open());
        MainWindow &w = *_fixture.w;
        showPlot(w);
        PlotController::askSampleLimit = [](QWidget *, qint64 current) -> std::optional<qint64> {
            if (current != SampleStore::kDefaultLimit)
                return std::nullopt;
            return 1000;
        };
        w.plotController->actionPlotLimit->trigger();
        QCOMPARE(store(w).limit(), 1000);
        QByteArray lines("\r\n");
        for (int i = 0; i < 2500; ++i)
            lines += "n=" + QByteArray::number(i) + "\r\n";
        QVERIFY(_fixture.pty->writeAll(lines));
        QTRY_COMPARE(store(w).rows(), 2500);
        QCOMPARE(store(w).count(0), 1000);
        QCOMPARE(store(w).at(0, 0).value, 1500.0);
        QCOMPARE(store(w).droppedSamples(), 1500);
        w.close();
        QVERIFY(testsupport::readFile(settingsPath()).contains("<SampleLimit>1000</SampleLimit>"));
        MainWindow again;
        QCOMPARE(again.plotController->feed().store().limit(), 1000);
    }

    // The export holds every sample kept, a line a row, and nothing else.
    void exportedCsvHoldsExactlyTheSamples()
    {
        QVERIFY(_fixture.open());
        MainWindow &w = *_fixture.w;
        showPlot(w);
        QVERIFY(_fixture.pty->writeAll("\r\nT=23.51C RH=45.2%\r\nbooting, no numbers\r\nT=-3e-2\r\n"
                                       "1023,512,77\r\nRH=0.1 T=1e300\r\n"));
        QTRY_COMPARE(store(w).rows(), 4);
        QTemporaryDir folder;
        const QString path = folder.filePath("samples.csv");
        PlotController::askSaveFile = [&path](QWidget *, const QString &, const QString &suggested,
                                              const QString &) {
            return suggested.endsWith(".csv") ? path : QString();
        };
        QSignalSpy exported(w.plotController, &PlotController::csvExported);
        w.plotController->actionPlotExportCsv->trigger();
        QVERIFY(exported.wait(10000));
        QCOMPARE(exported.first().at(1).toString(), QString());
        const QByteArray csv = testsupport::readFile(path);
        QCOMPARE(csvLinesWithoutTimes(csv), QStringList({"sample,T,RH,1,2,3", "0,23.51,45.2,,,",
                                                         "1,-0.03,,,,", "2,,,1023,512,77",
                                                         "3,1e+300,0.1,,,"}));
        const QRegularExpression time("^\\d+,\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3},");
        for (const QByteArray &line : csv.split('\n').mid(1, 4))
            QVERIFY2(time.match(QString::fromLatin1(line)).hasMatch(), line.constData());
        QVERIFY(w.statusbar->currentMessage().contains("Exported 8 samples to " + path));

        // The picture, at the plot's size.
        const QString png = folder.filePath("plot.png");
        PlotController::askSaveFile = [&png](QWidget *, const QString &, const QString &suggested,
                                             const QString &) {
            return suggested.endsWith(".png") ? png : QString();
        };
        w.plotController->actionPlotExportPng->trigger();
        const QImage picture(png);
        QCOMPARE(picture.size(), w.plotController->plotView->plot->size());
        QVERIFY(w.statusbar->currentMessage().contains("Exported the picture to " + png));
    }

    // How numbers are found, the pattern and the x axis are kept; a pattern with named
    // groups names its series.
    void choicesAreKeptAndAPatternNamesItsSeries()
    {
        QVERIFY(_fixture.open());
        MainWindow &w = *_fixture.w;
        showPlot(w);
        PlotView *view = w.plotController->plotView;
        view->cmbPlotMode->setCurrentIndex(1);
        emit view->cmbPlotMode->activated(1);
        QVERIFY(view->edtPlotPattern->isVisible());
        QTest::keyClicks(view->edtPlotPattern, "temp=(?<temp>\\S+).*hum=(?<hum>\\S+)");
        QTest::keyClick(view->edtPlotPattern, Qt::Key_Return);
        QCOMPARE(w.plotController->feed().picker().mode(), PickMode::Pattern);
        w.plotController->actionPlotByTime->trigger();
        QCOMPARE(view->axis(), PlotAxis::Time);
        QVERIFY(_fixture.pty->writeAll("\r\nT=1\r\ntemp=21.5C x hum=40%\r\n"));
        QTRY_COMPARE(store(w).rows(), 1);
        QCOMPARE(store(w).name(0), QByteArray("temp"));
        QCOMPARE(store(w).name(1), QByteArray("hum"));
        QCOMPARE(store(w).at(1, 0).value, 40.0);
        w.close();
        const QByteArray settings = testsupport::readFile(settingsPath());
        QVERIFY(settings.contains("<Mode>Pattern</Mode>"));
        QVERIFY(settings.contains("<Pattern>temp=(?&lt;temp&gt;\\S+).*hum=(?&lt;hum&gt;\\S+)</Pattern>"));
        QVERIFY(settings.contains("<XAxis>Time</XAxis>"));
        QVERIFY(!settings.contains("SampleLimit"));

        MainWindow again;
        PlotView *restored = again.plotController->plotView;
        QCOMPARE(restored->cmbPlotMode->currentIndex(), 1);
        QCOMPARE(restored->edtPlotPattern->text(), QStringLiteral("temp=(?<temp>\\S+).*hum=(?<hum>\\S+)"));
        QCOMPARE(again.plotController->feed().picker().mode(), PickMode::Pattern);
        QCOMPARE(restored->axis(), PlotAxis::Time);
        QVERIFY(again.plotController->actionPlotByTime->isChecked());
    }

    // A pattern that does not read is refused with its reason, and the reading stays.
    void refusedPatternSaysWhy()
    {
        MainWindow w;
        showPlot(w);
        PlotView *view = w.plotController->plotView;
        view->cmbPlotMode->setCurrentIndex(1);
        emit view->cmbPlotMode->activated(1);
        QTest::keyClicks(view->edtPlotPattern, "v=(\\d+");
        QTest::keyClick(view->edtPlotPattern, Qt::Key_Return);
        QCOMPARE(testsupport::balloonTitle(), QStringLiteral("Pattern not taken"));
        QVERIFY(testsupport::balloonMessage().contains("character 7"));
        QCOMPARE(w.plotController->feed().picker().mode(), PickMode::Automatic);
        QVERIFY(view->lblPlotStatus->toolTip().contains("no pattern yet"));
    }

private:
    testsupport::OpenWindowFixture _fixture;
    const decltype(PlotController::askSaveFile) _askSaveFile = PlotController::askSaveFile;
    const decltype(PlotController::askSampleLimit) _askSampleLimit = PlotController::askSampleLimit;
};

NEROLITH_TEST_MAIN(TestPlot)
#include "tst_plot.moc"
