// The settings file and the layout file, as the window writes and reads them.

#include <csignal>
#include <cstring>
#include <optional>

#include <sys/resource.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

#include "formats/configpath.h"
#include "formats/layoutfile.h"
#include "formats/localetext.h"
#include "formats/viewmode.h"
#include "formats/settingsdoc.h"
#include "mainwindow/mainwindow.h"
#include "widgets/typedtext.h"
#include "serial/readerthread.h"
#include "testsupport.h"
#include "widgets/animationswitchbutton.h"
#include "widgets/balloontip.h"
#include "widgets/combo.h"

namespace {

using testsupport::withInt;

QString settingsPath() { return configpath::get_config_path("Nerolith.xml"); }
QString layoutPath() { return configpath::get_config_path("UILayout.dat"); }

QByteArray settingsDocument(const QByteArray &portConfig, const QByteArray &view,
                            const QByteArray &root = "Nerolith")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root + ">\n  <GUISettings>\n"
           "    <PortConfig>\n" + portConfig + "    </PortConfig>\n    <View>\n" + view +
           "    </View>\n  </GUISettings>\n</" + root + ">\n";
}

// The built-in layout file's two blobs.
LayoutBlobs builtInLayout()
{
    return readLayoutPair(testsupport::readFile(":/default_layout.dat"));
}

// A layout file with the built-in geometry and `state`.
QByteArray layoutFile(const QByteArray &state)
{
    return writeLayoutFile({builtInLayout().geometry, state});
}

// While it lives, no file of the process may grow past `bytes`: a write beyond that takes
// what fits and the next one fails with EFBIG, as writes do on a disk that fills up.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        _signal = signal(SIGXFSZ, SIG_IGN);   // else the signal ends the process
        getrlimit(RLIMIT_FSIZE, &_saved);
        const rlimit limit{bytes, _saved.rlim_max};
        _set = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &_saved);   // only the soft limit changed: it may go back up
        signal(SIGXFSZ, _signal);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    bool isSet() const { return _set; }

private:
    rlimit _saved{};
    sighandler_t _signal = SIG_DFL;
    bool _set = false;
};

} // namespace

using testsupport::readFile;
using testsupport::writeFile;

class TestPersistence : public QObject {
    Q_OBJECT

    QStringList _warnings;   // title and text of each warning box, one entry a box

private slots:
    void init()
    {
        testsupport::freshStart();
        _warnings.clear();
        MainWindow::warningBox = [this](QWidget *, const QString &title, const QString &text) {
            _warnings << title + '\n' + text;
        };
    }

