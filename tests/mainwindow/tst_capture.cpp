// Capture to a file in the real window, on a pseudo-terminal: a text capture holds what
// Save Log writes for the same stretch, a raw one the device's bytes; a capture goes on
// across a reopen and Clear, ends with a balloon on a full disk while the port goes on,
// and loses nothing the pane showed when the program is killed.

#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTimer>

#include "formats/viewmode.h"
#include "mainwindow/capturecontroller.h"
#include "mainwindow/findcontroller.h"
#include "mainwindow/mainwindow.h"
#include "testsupport.h"
#include "widgets/animationswitchbutton.h"
#include "widgets/elidedlabel.h"
#include "widgets/findbar.h"

using testsupport::balloonMessage;
using testsupport::balloonTitle;
using testsupport::randomBytes;
using testsupport::readFile;

// Runs the main window against a pseudo-terminal: a test starts a capture through the window's
// capture controller, writes bytes at the device end, waits for the pane or the status label, then
// compares the file with an expected text, a saved log or the bytes sent. init() makes the folder
// and opens the port before a test, and cleanup() closes it. Tests that need a second window or a
// separate process call close() themselves first. The dialog hooks of the controller are static,
// so a test that replaces one puts the old one back.
class TestCapture : public QObject, testsupport::OpenWindowFixture {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> folder;   // afresh for each test
    // Builds a path and creates nothing, so a test decides whether the file exists before the
    // capture starts.
    QString file(const QString &name) const { return folder->filePath(name); }

    QString pane() const { return w->txtEdtOutput->text(); }

    // Sends bytes from the device and waits until the pane shows `shown` at its end.
    void receive(const QByteArray &bytes, const QString &shown)
    {
        // The bytes reach the pane through the event loop, so the check has to poll. It compares
        // the end of the text, which lets callers ignore what earlier steps left there; on failure
        // the last 200 characters are printed.
        QVERIFY(pty->writeAll(bytes));
        QTRY_VERIFY2(pane().endsWith(shown), qPrintable(pane().right(200)));
    }

private slots:
    void init()
    {
        // Assigning the new folder destroys the previous one, and QTemporaryDir then removes that
        // test's files from the disk.
        folder = std::make_unique<QTemporaryDir>();
        QVERIFY(folder->isValid());
        QVERIFY(open());
    }
    void cleanup() { close(); }

    // Received lines of both views, echo lines and a file's lines, with timestamps.
    void textCaptureEqualsSavedLog_data()
    {
        QTest::addColumn<int>("view");
        // The mode travels as an int because the test also uses it as an index into its array of
        // view actions.
        QTest::newRow("hex") << int(VIEWMODE_HEX_UPPERCASE);
        QTest::newRow("text") << int(VIEWMODE_ASCII);
    }

