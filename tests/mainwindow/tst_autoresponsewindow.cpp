// Automatic responses and Send Pace in the real window, over a pseudo-terminal whose device
// side runs on a thread of its own (session/devicethread.h): the rules window and file,
// the answers' echo lines, the storm guard's balloon, and the send box, quick-send rows and
// files going out at the pace chosen.

#include <QAbstractItemModel>
#include <QDir>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QTableWidget>
#include <QToolButton>

#include "formats/autoresponse.h"
#include "formats/configpath.h"
#include "mainwindow/autoresponsecontroller.h"
#include "mainwindow/autorulemodel.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/pacecontroller.h"
#include "session/autoresponder.h"
#include "session/devicethread.h"
#include "autorulesupport.h"
#include "testsupport.h"
#include "widgets/autoresponsedialog.h"
#include "widgets/balloontip.h"
#include "widgets/elidedlabel.h"

using testsupport::balloonMessage;
using testsupport::balloonTitle;
using testsupport::DeviceThread;
using testsupport::paneLines;

using testsupport::autoRule;

namespace {

PaceSetting paceOf(PaceMode mode)
{
    PaceSetting p;
    p.mode = mode;
    p.lineDelayMs = 40;
    p.prompt = QStringLiteral("> ");
    p.timeoutMs = 300;
    return p;
}

} // namespace

class TestAutoResponseWindow : public QObject {
    Q_OBJECT

    QTemporaryDir files;

    // A window with its port open on a pseudo-terminal and the device's thread on it.
    struct Open : testsupport::OpenWindowFixture {
        explicit Open(DeviceThread::Answer answer = {})
        {
            opened = open();
            if (opened)
                device = std::make_unique<DeviceThread>(pty->master, std::move(answer));
        }
        ~Open() { device.reset(); }
        AutoResponder *responder() const { return w->autoResponseController->responder; }
        bool opened = false;
        std::unique_ptr<DeviceThread> device;
    };

private slots:
    void init() { testsupport::freshStart(); }

    // The rules window edits the responder's rules in place; they survive a restart in
    // their own file, and a window without rules leaves the settings folder as it was.
    void rulesAreEditedInTheirWindowAndKept()
    {
        const QString path = configpath::get_config_path(AUTO_RESPONSE_FILE);
        {
            MainWindow w;
            w.autoResponseController->actionAutoResponse->trigger();
            AutoResponseDialog *dialog = w.autoResponseController->dialog;
            QVERIFY(dialog && dialog->isVisible());
            QAbstractItemModel *model = dialog->table()->model();
            dialog->btnAdd->click();
            QCOMPARE(model->rowCount(), 1);
            dialog->table()->closePersistentEditor(model->index(0, AutoRuleModel::MATCH));
            QVERIFY(model->setData(model->index(0, AutoRuleModel::MATCH), "Hit any key"));
            QVERIFY(model->setData(model->index(0, AutoRuleModel::RESPONSE), "\\r"));
            QVERIFY(model->setData(model->index(0, AutoRuleModel::DELAY), 150));
            QVERIFY(model->setData(model->index(0, AutoRuleModel::TIMES), timesName(1)));
            QVERIFY(!model->setData(model->index(0, AutoRuleModel::TIMES), "sometimes"));
            dialog->btnAdd->click();
            QVERIFY(model->setData(model->index(1, AutoRuleModel::MATCH_FORM), matchFormNames().at(2)));
            QVERIFY(model->setData(model->index(1, AutoRuleModel::MATCH), "02 zz"));
            // A rule that cannot work says why, on the cell at fault.
            QCOMPARE(model->data(model->index(1, AutoRuleModel::MATCH), Qt::ToolTipRole).toString(),
                     QStringLiteral("'zz' is not hexadecimal."));
            QVERIFY(model->data(model->index(1, AutoRuleModel::MATCH), Qt::BackgroundRole).isValid());
            QVERIFY(!model->data(model->index(0, AutoRuleModel::MATCH), Qt::BackgroundRole).isValid());
            dialog->table()->selectRow(1);
            dialog->btnUp->click();
            QCOMPARE(model->data(model->index(0, AutoRuleModel::MATCH)).toString(), QStringLiteral("02 zz"));
            QVERIFY(model->setData(model->index(0, AutoRuleModel::ENABLED), Qt::Unchecked, Qt::CheckStateRole));
            w.close();
        }
        const QList<AutoRule> saved = parseAutoRules(QString::fromUtf8(testsupport::readFile(path)));
        QCOMPARE(saved.size(), 2);
        QVERIFY(!saved.at(0).enabled);
        QCOMPARE(saved.at(1).match, QStringLiteral("Hit any key"));
        QCOMPARE(saved.at(1).delayMs, 150);
        QCOMPARE(saved.at(1).times, 1);
        {
            MainWindow w;
            QCOMPARE(w.autoResponseController->responder->rules(), saved);
        }
        testsupport::freshStart();
        {
            MainWindow w;
            w.close();
        }
        QVERIFY(!QFileInfo::exists(path));
    }