    // What was typed into the send box may be a password typed at a login prompt: the
    // history and the settings folder are the owner's alone whatever the umask, also over
    // a history saved before as every user's; the other files follow the umask.
    void historyAndFolderAreTheOwnersAlone()
    {
        const auto mode = [](const QString &path) {
            struct stat st {};
            return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777)
                                                                          : -1;
        };
        const QString root = configpath::setting_root();
        const mode_t saved = ::umask(022);
        for (int run = 0; run < 2; ++run) {
            MainWindow w;
            w.txtEdtInput->history().add({QStringLiteral("secret %1").arg(run), SendBoxForm::Asc});
            w.close();
            if (run == 0)
                QVERIFY(::chmod(QFile::encodeName(root + "/SendHistory.txt").constData(), 0644) == 0);
        }
        ::umask(saved);
        QCOMPARE(mode(root), 0700);
        QCOMPARE(mode(root + "/SendHistory.txt"), 0600);
        QVERIFY(readFile(root + "/SendHistory.txt").contains("secret 1"));
        QCOMPARE(mode(root + "/Nerolith.xml"), 0644);
    }

    void windowWritesItsValues()
    {
        {
            MainWindow w;
            w.cmbPort->setCurrentText("COM3");
            w.cmbBaudRate->setCurrentText("115200");
            w.txtEdtInput->setPlainText("AA 55 01");
            w.saveSettings();
        }
        SettingsValues expected = defaultSettingsValues();
        expected.port = "COM3";
        expected.baudrate = "115200";
        expected.sendText = "AA 55 01";
        QCOMPARE(readFile(settingsPath()), buildSettingsXml("Nerolith", expected).toUtf8());
    }

    void everyValueRoundTrips()
    {
        // No-break spaces and a line separator used to come back as blanks and a line feed,
        // and a leading U+FEFF was dropped.
        const QString send = QString::fromUtf8("\uFEFF<b>1</b> & more\nsecond line: Grüße, 日本"
                                               "\u00a0x\u2028y");
        {
            MainWindow w;
            w.cmbBaudRate->setCurrentText("250000");
            w.cmbDataBits->setCurrentText("7");
            w.cmbParity->setCurrentText("Space");
            w.cmbStopBits->setCurrentText("1.5");
            w.chkRTSCTS->setChecked(true);
            w.chkXonXoff->setChecked(true);
            w.actionAscii->trigger();
            w.txtEdtInput->setPlainText(send);
            w.close();
        }
        MainWindow w;
        QCOMPARE(w.cmbBaudRate->currentText(), QStringLiteral("250000"));
        QCOMPARE(w.cmbDataBits->currentText(), QStringLiteral("7"));
        QCOMPARE(w.cmbParity->currentText(), QStringLiteral("Space"));
        QCOMPARE(w.cmbStopBits->currentText(), QStringLiteral("1.5"));
        QVERIFY(w.chkRTSCTS->isChecked());
        QVERIFY(w.chkXonXoff->isChecked());
        QVERIFY(w.actionAscii->isChecked());
        QCOMPARE(w._viewMode, std::optional<int>(VIEWMODE_ASCII));
        QCOMPARE(w.readerThread->viewMode(), int(VIEWMODE_ASCII));
        QCOMPARE(w.txtEdtInput->document()->toRawText(), QString(send).replace('\n', QChar::ParagraphSeparator));
        // The loaded values reached the port handle through the change handlers.
        QCOMPARE(w.serialport.baudrate(), 250000L);
        QCOMPARE(w.serialport.parity(), 'S');
    }

    // The adapter is unplugged at start: the port used to be emptied and saved back empty.
    // A send text of a few megabytes on one line: the box used to lay it out whole before
    // the window first showed (35 MB kept the window away for over a quarter of an hour).
    void longOneLineSendTextIsKeptAndSentWhole()
    {
        QByteArray value, wire;
        for (int i = 0; value.size() < 3 * 1000 * 1000; ++i) {
            wire += char(i * 37);
            value += QByteArray(1, char(i * 37)).toHex().toUpper() + ' ';
        }
        const QString text = QString::fromLatin1(value);
        SettingsValues saved = defaultSettingsValues();
        saved.sendText = text;
        writeFile(settingsPath(), buildSettingsXml("Nerolith", saved).toUtf8());
        {
            MainWindow w;
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            QCOMPARE(sendBoxText(*w.txtEdtInput), text);
            QVERIFY(w.txtEdtInput->isReadOnly());
            QVERIFY(w.txtEdtInput->document()->characterCount() < 2000);
            // Typing does not touch a held text.
            QTest::keyClicks(w.txtEdtInput, "12");
            QCOMPARE(sendBoxText(*w.txtEdtInput), text);

            testsupport::Pty pty;
            w.cmbPort->setCurrentText(pty.slavePath);
            QTest::mouseClick(w.asbtnOpen, Qt::LeftButton);
            QVERIFY(w.serialport.isOpen());
            QTest::mouseClick(w.btnSend, Qt::LeftButton);
            QCOMPARE(pty.readExactly(wire.size(), 20000), wire);
            w.close();
        }
        QVERIFY(readFile(settingsPath()).contains("<Value>" + value + "</Value>"));
        QCOMPARE(parseSettingsXml(readLocaleTextFile(settingsPath())).sendText, text);

        // Delete clears the held text and gives the box back for typing.
        MainWindow w;
        QCOMPARE(sendBoxText(*w.txtEdtInput), text);
        QTest::keyClick(w.txtEdtInput, Qt::Key_Delete);
        QCOMPARE(sendBoxText(*w.txtEdtInput), QString());
        QTest::keyClicks(w.txtEdtInput, "AB");
        QCOMPARE(sendBoxText(*w.txtEdtInput), QStringLiteral("AB"));
        w.close();
        QCOMPARE(parseSettingsXml(readLocaleTextFile(settingsPath())).sendText, QStringLiteral("AB"));
    }

    // Up to the bounds a text goes into the box as it is, editable; any new content set in
    // the box replaces a held text.
    void sendBoxBounds()
    {
        QTextEdit box;
        const QString longest(kSendBoxMaxLine, QLatin1Char('A'));
        setSendBoxText(&box, longest + "\n" + longest);
        QVERIFY(!box.isReadOnly());
        QCOMPARE(typedText(*box.document()), longest + "\n" + longest);

        const QString tooLong = longest + "B";
        setSendBoxText(&box, tooLong);
        QVERIFY(box.isReadOnly());
        QCOMPARE(sendBoxText(box), tooLong);
        box.setPlainText("31");
        QVERIFY(!box.isReadOnly());
        QCOMPARE(sendBoxText(box), QStringLiteral("31"));

        QString manyLines = QStringLiteral("AA\n").repeated(kSendBoxMaxText / 3 + 1);
        setSendBoxText(&box, manyLines);
        QCOMPARE(sendBoxText(box), manyLines);
        QVERIFY(box.isReadOnly());
        setSendBoxText(&box, "AA");
        QVERIFY(!box.isReadOnly());
        QCOMPARE(sendBoxText(box), QStringLiteral("AA"));
    }

    void unlistedSavedPortIsKeptAndSavedBack()
    {
        const QString port = QStringLiteral("/dev/nerolith-unplugged0");
        writeFile(settingsPath(), settingsDocument("      <port>" + port.toUtf8() + "</port>\n", ""));
        {
            MainWindow w;
            QCOMPARE(w.cmbPort->currentText(), port);
            QCOMPARE(w.cmbPort->findText(port, Qt::MatchStartsWith), -1);
            w.close();
        }
        QVERIFY2(readFile(settingsPath()).contains("<port>" + port.toUtf8() + "</port>"),
                 readFile(settingsPath()).constData());
        MainWindow w;
        QCOMPARE(w.cmbPort->currentText(), port);
    }

    void applicationRules_data()
    {
        QTest::addColumn<QByteArray>("portConfig");
        QTest::addColumn<QByteArray>("view");
        QTest::addColumn<QString>("baud");
        QTest::addColumn<QString>("dataBits");
        QTest::addColumn<QString>("parity");
        QTest::addColumn<QString>("stopBits");
        QTest::addColumn<bool>("rtscts");
        QTest::addColumn<int>("mode");
        QTest::newRow("no baudrate element") << QByteArray() << QByteArray()
            << "38400" << "8" << "None" << "1" << false << int(VIEWMODE_HEX_UPPERCASE);
        QTest::newRow("empty baudrate element") << QByteArray("      <baudrate></baudrate>\n") << QByteArray()
            << "9600" << "8" << "None" << "1" << false << int(VIEWMODE_HEX_UPPERCASE);
        QTest::newRow("unknown items change nothing")
            << QByteArray("<baudrate>9600</baudrate><databits>9</databits><parity>none</parity>"
                          "<stopbits> 1.5</stopbits><rtscts>ON</rtscts>")
            << QByteArray() << "9600" << "8" << "None" << "1" << false << int(VIEWMODE_HEX_UPPERCASE);
        QTest::newRow("yes is not on") << QByteArray("<rtscts>yes</rtscts>") << QByteArray()
            << "38400" << "8" << "None" << "1" << false << int(VIEWMODE_HEX_UPPERCASE);
        QTest::newRow("on") << QByteArray("<rtscts>on</rtscts><parity>Odd</parity>") << QByteArray()
            << "38400" << "8" << "Odd" << "1" << true << int(VIEWMODE_HEX_UPPERCASE);
        QTest::newRow("lowercase view") << QByteArray()
            << QByteArray("<ReceiveView>hex(lowercase)</ReceiveView>")
            << "38400" << "8" << "None" << "1" << false << int(VIEWMODE_HEX_LOWERCASE);
        QTest::newRow("Ascii wins over UPPERCASE") << QByteArray()
            << QByteArray("<ReceiveView>Ascii UPPERCASE</ReceiveView>")
            << "38400" << "8" << "None" << "1" << false << int(VIEWMODE_ASCII);
        QTest::newRow("unknown view") << QByteArray() << QByteArray("<ReceiveView>octal</ReceiveView>")
            << "38400" << "8" << "None" << "1" << false << int(VIEWMODE_HEX_UPPERCASE);
    }

    void applicationRules()
    {
        QFETCH(QByteArray, portConfig);
        QFETCH(QByteArray, view);
        QFETCH(QString, baud);
        QFETCH(QString, dataBits);
        QFETCH(QString, parity);
        QFETCH(QString, stopBits);
        QFETCH(bool, rtscts);
        QFETCH(int, mode);
        writeFile(settingsPath(), settingsDocument(portConfig, view, "AnotherRoot"));
        MainWindow w;
        QCOMPARE(w.cmbBaudRate->currentText(), baud);
        QCOMPARE(w.cmbDataBits->currentText(), dataBits);
        QCOMPARE(w.cmbParity->currentText(), parity);
        QCOMPARE(w.cmbStopBits->currentText(), stopBits);
        QCOMPARE(w.chkRTSCTS->isChecked(), rtscts);
        QCOMPARE(w.readerThread->viewMode(), mode);
        QCOMPARE(w._viewGroup->checkedAction()->text(),
                 QStringList({"Ascii", "hex(lowercase)", "HEX(UPPERCASE)"}).at(mode));
    }

    // A rate the handle refuses (typed by the user and saved at the last close) is
    // logged; the window opens all the same and shows what was saved.
    void refusedBaudRateStillOpens()
    {
        writeFile(settingsPath(), settingsDocument("      <baudrate>abc</baudrate>\n"
                                                   "      <parity>Even</parity>\n", QByteArray()));
        MainWindow w;
        QCOMPARE(w.cmbBaudRate->currentText(), QStringLiteral("abc"));
        QCOMPARE(w.cmbParity->currentText(), QStringLiteral("Even"));
        QCOMPARE(w.serialport.parity(), 'E');
    }

    void refusedDocumentsApplyNothing_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::newRow("billion laughs") << QByteArray(
            "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [<!ENTITY lol \"lol\">"
            "<!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">]>\n"
            "<Nerolith><GUISettings><PortConfig><baudrate>&lol2;</baudrate></PortConfig>"
            "</GUISettings></Nerolith>\n");
        QTest::newRow("external entity") << QByteArray(
            "<?xml version=\"1.0\"?>\n<!DOCTYPE x [<!ENTITY xxe SYSTEM \"file:///etc/passwd\">]>\n"
            "<Nerolith><GUISettings><PortConfig><baudrate>1200</baudrate><port>&xxe;</port>"
            "</PortConfig></GUISettings></Nerolith>\n");
        QTest::newRow("not well-formed") << QByteArray("<Nerolith><GUISettings>");
    }

    void refusedDocumentsApplyNothing()
    {
        QFETCH(QByteArray, document);
        writeFile(settingsPath(), document);
        testsupport::StdoutCapture out;
        MainWindow w;
        QVERIFY2(out.text().startsWith("(line "), qPrintable(out.text()));
        QCOMPARE(w.cmbBaudRate->currentText(), QStringLiteral("9600"));
        QCOMPARE(w.cmbPort->currentText(), QString());
        QCOMPARE(readFile(settingsPath()), document);   // left for the next close to replace
    }

    // A file that could not be read at start is kept under a name of its own before the
    // close writes the file anew, and the user is told once, after the start.
    void refusedFileIsKeptAndTold_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");   // part of the failure's message

        const QByteArray state = builtInLayout().state;
        QTest::newRow("quick-send file with a quote left open")
            << "QuickSend.csv" << QByteArray("1,H,\n2,A,\"hello\n3,H,\n") << "quoted field";
        QTest::newRow("quick-send file in Latin-1")
            << "QuickSend.csv" << QByteArray("1,A,Gr\xfc\xdf" "e\n") << "cannot be decoded";
        QTest::newRow("send history with a stray backslash")
            << "SendHistory.txt" << QByteArray("31 32\nhello\\x\n") << "starts no escape";
        QTest::newRow("send history in Latin-1")
            << "SendHistory.txt" << QByteArray("Gr\xfc\xdf" "e\n") << "not UTF-8";
        QTest::newRow("rules file that is a quick-send file")
            << "AutoResponse.csv" << QByteArray("1,H,31\n") << "This is no rules file";
        QTest::newRow("rules file with a delay of minus one")
            << "AutoResponse.csv"
            << QByteArray("Enabled,Match As,Match,Response As,Response,Delay ms,Times\n"
                          "on,A,login:,AS,root\\r,-1,once\n")
            << "Record 2 of the rules file: '-1' is no delay";
        QTest::newRow("truncated settings file")
            << "Nerolith.xml" << settingsDocument("<baudrate>1200</baudrate>", {}).left(90)
            << "not well-formed";
        QTest::newRow("settings file with an attribute list")
            << "Nerolith.xml"
            << QByteArray("<!DOCTYPE Nerolith [<!ATTLIST port a CDATA \"x\">]><Nerolith/>")
            << "document type declaration";
        // Qt's restoreState crashed on this one and spun for minutes on the next.
        QTest::newRow("layout with a changed dock-area index")
            << "UILayout.dat" << layoutFile(withInt(state, 13, 0x01000001)) << "dock area index";
        QTest::newRow("layout with a changed tool-bar count")
            << "UILayout.dat" << layoutFile(withInt(state, 184, 0x7fffffff)) << "tool bar count";
        QTest::newRow("truncated layout state")
            << "UILayout.dat" << layoutFile(state.left(100)) << "does not fit";
        QRandomGenerator random(7);
        QByteArray noise(223, Qt::Uninitialized);
        for (char &byte : noise)
            byte = char(random.bounded(256));
        QTest::newRow("random layout state") << "UILayout.dat" << layoutFile(noise) << "damaged";
        QTest::newRow("random layout file") << "UILayout.dat" << noise << "two byte arrays";
    }

    void refusedFileIsKeptAndTold()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        const QString path = configpath::get_config_path(name);
        QSize firstStartSize;
        QByteArray firstStartState;
        {
            MainWindow first;
            firstStartSize = first.size();
            firstStartState = first.saveState(0);
        }
        writeFile(path, content);
        {
            testsupport::StdoutCapture out;
            MainWindow w;
            const QString line = out.text();
            QVERIFY2(line.contains(reason) && line.contains(path + ".unreadable before"),
                     qPrintable(line));
            // Nothing of a refused layout file was applied: the window is as at a first start.
            QCOMPARE(w.size(), firstStartSize);
            QCOMPARE(w.saveState(0), firstStartState);
            w.show();
            QTRY_VERIFY(BalloonTip::isBalloonVisible());
            QVERIFY2(testsupport::balloonMessage().contains(name + " could not be read: ") &&
                         testsupport::balloonMessage().contains(reason) &&
                         testsupport::balloonMessage().contains(name + ".unreadable"),
                     qPrintable(testsupport::balloonMessage()));
            QCOMPARE(readFile(path), content);   // untouched until the close
            BalloonTip::hideBalloon();
            w.close();
            QVERIFY2(out.text().contains("kept as " + path + ".unreadable\n"), qPrintable(out.text()));
        }
        QCOMPARE(readFile(path + ".unreadable"), content);
        QVERIFY(readFile(path) != content);
        // The new file is sound: the next start reads it and tells nothing.
        testsupport::StdoutCapture out;
        MainWindow w;
        QCOMPARE(out.text(), QString());
        QTest::qWait(10);
        QVERIFY(!BalloonTip::isBalloonVisible());
    }

    void keptFilesAreNeverOverwritten()
    {
        const QString path = configpath::get_config_path("QuickSend.csv");
        writeFile(path + ".unreadable", "first");
        writeFile(path + ".unreadable.1", "second");
        writeFile(path, "\"never closed\n");
        {
            MainWindow w;
            w.close();
        }
        QCOMPARE(readFile(path + ".unreadable"), QByteArray("first"));
        QCOMPARE(readFile(path + ".unreadable.1"), QByteArray("second"));
        QCOMPARE(readFile(path + ".unreadable.2"), QByteArray("\"never closed\n"));
        QVERIFY(readFile(path).startsWith("1,H,\n"));
    }

    // Broken while the window runs and loaded again, under another name of the same file.
    void quickSendFileRefusedLaterIsKept()
    {
        const QString path = configpath::get_config_path("QuickSend.csv");
        MainWindow w;
        writeFile(path, "\"open\n");
        w.loadQuickSend(configpath::setting_root() + "/../.nerolith/QuickSend.csv");
        w.close();
        QCOMPARE(readFile(path + ".unreadable"), QByteArray("\"open\n"));
        QVERIFY(readFile(path).startsWith("1,H,\n"));
    }

    // Two files refused at one start: one balloon names both.
    void oneNoticeNamesEveryRefusedFile()
    {
        writeFile(settingsPath(), "<Nerolith>");
        writeFile(configpath::get_config_path("QuickSend.csv"), "\"");
        MainWindow w;
        w.show();
        QTRY_VERIFY(BalloonTip::isBalloonVisible());
        QCOMPARE(testsupport::balloonTitle(), QStringLiteral("Settings files were not loaded"));
        QVERIFY(testsupport::balloonMessage().contains("QuickSend.csv could not be read"));
        QVERIFY(testsupport::balloonMessage().contains("Nerolith.xml could not be read"));
    }

    // The form's own arrangement (903 x 612, Send above Quick Send) used to stay, and the
    // close saved it.
    void damagedLayoutGivesFirstStartLayout()
    {
        MainWindow first;   // no layout file: the built-in layout
        const QByteArray firstState = first.saveState(0);
        first.show();
        QVERIFY(QTest::qWaitForWindowExposed(&first));
        writeFile(layoutPath(), "not a layout");
        QString printed;
        {
            std::optional<MainWindow> w;
            {
                testsupport::StdoutCapture out;
                w.emplace();
                printed = out.text();
            }
            QVERIFY2(printed.startsWith("Exception on restoreLayout, "), qPrintable(printed));
            QCOMPARE(w->size(), first.size());
            QCOMPARE(w->saveState(0), firstState);
            w->show();
            QVERIFY(QTest::qWaitForWindowExposed(&*w));
            QCOMPARE(w->dockWidget_QuickSend->geometry(), first.dockWidget_QuickSend->geometry());
            QCOMPARE(w->dockWidget_SendHex->geometry(), first.dockWidget_SendHex->geometry());
            QVERIFY(w->dockWidget_QuickSend->geometry().bottom() < w->dockWidget_SendHex->geometry().top());
            w->close();
        }
        QCOMPARE(readFile(layoutPath() + ".unreadable"), QByteArray("not a layout"));
        std::optional<MainWindow> again;   // the close wrote a sound file, of the same layout
        {
            testsupport::StdoutCapture out;
            again.emplace();
            printed = out.text();
        }
        QCOMPARE(printed, QString());
        QCOMPARE(again->size(), first.size());
    }

    // With the three files made unwritable (a folder in the way of each), the closing
    // sequence's diagnostic lines show its order: layout, quick-send table, settings.
    void closingClosesPortThenSavesInOrder()
    {
        const QStringList names{"UILayout.dat", "QuickSend.csv", "Nerolith.xml"};
        for (const QString &name : names)
            QVERIFY(QDir().mkpath(configpath::get_config_path(name)));
        MainWindow w;
        testsupport::Pty pty;
        QVERIFY(testsupport::openPortOn(w, pty));
        testsupport::StdoutCapture out;
        w.close();
        QVERIFY(!w.serialport.isOpen());
        const QStringList lines = out.text().split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QVERIFY2(lines[i].startsWith("(line ") && lines[i].contains(names[i]), qPrintable(lines[i]));
        }
        // One box names all three, and claims no old file: a folder stood in each one's place.
        QCOMPARE(_warnings.size(), 1);
        for (const QString &name : names)
            QVERIFY2(_warnings[0].contains(name + " could not be saved: "), qPrintable(_warnings[0]));
        QVERIFY2(!_warnings[0].contains("saved before"), qPrintable(_warnings[0]));
    }

    // A disk that fills up at the close: each save fails part way. The files saved before
    // stay byte for byte, nothing is left beside them, and the user is told before the
    // window goes. A cut quick-send file used to replace the old one without a word.
    void fullDiskAtCloseKeepsOldFilesAndTellsTheUser()
    {
        const QStringList names{"UILayout.dat", "QuickSend.csv", "Nerolith.xml"};
        {
            MainWindow w;
            w.close();
        }
        QByteArray csv;
        for (int row = 1; row <= 50; ++row)
            csv += QByteArray::number(row) + ",A," + QByteArray(210, char('a' + row % 26)) + '\n';
        writeFile(configpath::get_config_path("QuickSend.csv"), csv);
        QMap<QString, QByteArray> before;
        for (const QString &name : names)
            before[name] = readFile(configpath::get_config_path(name));
        QVERIFY(_warnings.isEmpty());
        const QStringList folderBefore =
            QDir(configpath::setting_root()).entryList(QDir::Files | QDir::Hidden | QDir::System);

        MainWindow w;
        QCOMPARE(w.quickSendText(49, 0), QStringLiteral("50"));
        w.txtEdtInput->setPlainText("changed");
        {
            FileSizeLimit limit(200);
            if (!limit.isSet())
                QSKIP("the file size limit cannot be set here");
            w.close();
        }

        for (const QString &name : names)
            QCOMPARE(readFile(configpath::get_config_path(name)), before[name]);
        QCOMPARE(QDir(configpath::setting_root()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 folderBefore);
        QCOMPARE(_warnings.size(), 1);
        const QString box = _warnings[0];
        QVERIFY2(box.startsWith("Settings not saved\n"), qPrintable(box));
        for (const QString &name : names) {
            const QString told = QStringLiteral("%1 could not be saved: %2: %3\nThe file saved before "
                                                "is still there, unchanged.")
                                     .arg(name, configpath::get_config_path(name),
                                          QString::fromLocal8Bit(strerror(EFBIG)));
            QVERIFY2(box.contains(told), qPrintable(box));
        }
    }

    void hiddenDockStaysHidden()
    {
        {
            MainWindow w;
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            w.actionSend_Hex_Panel->trigger();   // unchecks and hides
            QVERIFY(w.dockWidget_SendHex->isHidden());
            w.resize(700, 500);
            w.move(0, 0);
            w.close();
        }
        MainWindow w;
        QVERIFY(w.dockWidget_SendHex->isHidden());
        QVERIFY(!w.actionSend_Hex_Panel->isChecked());
        QVERIFY(w.actionQuick_Send_Panel->isChecked());
        QCOMPARE(w.size(), QSize(700, 500));
    }
};

NEROLITH_TEST_MAIN(TestPersistence)
#include "tst_persistence.moc"