    void textCaptureEqualsSavedLog()
    {
        QFETCH(int, view);
        // Indexed by the view mode's value, so the order here must follow the enumerators: a new
        // mode placed between them would trigger the wrong action.
        QAction *const views[] = {w->actionAscii, w->actionHex_lowercase, w->actionHEX_UPPERCASE};
        views[view]->trigger();
        w->onTimestamp();
        // The saved log is taken from the pane and the capture holds what comes after its start.
        // Emptying the pane just before gives both the same first line.
        w->onClear();
        const QString capture = file(QStringLiteral("capture.log"));
        QVERIFY(w->captureController->startCapture(capture, CaptureForm::Text));

        if (view == VIEWMODE_ASCII) {
            // Covers the three line ends in one burst: CR LF, a lone CR and a lone LF.
            receive("line\r\nnext\rthird\n", QStringLiteral("third\n"));
            // The last two bytes, 0xE9 and 0xA0, must show as the single characters U+00E9 and
            // U+00A0. The check looks at the end of the pane, so it rests on these two.
            receive("\\N{GREEK CAPITAL LETTER OMEGA}\\u2029\xe9\xa0", QString::fromUtf8("\u00e9\u00a0"));
        } else {
            receive("\x31\x32\x0d\x0a", QStringLiteral("31 32 0D 0A "));
        }
        QVERIFY(w->transmitHex(QStringLiteral("AA 55 01")));
        // Reading the bytes back at the device end proves they were really sent and takes them out
        // of the terminal before the file's bytes follow.
        QCOMPARE(pty->readExactly(3), QByteArray("\xaa\x55\x01"));
        const QString sent = file(QStringLiteral("sent.bin"));
        testsupport::writeFile(sent, "abc");
        w->transmitFile(sent, QStringLiteral("BF"));
        QCOMPARE(pty->readExactly(3), QByteArray("abc"));
        // The file's closing line must be in the pane before the next byte is received; otherwise
        // that byte could land ahead of it and the order of lines would vary from run to run.
        QTRY_VERIFY(pane().endsWith(QLatin1String("3 bytes sent")));
        receive("\xff", view == VIEWMODE_ASCII ? QStringLiteral("\u00ff") : QStringLiteral("FF "));

        w->captureController->onStopCapture();
        const QString log = file(QStringLiteral("saved.log"));
        QVERIFY(testsupport::saveLog(*w, log));
        // Polls, since the last of the capture may reach the file after the stop has returned.
        QTRY_COMPARE(readFile(capture), readFile(log));
        // Two empty files would also be equal; asking for five line breaks shows that the steps
        // above left their lines in both.
        QVERIFY(readFile(capture).count('\n') >= 5);
    }

    void rawCaptureHoldsWhatTheDeviceSent()
    {
        const QString capture = file(QStringLiteral("capture.bin"));
        QVERIFY(w->captureController->startCapture(capture, CaptureForm::Raw));
        const QByteArray data = randomBytes(1 << 20, 11);
        QVERIFY(pty->writeAll(data));
        // Waits on the size of the 1,048,576 bytes first, for up to 20 seconds, and compares the
        // content once, when the file is complete.
        QTRY_COMPARE_WITH_TIMEOUT(readFile(capture).size(), data.size(), 20000);
        QVERIFY(readFile(capture) == data);
        // Echo lines are the pane's, not the device's.
        QVERIFY(w->transmitHex(QStringLiteral("01")));
        QCOMPARE(pty->readExactly(1), QByteArray("\x01"));
        // An absence can't be polled for: the pause gives an echo line time to reach the file, so
        // that the unchanged size means something.
        QTest::qWait(100);
        QCOMPARE(readFile(capture).size(), data.size());
    }

    void captureGoesOnAcrossReopenAndClear()
    {
        const QString capture = file(QStringLiteral("capture.log"));
        QVERIFY(w->captureController->startCapture(capture, CaptureForm::Text));
        receive("A", QStringLiteral("41 "));
        // The port is open, so this click closes it; the capture is left running.
        QTest::mouseClick(w->asbtnOpen, Qt::LeftButton);
        QVERIFY(!w->serialport.isOpen());
        QVERIFY(testsupport::openPortOn(*w, *pty));
        receive("B", QStringLiteral("42 "));
        w->onClear();
        receive("C", QStringLiteral("43 "));
        QVERIFY(w->captureController->actionStop_Capture->isVisible());
        // Each stretch starts with its own line break: 'A' is 0x41 and gives "\n41 ", the reopen
        // starts "\n42 ", and Clear starts "\n43 " without taking the earlier lines from the file.
        QTRY_COMPARE(readFile(capture), QByteArray("\n41 \n42 \n43 "));
    }