    // A rules file that cannot be read is kept beside and the table starts empty (the
    // notice and the kept file: tst_persistence).
    void damagedRulesFileLeavesTableEmpty()
    {
        const QString path = configpath::get_config_path(AUTO_RESPONSE_FILE);
        testsupport::writeFile(path, QByteArray("Enabled,Match As,Match,Response As,Response,Delay ms,Times\n"
                                                "on,A,ok,AS,x,0,once\n"
                                                "on,A,\"open\n"));
        MainWindow w;
        QCOMPARE(w.autoResponseController->model->rowCount(), 0);
        w.close();
        QVERIFY(QFileInfo::exists(path + ".unreadable"));
        QCOMPARE(parseAutoRules(QString::fromUtf8(testsupport::readFile(path))), QList<AutoRule>());
    }

    // The echo line of an answer is blue, marked with the rule's number, and comes after
    // the received chunk that holds the match; the Fired column counts it.
    void answerShowsAsMarkedEchoAfterItsMatch()
    {
        Open o;
        QVERIFY(o.opened);
        o.w->actionAscii->trigger();
        o.responder()->setRules({autoRule(MatchForm::Text, "x", ResponseForm::Hex, "01"),
                                 autoRule(MatchForm::Text, "login: ", ResponseForm::TextEscaped, "root\\r")});
        o.device->write("login: ");
        QTRY_COMPARE(o.device->received(), QByteArray("root\r"));
        QTRY_COMPARE(paneLines(*o.w), (QStringList{"login: ", "[auto 2] root<CR>"}));
        QCOMPARE(o.w->txtEdtOutput->lineColor(2), QColor(Qt::blue));
        QAbstractItemModel *model = o.w->autoResponseController->model;
        QCOMPARE(model->data(model->index(1, AutoRuleModel::FIRED)).toInt(), 1);
        QCOMPARE(model->data(model->index(0, AutoRuleModel::FIRED)).toInt(), 0);
    }

    void quickSendRowIsSentAsTheRowSendsIt()
    {
        Open o;
        QVERIFY(o.opened);
        o.w->initQuickSendButton(4, "ack", "H", "06 0D");
        o.responder()->setRules({autoRule(MatchForm::Hex, "05", ResponseForm::QuickSendRow, "5")});
        o.device->write("\x05");
        QTRY_COMPARE(o.device->received(), QByteArray("\x06\x0d"));
        QTRY_VERIFY(paneLines(*o.w).contains(QStringLiteral("[auto 1] row 5: 06 0D ")));
    }

    // A device that echoes everything back: the rule is turned off with a balloon saying
    // so, and its box is cleared.
    void stormGuardTellsTheRuleIsOff()
    {
        Open o([](const QByteArray &read) { return read; });
        QVERIFY(o.opened);
        o.responder()->setRules({autoRule(MatchForm::Text, "AT", ResponseForm::TextEscaped, "AT\\r")});
        o.device->write("AT");
        QTRY_COMPARE_WITH_TIMEOUT(balloonTitle(), QStringLiteral("Automatic response turned off"), 3000);
        QVERIFY2(balloonMessage().startsWith("Rule 1 fired more than 20 times in a second"),
                 qPrintable(balloonMessage()));
        QAbstractItemModel *model = o.w->autoResponseController->model;
        QCOMPARE(model->data(model->index(0, AutoRuleModel::ENABLED), Qt::CheckStateRole).toInt(),
                 int(Qt::Unchecked));
        BalloonTip::hideBalloon();
    }

