// The check that a window state blob must pass before QMainWindow::restoreState sees it.

#include <QDataStream>
#include <QDockWidget>
#include <QMainWindow>
#include <QRandomGenerator>
#include <QTextEdit>
#include <QToolBar>

#include "formats/errors.h"
#include "formats/layoutfile.h"
#include "formats/statecheck.h"
#include "testsupport.h"

namespace {

using testsupport::withInt;

// The state blob of the built-in layout.
QByteArray builtInState()
{
    // Every row that damages this blob does so at fixed offsets, so the rows hold only for this
    // exact resource; acceptsBuiltInLayout pins its length.
    return readLayoutPair(testsupport::readFile(":/default_layout.dat")).state;
}

// Offsets in builtInState(), as Qt 5.15 lays it out.
constexpr int kDockAreaIndexAt = 13;    // after marker, version, 0xfd and the area count
// The tool bar section starts at 175, so 175 + 1 marker byte + 4 for the line count + 4 for the
// area gives 184.
constexpr int kToolBarCountAt = 184;    // after 0xfc, the line count and the line's area

// A name as QDataStream writes it.
QByteArray streamed(const char *name)
{
    // The length prefix is part of the result, so replacing one streamed name by another of a
    // different length keeps the blob well formed.
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << QString::fromLatin1(name);
    return bytes;
}

// A window with three docks and two tool bars, arranged by `arrange`.
struct Window {
    // Adding the docks and bars makes them children of the window, which deletes them; the raw
    // pointers below are good only while it lives.
    QMainWindow window;
    QDockWidget *docks[3];
    QToolBar *bars[2];
    Window()
    {
        window.setCentralWidget(new QTextEdit);
        for (int i = 0; i < 3; ++i) {
            docks[i] = new QDockWidget(QStringLiteral("Dock %1").arg(i));
            // saveState and restoreState identify docks and tool bars by object name, so two
            // Window objects must give them the same names for one to take the other's state.
            docks[i]->setObjectName(QStringLiteral("dock%1").arg(i));
            docks[i]->setWidget(new QTextEdit);
            window.addDockWidget(Qt::RightDockWidgetArea, docks[i]);
        }
        for (int i = 0; i < 2; ++i) {
            bars[i] = window.addToolBar(QStringLiteral("Bar %1").arg(i));
            bars[i]->setObjectName(QStringLiteral("bar%1").arg(i));
        }
        window.resize(800, 600);
    }
};

} // namespace

// Accepting tests pass when checkMainWindowState returns without throwing; refusing tests need a
// ValueError whose text names the damage. Qt's own output is covered as well as the built-in
// layout, so a check that is too strict shows up too.
class TestStateCheck : public QObject {
    Q_OBJECT

private slots:
    void acceptsWhatQtWrites_data()
    {
        QTest::addColumn<int>("arrangement");
        QTest::newRow("as built") << 0;
        QTest::newRow("tabbed docks") << 1;
        QTest::newRow("side by side in one area") << 2;
        QTest::newRow("floating and hidden") << 3;
        QTest::newRow("every area used") << 4;
    }