    void fullDiskStopsCaptureWhilePortGoesOn()
    {
        // The device /dev/full can be opened but refuses each write with "No space left on
        // device". The start therefore succeeds, and the failure comes with the first text
        // written.
        QVERIFY(w->captureController->startCapture(QStringLiteral("/dev/full"), CaptureForm::Text));
        receive("A", QStringLiteral("41 "));
        QTRY_COMPARE(balloonTitle(), QStringLiteral("Capture stopped"));
        QCOMPARE(balloonMessage(), QStringLiteral("Could not write /dev/full: No space left on device"));
        QVERIFY(w->captureController->actionCapture->isVisible());
        QVERIFY(!w->captureController->actionStop_Capture->isVisible());
        // isHidden() tells the label's own state, while isVisible() would also be false whenever
        // the window itself isn't shown.
        QVERIFY(!!w->captureController->lblCapture->isHidden());
        QVERIFY(w->serialport.isOpen());
        // The pane still has the byte whose capture failed, followed by the new one on its own
        // line.
        receive("B", QStringLiteral("\n41 \n42 "));
    }

    // A named pipe that nobody reads yet: the status bar says so until a reader comes.
    void pipeWaitingForItsReaderIsShown()
    {
        const QString path = file(QStringLiteral("cap.fifo"));
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        // Opening a pipe for writing normally blocks until somebody reads it. The start has to
        // return true without that wait, or the test would hang here.
        QVERIFY(w->captureController->startCapture(path, CaptureForm::Raw));
        ElidedLabel *status = w->captureController->lblCapture;
        QCOMPARE(status->fullText(), QStringLiteral("Capturing to cap.fifo: waiting for a program to read it"));
        // Sent while the pipe still has no reader; the count of 1 below shows that this byte was
        // kept for it.
        QVERIFY(pty->writeAll("A"));
        // With O_NONBLOCK, opening the read end returns at once whether or not a writer is there.
        // The descriptor stays open until the capture has stopped, so the writer doesn't lose its
        // reader midway.
        const int reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
        QVERIFY(reader >= 0);
        QTRY_COMPARE(status->fullText(), QStringLiteral("Capturing to cap.fifo: 1 bytes"));
        w->captureController->onStopCapture();
        ::close(reader);
    }

    void fileThatCannotBeCreatedIsShown()
    {
        // The folder "gone" is never made, so creating a file in it fails with "No such file or
        // directory".
        const QString path = file(QStringLiteral("gone/capture.log"));
        QVERIFY(!w->captureController->startCapture(path, CaptureForm::Text));
        // No waiting here, unlike the full disk: the failure is known when startCapture() returns,
        // and the balloon must already be up.
        QCOMPARE(balloonTitle(), QStringLiteral("Capture failed"));
        QCOMPARE(balloonMessage(),
                 QStringLiteral("Could not open %1: No such file or directory").arg(path));
        QVERIFY(w->captureController->actionCapture->isVisible());
    }