    // The send box, a quick-send row and a file send, a line each 40 ms; the status bar
    // says so, and the Stop button is there while a paced send runs.
    void sendsGoOutAtThePaceChosen_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("send box") << "box";
        QTest::newRow("quick-send row") << "row";
        QTest::newRow("file") << "file";
    }
    void sendsGoOutAtThePaceChosen()
    {
        QFETCH(QString, how);
        Open o;
        QVERIFY(o.opened);
        o.w->paceController->setPace(paceOf(PaceMode::PerLine));
        QCOMPARE(o.w->paceController->lblPace->fullText(), QStringLiteral("Pace: 40 ms after each line"));
        QVERIFY(o.w->paceController->lblPace->isVisibleTo(o.w.get()));
        const QByteArray payload("one\ntwo\nthree\n");
        if (how == "box") {
            o.w->rdoASC->setChecked(true);
            o.w->txtEdtInput->setPlainText(QString::fromLatin1(payload));
            o.w->btnSend->click();
        } else if (how == "row") {
            o.w->initQuickSendButton(0, "1", "AS", "one\\ntwo\\nthree\\n");
            o.w->quickSendButton(0, 0)->click();
        } else {
            const QString path = files.filePath("lines.txt");
            testsupport::writeFile(path, payload);
            o.w->initQuickSendButton(0, "1", "BF", path);
            o.w->quickSendButton(0, 0)->click();
        }
        QTRY_VERIFY(o.w->paceController->btnStopSend->isVisibleTo(o.w.get()));
        QTRY_COMPARE(o.device->received(), payload);
        // Paced at all: unpaced, the lines come in one read. The gaps' precision is
        // tst_pacedwrites'; the device's thread may be late for one line on a busy machine.
        const std::vector<double> t = o.device->times();
        QVERIFY2(t.at(4) - t.at(0) >= 25 && t.at(8) - t.at(4) >= 25,
                 qPrintable(QStringLiteral("%1 %2").arg(t.at(4) - t.at(0)).arg(t.at(8) - t.at(4))));
        QTRY_VERIFY(!o.w->paceController->btnStopSend->isVisibleTo(o.w.get()));
    }

    void stopButtonEndsAPacedSend()
    {
        Open o;
        QVERIFY(o.opened);
        PaceSetting slow = paceOf(PaceMode::PerLine);
        slow.lineDelayMs = 60000;
        o.w->paceController->setPace(slow);
        o.w->rdoASC->setChecked(true);
        o.w->txtEdtInput->setPlainText("first\nsecond");
        o.w->btnSend->click();
        QTRY_COMPARE(o.device->received(), QByteArray("first\n"));
        QTRY_VERIFY(o.w->paceController->btnStopSend->isVisibleTo(o.w.get()));
        o.w->paceController->btnStopSend->click();
        QTRY_VERIFY_WITH_TIMEOUT(!o.w->paceController->btnStopSend->isVisibleTo(o.w.get()), 1000);
        QVERIFY(balloonTitle().isEmpty());   // a stop is no failure
        QTest::qWait(100);
        QCOMPARE(o.device->received(), QByteArray("first\n"));
    }

    // The device prompts for the first line only: the send stops after the second with a
    // balloon naming it.
    void latePromptStopsWithTheLineInABalloon()
    {
        int lines = 0;
        Open o([&lines](const QByteArray &read) {
            return read.contains('\n') && ++lines == 1 ? QByteArray("\r\n> ") : QByteArray();
        });
        QVERIFY(o.opened);
        // The default time-out: the first prompt comes through the window's thread, which a
        // sanitizer's build on a busy machine may keep for a few hundred milliseconds.
        PaceSetting pace = paceOf(PaceMode::Prompt);
        pace.timeoutMs = 1000;
        o.w->paceController->setPace(pace);
        o.w->rdoASC->setChecked(true);
        o.w->txtEdtInput->setPlainText("a\nb\nc");
        o.w->btnSend->click();
        QTRY_COMPARE_WITH_TIMEOUT(balloonTitle(), QStringLiteral("Send Failed"), 4000);
        QCOMPARE(balloonMessage(), QStringLiteral("Stopped after line 2 of 3: no prompt came within 1000 ms"));
        QCOMPARE(o.device->received(), QByteArray("a\nb\n"));
        BalloonTip::hideBalloon();
    }

    // The status bar's note of the pace shrinks with the window, whatever the prompt.
    void paceNoteNeverWidensTheWindow()
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const int narrowest = w.minimumSizeHint().width();
        const int width = w.width();
        PaceSetting p = paceOf(PaceMode::Prompt);
        p.prompt = QString(300, 'x');
        w.paceController->setPace(p);
        QApplication::processEvents();
        QCOMPARE(w.minimumSizeHint().width(), narrowest);
        QCOMPARE(w.width(), width);
        QCOMPARE(w.paceController->lblPace->toolTip(), paceDescription(p));
    }

    // The pace is kept in the settings file; the default leaves the file as it was.
    void paceIsKept()
    {
        const QString path = configpath::get_config_path(SETTINGS_FILE);
        PaceSetting p = paceOf(PaceMode::Prompt);
        p.prompt = QStringLiteral("\\r\\nuboot> ");
        {
            MainWindow w;
            w.close();
        }
        QVERIFY(!testsupport::readFile(path).contains("Pace"));
        {
            MainWindow w;
            w.paceController->setPace(p);
            w.close();
        }
        QVERIFY(testsupport::readFile(path).contains("<Prompt>\\r\\nuboot&gt; </Prompt>"));
        MainWindow w;
        QCOMPARE(w.paceController->pace(), p);
    }
};

NEROLITH_TEST_MAIN(TestAutoResponseWindow)
#include "tst_autoresponsewindow.moc"