    void acceptsWhatQtWrites()
    {
        QFETCH(int, arrangement);
        QByteArray state;
        {
            Window w;
            // Arrangement 0 has no case and keeps what the constructor built: three docks in the
            // right area and two tool bars.
            switch (arrangement) {
            case 1:
                w.window.tabifyDockWidget(w.docks[0], w.docks[1]);
                w.window.tabifyDockWidget(w.docks[0], w.docks[2]);
                break;
            case 2:
                // Splitting in both directions makes Qt save a sequence inside a sequence, the
                // nesting that the depth limit must still let through.
                w.window.splitDockWidget(w.docks[0], w.docks[1], Qt::Horizontal);
                w.window.splitDockWidget(w.docks[1], w.docks[2], Qt::Vertical);
                break;
            case 3:
                w.docks[1]->setFloating(true);
                w.docks[2]->hide();
                w.bars[1]->hide();
                break;
            case 4:
                w.window.addDockWidget(Qt::LeftDockWidgetArea, w.docks[0]);
                w.window.addDockWidget(Qt::TopDockWidgetArea, w.docks[1]);
                w.window.addDockWidget(Qt::BottomDockWidgetArea, w.docks[2]);
                w.window.addToolBar(Qt::LeftToolBarArea, w.bars[0]);
                w.window.addToolBarBreak(Qt::BottomToolBarArea);
                w.window.addToolBar(Qt::BottomToolBarArea, w.bars[1]);
                break;
            }
            w.window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w.window));
            // The number 3 has to match in saveState, the check and restoreState, because
            // restoreState refuses a state saved under another version.
            state = w.window.saveState(3);
        }
        checkMainWindowState(state, 3);
        Window again;
        QVERIFY(again.window.restoreState(state, 3));
    }

    void acceptsBuiltInLayout()
    {
        const QByteArray state = builtInState();
        // If the built-in layout changes, this fails first and tells that the offsets used for the
        // damaged blobs need working out again.
        QCOMPARE(state.size(), 223);
        checkMainWindowState(state, 0);
    }

    void refusesDamagedBlobs_data()
    {
        QTest::addColumn<QByteArray>("blob");
        QTest::addColumn<QString>("reason");   // part of the failure's message

        const QByteArray good = builtInState();
        // Qt indexes its array of four dock areas with this value: it crashed.
        QTest::newRow("dock-area index 7") << withInt(good, kDockAreaIndexAt, 7)
                                           << "dock area index 7 is outside";
        // The four bytes are read as a signed number, so this row tests the lower bound.
        QTest::newRow("dock-area index -1") << withInt(good, kDockAreaIndexAt, 0xffffffff)
                                            << "dock area index -1 is outside";
        // Qt looped over this count for minutes.
        QTest::newRow("tool-bar count 0x7fffffff")
            << withInt(good, kToolBarCountAt, 0x7fffffff) << "tool bar count 2147483647";
        // Only 35 of the 223 bytes follow the count, and the expected limit is one tool bar.
        QTest::newRow("tool-bar count 2") << withInt(good, kToolBarCountAt, 2)
                                          << "tool bar count 2 is outside 0..1";
        // The count of 2 is accepted in the whole blob; here 29 bytes follow it and the limit
        // drops to 1, so it depends on the data left.
        QTest::newRow("truncated inside the dock area")
            << good.left(60) << "dock item count 2 is outside 0..1";
        // The corners take 159 to 174, four bytes each; 165 cuts the second one in half.
        QTest::newRow("truncated in the corners") << good.left(165) << "ends inside a corner";
        QTest::newRow("truncated at the tool bars") << good.left(175) << "ends inside a section marker";
        QTest::newRow("empty") << QByteArray() << "ends inside the version marker";
        QTest::newRow("a byte too many") << good + '\0' << "1 bytes follow the tool bars";
        QTest::newRow("other version") << withInt(good, 4, 1) << "version 1, not 0";
        // Corners hold Qt::DockWidgetArea values, which are single bits (1, 2, 4, 8), so 3 is none
        // of them.
        QTest::newRow("corner names no area") << withInt(good, 159, 3) << "corner 0 names dock area 3";
        // A QString is streamed as two bytes per character, so a length of 39 cannot be right.
        QTest::newRow("odd name length") << withInt(good, 32, 0x27) << "length of 39 bytes";

        QByteArray twice = good;   // the second dock widget takes the first one's name
        twice.replace(streamed("dockWidget_SendHex"), streamed("dockWidget_QuickSend"));
        QTest::newRow("dock widget twice") << twice << "appears twice";

        // Sequences nested 40 deep, each holding the next.
        QByteArray deep = good.left(25);   // up to the right area's size
        for (int i = 0; i < 40; ++i)
            deep += QByteArray::fromHex("fc0200000001" "fc" "00000000000000000000000000000000");
        QTest::newRow("nested too deep") << deep << "nested more than 16 deep";

        // The fixed seed gives the same noise on each run, so a failure can be repeated.
        QRandomGenerator random(12);
        QByteArray noise(223, Qt::Uninitialized);
        for (char &byte : noise)
            byte = char(random.bounded(256));
        QTest::newRow("random") << noise << "version marker";
        // The first nine bytes are the version marker, the version and the dock section's marker,
        // which takes the noise past the header checks.
        QTest::newRow("random after the header") << good.left(9) + noise << "damaged";
    }

    void refusesDamagedBlobs()
    {
        QFETCH(QByteArray, blob);
        QFETCH(QString, reason);
        try {
            checkMainWindowState(blob, 0);
            // Reached only if the check returned; an exception of another type is not caught below
            // and fails the test as well.
            QFAIL("accepted");
        } catch (const ValueError &failure) {
            const QString message = failureText(failure);
            QVERIFY2(message.contains(reason), qPrintable(message));
        }
    }
};

NEROLITH_TEST_MAIN(TestStateCheck)
#include "tst_statecheck.moc"