    // The menu's dialog, the question about a file that exists (append, replace or
    // cancel), the status bar's field, and the folder and form remembered in the settings
    // file.
    void menuAsksAppendsShowsAndRemembers()
    {
        const QString path = file(QStringLiteral("old.bin"));
        testsupport::writeFile(path, "old");
        QString suggested;
        CaptureForm offered = CaptureForm::Raw;
        int existingAsked = 0;
        // The stub below captures this by reference, so changing it between the steps changes the
        // answer to the next question.
        CaptureController::Existing answer = CaptureController::Existing::Cancel;
        // Both hooks are kept to be put back at the end, because the stubs refer to locals of this
        // function and must not be called after it.
        const auto askFile = CaptureController::askCaptureFile;
        const auto askExisting = CaptureController::askExisting;
        // Records what the controller proposes, then picks the existing file in raw form whatever
        // was proposed.
        CaptureController::askCaptureFile = [&](QWidget *, const QString &s, CaptureForm form) {
            suggested = s;
            offered = form;
            return std::optional<CaptureController::CaptureChoice>({path, CaptureForm::Raw});
        };
        CaptureController::askExisting = [&](QWidget *, const QString &) {
            ++existingAsked;
            return answer;
        };
        QVERIFY(w->captureController->actionCapture->isVisible());
        QVERIFY(!w->captureController->actionStop_Capture->isVisible());

        w->captureController->actionCapture->trigger();
        // With nothing remembered yet, the text form and a .log name are offered. The answer is
        // Cancel, so the question is asked once and no capture begins.
        QCOMPARE(offered, CaptureForm::Text);
        QVERIFY2(suggested.endsWith(QLatin1String(".log")), qPrintable(suggested));
        QCOMPARE(existingAsked, 1);
        QVERIFY(!!w->captureController->lblCapture->isHidden());

        answer = CaptureController::Existing::Append;
        w->captureController->actionCapture->trigger();
        QCOMPARE(existingAsked, 2);
        QVERIFY(w->captureController->actionStop_Capture->isVisible());
        QVERIFY(!w->captureController->actionCapture->isVisible());
        QVERIFY(!w->captureController->lblCapture->isHidden());
        QCOMPARE(w->captureController->lblCapture->toolTip(), QDir::toNativeSeparators(path));
        QVERIFY(pty->writeAll("12345"));
        // Counts this capture's bytes and not the file's size: the 3 bytes of "old" are already
        // there, yet the label says 5.
        QTRY_COMPARE(w->captureController->lblCapture->fullText(),
                     QStringLiteral("Capturing to old.bin: 5 bytes"));
        // A "Sending: …" message does not take its place.
        w->showWriteProgress(1, 2);
        QVERIFY(!w->captureController->lblCapture->isHidden());

        w->captureController->actionStop_Capture->trigger();
        QVERIFY(!!w->captureController->lblCapture->isHidden());
        QTRY_COMPARE(readFile(path), QByteArray("old12345"));

        // Replaced, the file holds the new capture alone.
        answer = CaptureController::Existing::Replace;
        w->captureController->actionCapture->trigger();
        QCOMPARE(existingAsked, 3);
        QVERIFY(pty->writeAll("678"));
        QTRY_COMPARE(w->captureController->lblCapture->fullText(), QStringLiteral("Capturing to old.bin: 3 bytes"));
        w->captureController->actionStop_Capture->trigger();
        QTRY_COMPARE(readFile(path), QByteArray("678"));

        // The widget's own close(), which must come before the fixture's close() on the next line,
        // as the settings are checked after it.
        w->close();   // saves the settings
        close();
        QVERIFY(readFile(testsupport::temporaryHome() + "/.nerolith/Nerolith.xml").contains(
            QStringLiteral("<Capture>\n    <Last>\n      <Folder>%1</Folder>\n      <Form>raw</Form>")
                .arg(folder->path())
                .toUtf8()));
        // A second window reads the settings just written, so it must now offer raw, the same
        // folder and a .bin name, although the stub's variables still hold values from before.
        MainWindow again;
        again.captureController->actionCapture->trigger();
        QCOMPARE(offered, CaptureForm::Raw);
        QCOMPARE(QFileInfo(suggested).absolutePath(), folder->path());
        QVERIFY2(suggested.endsWith(QLatin1String(".bin")), qPrintable(suggested));
        // The stub chose the file again and the answer is still Replace, so this window has a
        // capture to end.
        again.captureController->onStopCapture();
        CaptureController::askCaptureFile = askFile;
        CaptureController::askExisting = askExisting;
    }

    // A capture with a long name keeps the window's width, and lets it be as narrow as
    // before; at its narrowest, with the find bar open as well, nothing lies outside it
    // and nothing is cut short by it.
    void longNameNeverWidensTheWindow()
    {
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        // Sizes are settled only after the window is exposed and pending layout events have run;
        // measured earlier, they could change for reasons other than the label.
        QCoreApplication::processEvents();
        const int before = w->width(), narrowestBefore = w->minimumSizeHint().width();
        const QString name = QString(123, QLatin1Char('c')) + QStringLiteral(".log");
        QCOMPARE(name.size(), 127);
        QVERIFY(w->captureController->startCapture(file(name), CaptureForm::Text));
        receive("12345", QStringLiteral("31 32 33 34 35 "));
        // Five bytes make 16 in the file: three characters each, "31 " and so on, are 15, and the
        // line break in front is one more.
        QTRY_VERIFY(w->captureController->lblCapture->fullText().endsWith(QStringLiteral(": 16 bytes")));
        QTest::qWait(50);
        qInfo("window %d px wide before the capture, %d after; narrowest %d before, %d after",
              before, w->width(), narrowestBefore, w->minimumSizeHint().width());
        QCOMPARE(w->width(), before);
        QCOMPARE(w->minimumSizeHint().width(), narrowestBefore);
        QVERIFY(w->captureController->lblCapture->toolTip().endsWith(name));

        // A width of 1 is below the minimum, so the window stops at the narrowest its layout
        // allows, and that width is read back.
        w->resize(1, w->height());
        QTest::qWait(50);
        const int narrowest = w->width();
        w->findController->actionFind->trigger();
        QTest::keyClicks(w->findController->findBar->edtFind, QStringLiteral("31 32"));
        // Makes sure the narrow case is the one tested: at this width the find bar has to have
        // left its single row.
        QVERIFY(!w->findController->findBar->isOneRow());
        QTest::qWait(50);
        qInfo("narrowest window %d px wide, %d with the find bar open", narrowest, w->width());
        QCOMPARE(w->width(), narrowest);
        for (QWidget *child : w->findChildren<QWidget *>()) {
            // Children that are hidden, or are windows of their own such as menus, have no place
            // inside this window's rectangle.
            if (!child->isVisibleTo(w.get()) || child->isWindow())
                continue;
            // What of it its parent shows, in the window.
            const QRect shown = child->geometry() & child->parentWidget()->rect();
            // A child lying wholly outside its parent's rectangle, as scrolled content may, shows
            // nothing and has nothing to check.
            if (shown.isEmpty())
                continue;
            // geometry() is in the parent's coordinates, so the visible part has to be mapped to
            // the window's. For example, a child at x 90, 30 wide, in a parent 100 wide counts
            // with 10 pixels from x 90.
            const QRect inWindow(child->parentWidget()->mapTo(w.get(), shown.topLeft()), shown.size());
            QVERIFY2(w->rect().contains(inWindow),
                     qPrintable(QStringLiteral("%1 (%2) at %3,%4 %5x%6 in a window %7 wide")
                                    .arg(child->objectName(), child->metaObject()->className())
                                    .arg(inWindow.x()).arg(inWindow.y()).arg(inWindow.width())
                                    .arg(inWindow.height()).arg(w->width())));
        }
    }

    // The real dialogs: the form as two choices under the name, the name's suffix going
    // with the form, and Replace beside Append for a file that exists.
    void dialogOffersTheFormAndReplace()
    {
        const QString path = file(QStringLiteral("night.bin"));
        testsupport::writeFile(path, "yesterday");
        QStringList seen;
        QTimer answer;
        // Triggering the action blocks while the dialogs are open, so they are answered from this
        // timer, which runs in their event loops. Each tick looks at whichever dialog is on top.
        QObject::connect(&answer, &QTimer::timeout, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
                auto *text = dialog->findChild<QRadioButton *>(QStringLiteral("rdoCaptureText"));
                auto *raw = dialog->findChild<QRadioButton *>(QStringLiteral("rdoCaptureRaw"));
                auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
                // Leaves an unfinished dialog for the next tick, so that nothing is recorded until
                // its controls can be used.
                if (!text || !raw || !name || !raw->isVisible())
                    return;
                seen << dialog->windowTitle() << text->text() << raw->text()
                     << QString::number(text->isChecked()) << name->text().right(4);
                raw->click();
                // Read after the click, so these show that the suffix and the name filter followed
                // the change of form.
                seen << name->text().right(4) << dialog->selectedNameFilter();
                name->setText(path);   // typed whole
                // accept() is protected in QFileDialog, so it is called by name through the
                // meta-object.
                QMetaObject::invokeMethod(dialog, "accept");
            } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                QStringList buttons;
                for (QAbstractButton *button : box->buttons())
                    buttons << button->text();
                // The order of buttons in a message box depends on the platform's style; sorted,
                // the list compares the same everywhere.
                buttons.sort();
                seen << box->windowTitle() << buttons.join(QLatin1Char(','));
                for (QAbstractButton *button : box->buttons())
                    if (button->text() == QLatin1String("Replace"))
                        button->click();
            }
        });
        answer.start(50);
        w->captureController->actionCapture->trigger();
        answer.stop();
        // Nine entries, seven from the file dialog and two from the question. An extra round with
        // either dialog would add more, so this also shows that each was answered once.
        QCOMPARE(seen, (QStringList{"Capture to file", "&Text as shown", "&Raw received bytes", "1", ".log",
                                    ".bin", "Raw received bytes (*.bin)", "Capture to file", "Append,Cancel,Replace"}));
        QCOMPARE(w->_session->capture()->form(), CaptureForm::Raw);
        QCOMPARE(w->_session->capture()->path(), path);
        QVERIFY(pty->writeAll("\x01\x02"));
        QTRY_COMPARE(readFile(path), QByteArray("\x01\x02"));
        w->captureController->onStopCapture();
    }

    void everyPortOpenedFromTheMenu()
    {
        const auto askFolder = CaptureController::askCaptureFolder;
        // Answers with the test's folder, so no dialog opens. The hook is put back right after the
        // trigger.
        CaptureController::askCaptureFolder = [&](QWidget *, const QString &) {
            return folder->path();
        };
        w->captureController->actionCapture_Every_Port->trigger();
        CaptureController::askCaptureFolder = askFolder;
        QVERIFY(w->captureController->actionCapture_Every_Port->isChecked());
        // The port open now has its file at once.
        QVERIFY(w->captureController->actionStop_Capture->isVisible());
        const QString first = w->_session->capture()->path();
        QCOMPARE(QFileInfo(first).absolutePath(), folder->path());
        // The name carries the last part of the port's path: a terminal at /dev/pts/3 gives
        // "nerolith-3-" and then the rest.
        QVERIFY(QFileInfo(first).fileName().startsWith(
            QStringLiteral("nerolith-%1-").arg(QFileInfo(pty->slavePath).fileName())));
        receive("A", QStringLiteral("41 "));
        QTest::mouseClick(w->asbtnOpen, Qt::LeftButton);
        // Closing the port ends this capture, unlike one started for a single file, which goes on
        // across a reopen.
        QTRY_VERIFY(w->captureController->actionCapture->isVisible());
        QCOMPARE(readFile(first), QByteArray("\n41 "));
        QVERIFY(testsupport::openPortOn(*w, *pty));
        const QString second = w->_session->capture()->path();
        // A reopened port gets a new file, even at once after the close, so the first one is never
        // written over.
        QVERIFY(!second.isEmpty() && second != first);
        receive("B", QStringLiteral("42 "));
        QTRY_COMPARE(readFile(second), QByteArray("\n42 "));

        // Kept in the settings file and taken up again.
        w->close();
        close();
        MainWindow again;
        QVERIFY(again.captureController->actionCapture_Every_Port->isChecked());
        QCOMPARE(again._session->capture()->everyPortFolder(), folder->path());
    }

    // The real program, killed in the middle of a stream: the file holds a prefix of what
    // the device sent, as the pane showed it, with everything sent more than 0.5 s before.
    void killedProgramLosesNothingShown()
    {
        close();
        testsupport::Pty device;
        const QString capture = file(QStringLiteral("killed.log"));
        QTemporaryDir home;
        QProcess proc;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A home of its own keeps the program's settings apart from those of the other tests, and
        // the offscreen platform lets it run without a display.
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        proc.setProcessEnvironment(env);
        proc.setProcessChannelMode(QProcess::ForwardedChannels);
        proc.start(QStringLiteral(NEROLITH_BINARY),
                   {"--port", device.slavePath, "--open", "--capture", capture});
        QVERIFY(proc.waitForStarted());

        // Zeros until the port is open (what came before is flushed by the open) and
        // reaches the file; then the stream, which begins with another byte.
        QElapsedTimer clock;
        clock.start();
        while (readFile(capture).isEmpty() && clock.elapsed() < 20000) {
            QVERIFY(device.writeAll(QByteArray(10, '\0')));
            QTest::qWait(100);
        }
        QVERIFY(!readFile(capture).isEmpty());
        QByteArray data = randomBytes(400000, 5);
        // Marks where the stream begins: the zeros sent before it are stripped below, and a first
        // byte other than zero stops the stripping at the right place.
        data[0] = '\xff';
        int sent = 0;

        // Then a stream of about 100 kB/s for 1.5 s; `sentAt` tells how much had been sent
        // by when.
        std::vector<std::pair<qint64, int>> sentAt;
        clock.restart();
        while (clock.elapsed() < 1500 && sent < data.size()) {
            // At most 1000 bytes every 10 ms or so, cut down for the last piece so that it doesn't
            // run past the data.
            const int n = std::min(1000, int(data.size()) - sent);
            QVERIFY(device.writeAll(data.mid(sent, n)));
            sent += n;
            sentAt.emplace_back(clock.elapsed(), sent);
            QTest::qWait(10);
        }
        // Taken just before the kill. SIGKILL can't be caught, so the program gets no chance to
        // write out what it still holds.
        const qint64 killedAt = clock.elapsed();
        ::kill(pid_t(proc.processId()), SIGKILL);
        // Once the process is gone its file can't change any more, and one reading is enough.
        QVERIFY(proc.waitForFinished());
        int due = 0;
        // The entries are in order of time, so the last one that passes has the largest count.
        // Killed at 1500 ms, the program must have saved what was sent before 1000 ms.
        for (const auto &[at, count] : sentAt)
            if (at < killedAt - 500)
                due = count;

        const QByteArray text = readFile(capture);
        QVERIFY(text.startsWith('\n'));
        // Every line but the last is whole pairs; the last may have been cut by the kill.
        const QList<QByteArray> lines = text.mid(1).split('\n');
        const QRegularExpression pairs(QStringLiteral("^([0-9A-F]{2} )+$"));
        // Stops one short of the end, leaving out the last line, which may break off within a
        // pair.
        for (int i = 0; i + 1 < lines.size(); ++i)
            QVERIFY2(pairs.match(QString::fromLatin1(lines[i])).hasMatch(), lines[i].constData());
        QByteArray digits = QByteArray(text).replace('\n', "").replace(' ', "");
        // Drops half a pair left by the kill: "41 4" becomes "414" without the space, and then
        // "41".
        digits.chop(digits.size() % 2);
        QByteArray shown = QByteArray::fromHex(digits);
        while (shown.startsWith('\0'))
            shown.remove(0, 1);
        // The lower limit is what was due by then and the upper one what was sent; between them
        // the exact length depends on timing, but the bytes must match the stream from its start.
        QVERIFY2(shown.size() >= due, qPrintable(QStringLiteral("%1 of %2").arg(shown.size()).arg(due)));
        QVERIFY(shown.size() <= sent);
        QVERIFY(shown == data.left(shown.size()));
        // Keeps a slow run from passing with hardly anything due: at about 100 kB/s, the first
        // second should give roughly twice this.
        QVERIFY(due > 50000);
    }
};

NEROLITH_TEST_MAIN(TestCapture)
#include "tst_capture.moc"
