// The quick-send table: its rows, the send-option menu, sending, and its CSV file.

#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QToolButton>

#include "formats/configpath.h"
#include "mainwindow/mainwindow.h"
#include "testsupport.h"
#include "widgets/animationswitchbutton.h"
#include "widgets/balloontip.h"
#include "widgets/combo.h"

namespace {

// Column 0 holds a row's label button, which sends the row, and column 1 its send-option button.
// They are fetched through quickSendButton() and not cellWidget(), which returns null for a row
// scrolled out of view.
QToolButton *button(MainWindow &w, int row, int column)
{
    return w.quickSendButton(row, column);
}

// Gives a row as label, form and data, in the order of the CSV fields. A data cell without an item
// gives a null QString, which compares equal to "", so the checks need not tell a missing item
// from an empty one.
QStringList rowTexts(MainWindow &w, int row)
{
    const QTableWidgetItem *item = w.quickSendTable->item(row, 2);
    return {button(w, row, 0)->text(), button(w, row, 1)->text(), item ? item->text() : QString()};
}

QString csvPath() { return configpath::get_config_path("QuickSend.csv"); }

} // namespace

using testsupport::balloonTitle;
using testsupport::readFile;
using testsupport::writeFile;

// Each test works on real windows. Where saved rows matter, QuickSend.csv is written first,
// because the window reads it while it is being constructed; the rows are then compared through
// rowTexts() and the saved file byte by byte. Sending tests put a pseudo-terminal at the other end
// of the port and read there what went out. Payload files go into the temporary folder, which
// lives as long as the test object, so they need names of their own.
class TestQuickSend : public QObject {
    Q_OBJECT

    QTemporaryDir files;

private slots:
    // Qt Test calls this before each test function and before each data row of sendForms().
    void init()
    {
        testsupport::freshStart();
    }

    void defaultRowsAndByteExactFile()
    {
        {
            MainWindow w;
            QCOMPARE(w.quickSendTable->rowCount(), 50);
            QCOMPARE(rowTexts(w, 0), (QStringList{"1", "H", ""}));
            // Row indexes count from 0 and default labels from 1, so index 49 carries "50".
            QCOMPARE(rowTexts(w, 49), (QStringList{"50", "H", ""}));
            QCOMPARE(w.quickSendTable->rowHeight(7), 20);
            QCOMPARE(button(w, 0, 0)->cursor().shape(), Qt::PointingHandCursor);
            w.saveQuickSend();
        }
        // A row with empty data still writes its second comma, as in "1,H,".
        QByteArray expected;
        for (int i = 1; i <= 50; ++i)
            expected += QByteArray::number(i) + ",H,\n";
        QCOMPARE(readFile(csvPath()), expected);
    }

    void awkwardDataSurvivesSaveAndLoad()
    {
        // Comma, quotes and line feed each have a meaning in CSV, and the umlauts test the
        // encoding. Any of them written bare would split or change the record on loading.
        const QString data = QString::fromUtf8("a,b \"quoted\"\nsecond line Ünïcödé");
        {
            MainWindow w;
            w.initQuickSendButton(3, "label, with comma", "AS", data);
            w.saveQuickSend();
        }
        // The second window has only the file to go by: the first one is gone by the end of the
        // block above.
        MainWindow w;
        QCOMPARE(rowTexts(w, 3), (QStringList{"label, with comma", "AS", data}));
    }

    // A carriage return in a cell used to go out and be saved back as a line feed.
    void cellLineEndsGoOutAndComeBackAsWritten()
    {
        // One cell for each kind of line end: CR, CR LF and LF. The quotes keep them inside the
        // field, where they would otherwise end the record.
        const QByteArray rows = "1,A,\"a\rb\"\n2,A,\"c\r\nd\"\n3,A,\"e\nf\"\n";
        writeFile(csvPath(), rows);
        MainWindow w;
        testsupport::Pty pty;
        w.cmbPort->setCurrentText(pty.slavePath);
        QTest::mouseClick(w.asbtnOpen, Qt::LeftButton);
        QVERIFY(w.serialport.isOpen());
        const QByteArray wire[] = {"a\rb", "c\r\nd", "e\nf"};
        for (int row = 0; row < 3; ++row) {
            button(w, row, 0)->click();
            // Reading after each click ties the bytes to their row; one read at the end could not
            // show which row sent what.
            QCOMPARE(pty.readAvailable(150), wire[row]);
        }
        w.saveQuickSend();
        // The three records must come back with the same quotes and line ends, followed by the
        // untouched default row 4.
        QVERIFY(readFile(csvPath()).startsWith(rows + "4,H,\n"));
    }

    void mergeRules()
    {
        // Row 1: a full record; row 2: two fields (left alone); row 3: an empty line (left
        // alone); row 4: five fields (first three used); an empty label gives a blank button.
        writeFile(csvPath(), "A,HF,one\nB,A\n\nD,AS,four,x,y\n,BF,five\n");
        MainWindow w;
        QCOMPARE(rowTexts(w, 0), (QStringList{"A", "HF", "one"}));
        // A record that is left alone still uses up its row, and so does an empty line. The
        // records after it do not move up, which is why "D" is found at index 3.
        QCOMPARE(rowTexts(w, 1), (QStringList{"2", "H", ""}));
        QCOMPARE(rowTexts(w, 2), (QStringList{"3", "H", ""}));
        QCOMPARE(rowTexts(w, 3), (QStringList{"D", "AS", "four"}));
        // The empty label replaces the default "5"; it does not count as a missing field.
        QCOMPARE(rowTexts(w, 4), (QStringList{"", "BF", "five"}));
        QCOMPARE(rowTexts(w, 5), (QStringList{"6", "H", ""}));
        QCOMPARE(w.quickSendTable->rowCount(), 50);
    }

    void largeFileGrowsTable()
    {
        QByteArray csv;
        for (int i = 0; i < 60; ++i)
            csv += "L" + QByteArray::number(i) + ",A,d" + QByteArray::number(i) + "\n";
        writeFile(csvPath(), csv);
        {
            MainWindow w;
            // 60 records give 70 rows: the table keeps ten default rows below the loaded ones, and
            // their labels go on from the row number, "61" to "70".
            QCOMPARE(w.quickSendTable->rowCount(), 70);
            QCOMPARE(rowTexts(w, 59), (QStringList{"L59", "A", "d59"}));
            QCOMPARE(rowTexts(w, 60), (QStringList{"61", "H", ""}));
            QCOMPARE(rowTexts(w, 69), (QStringList{"70", "H", ""}));
            // A smaller file later never shrinks the table.
            const QString small = files.filePath("small.csv");
            writeFile(small, "x,H,01\n");
            // Loading merges into the table from the top: the single record replaces row 0 and the
            // other 69 rows keep what they had.
            w.loadQuickSend(small, true);
            QCOMPARE(w.quickSendTable->rowCount(), 70);
            QCOMPARE(rowTexts(w, 0), (QStringList{"x", "H", "01"}));
            w.saveQuickSend();
        }
        // No cell here contains a line end, so the count of line feeds is the count of rows.
        QCOMPARE(readFile(csvPath()).count('\n'), 70);

        // What the program saved comes back as it was: no ten more rows at every start,
        // also when a spare row has been filled since.
        for (int run = 0; run < 3; ++run) {
            MainWindow w;
            // The 70 saved records must give 70 rows and not 80, although the file is longer than
            // the 50 default rows.
            QCOMPARE(w.quickSendTable->rowCount(), 70);
            QCOMPARE(rowTexts(w, 0), (QStringList{"x", "H", "01"}));
            QCOMPARE(rowTexts(w, 59), (QStringList{"L59", "A", "d59"}));
            if (run == 1)
                w.initQuickSendButton(64, "65", "A", "used");
            if (run == 2)
                QCOMPARE(rowTexts(w, 64), (QStringList{"65", "A", "used"}));
            w.close();
        }
        QCOMPARE(readFile(csvPath()).count('\n'), 70);
    }

    void unreadableFileLeavesTable()
    {
        MainWindow w;
        w.initQuickSendButton(0, "keep", "A", "me");
        // From start-up or the program itself: no message box, the table unchanged.
        w.loadQuickSend(files.filePath("missing.csv"), false);
        QCOMPARE(rowTexts(w, 0), (QStringList{"keep", "A", "me"}));
        // From the menu: the message box "Load failed".
        QString boxTitle;
        // The message box runs its own event loop inside loadQuickSend(), so the code that closes
        // it has to be scheduled before the call. If no box comes up, boxTitle stays empty and the
        // comparison below fails.
        QTimer::singleShot(100, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                boxTitle = box->windowTitle();
                box->close();
            }
        });
        w.loadQuickSend(files.filePath("missing.csv"), true);
        QCOMPARE(boxTitle, QStringLiteral("Load failed"));
        QCOMPARE(rowTexts(w, 0), (QStringList{"keep", "A", "me"}));
    }

    void failedSaveKeepsPreviousFile()
    {
        // A save that succeeded would write at least 50 rows, so finding this single record again
        // shows that nothing was written.
        const QByteArray previous = "old,H,\n";
        writeFile(csvPath(), previous);
        MainWindow w;
        // Both read-only: a writable file in a read-only folder is written in place.
        QFile::setPermissions(csvPath(), QFileDevice::ReadOwner);
        QFile::setPermissions(configpath::setting_root(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        // Permissions do not stop root, so a probe file finds out whether the folder really
        // refuses writing. The folder is made writable again before QSKIP, which leaves the
        // function at once.
        if (QFile f(configpath::setting_root() + "/probe"); f.open(QIODevice::WriteOnly)) {
            f.remove();
            QFile::setPermissions(configpath::setting_root(), QFileDevice::ReadOwner |
                                  QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            QSKIP("this user writes into read-only folders (root); the all-or-nothing "
                  "replacement is covered by the unencodable-text case below");
        }
        w.saveQuickSend();
        // Permissions go back before the comparison: a failing QCOMPARE returns immediately and
        // would leave the folder read-only for the tests that follow.
        QFile::setPermissions(configpath::setting_root(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile::setPermissions(csvPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QCOMPARE(readFile(csvPath()), previous);
    }

    void unencodableCellKeepsPreviousFile()
    {
        const QByteArray previous = "old,H,\n";
        writeFile(csvPath(), previous);
        MainWindow w;
        // U+D800 is one half of a surrogate pair and no character by itself, so converting the
        // table's text must fail. The old file may be neither emptied nor partly replaced by then.
        w.initQuickSendButton(0, "1", "A", QString(QChar(0xD800)));   // no encoding holds it
        w.saveQuickSend();
        QCOMPARE(readFile(csvPath()), previous);
    }

    // "@" in the data column asks sendForms() to write fileContent to a file and use its path as
    // the data. The wire column is what the device must receive, lastLine the last line of the
    // pane afterwards.
    void sendForms_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("data");
        QTest::addColumn<QByteArray>("fileContent");   // written to a file named in data
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<QString>("lastLine");
        // The text "31 32" becomes the two bytes 0x31 and 0x32, which the device reads as "12";
        // the pane shows them as hexadecimal again, with a blank after each.
        QTest::newRow("H") << "H" << "31 32" << QByteArray() << QByteArray("12") << "31 32 ";
        QTest::newRow("A") << "A" << "ab" << QByteArray() << QByteArray("ab") << "ab";
        // The cell holds four characters, a, backslash, t and b; this form turns the middle two
        // into one tab, so three bytes go out.
        QTest::newRow("AS") << "AS" << "a\\tb" << QByteArray() << QByteArray("a\tb") << "a\tb";
        // Line ends in a hexadecimal file only separate values: 31 32 33 is sent as three bytes.
        QTest::newRow("HF crlf") << "HF" << "@" << QByteArray("31 32\r\n33\r\n") << QByteArray("123")
                                 << "3 bytes sent";
        // CR LF and a lone CR both become LF, so the six bytes of the file go out as five, and the
        // report counts the bytes sent.
        QTest::newRow("AF") << "AF" << "@" << QByteArray("x\r\ny\rz") << QByteArray("x\ny\nz")
                            << "5 bytes sent";
        // The length is given because the leading NUL would otherwise end the literal. In this
        // form CR LF passes through unchanged.
        QTest::newRow("BF raw") << "BF" << "@" << QByteArray("\x00\r\n\xff", 4)
                                << QByteArray("\x00\r\n\xff", 4) << "4 bytes sent";
        QTest::newRow("empty file") << "BF" << "@" << QByteArray() << QByteArray() << "0 bytes sent";
        // The file has content, yet with an unknown form none of it may be sent; the report still
        // comes, with 0 bytes.
        QTest::newRow("unknown form") << "X" << "@" << QByteArray("31") << QByteArray() << "0 bytes sent";
    }

    void sendForms()
    {
        QFETCH(QString, form);
        QFETCH(QString, data);
        QFETCH(QByteArray, fileContent);
        QFETCH(QByteArray, wire);
        QFETCH(QString, lastLine);
        if (data == "@") {
            // The data tag in the name gives each row a file of its own.
            data = files.filePath(QString("payload-%1.txt").arg(QTest::currentDataTag()));
            writeFile(data, fileContent);
        }
        MainWindow w;
        testsupport::Pty pty;
        QVERIFY(testsupport::openPortOn(w, pty));
        w.initQuickSendButton(6, "7", form, data);
        button(w, 6, 0)->click();
        QCOMPARE(pty.readAvailable(150), wire);
        // The result line comes when the writer reports, which a slow machine may not have
        // done when the device has read what there was.
        QTRY_COMPARE(w.txtEdtOutput->toPlainText().split('\n').last(), lastLine);
        // The text is fetched again once the result line is there. For a file, the line before it
        // names the path and the form.
        const QStringList lines = w.txtEdtOutput->toPlainText().split('\n');
        if (data.startsWith(files.path()))
            QCOMPARE(lines.at(lines.size() - 2), QStringLiteral("sending %1 [%2]").arg(data, form));
    }

    void failuresShowBalloonAndKeepPane()
    {
        MainWindow w;
        testsupport::Pty pty;
        w.cmbPort->setCurrentText(pty.slavePath);
        // Closed port first: a click does nothing.
        w.initQuickSendButton(0, "1", "A", "x");
        button(w, 0, 0)->click();
        QCOMPARE(w.txtEdtOutput->toPlainText(), QString());
        QTest::mouseClick(w.asbtnOpen, Qt::LeftButton);
        QVERIFY(w.serialport.isOpen());
        // Empty data with a text form sends and shows nothing.
        w.initQuickSendButton(1, "2", "H", "");
        button(w, 1, 0)->click();
        QCOMPARE(w.txtEdtOutput->toPlainText(), QString());
        // No balloon so far, so the title checked next can only come from the missing file.
        QVERIFY(balloonTitle().isEmpty());
        // A missing file: the balloon, the pane unchanged.
        w.initQuickSendButton(2, "3", "BF", files.filePath("nowhere.bin"));
        button(w, 2, 0)->click();
        QCOMPARE(balloonTitle(), QStringLiteral("Send Failed"));
        QCOMPARE(w.txtEdtOutput->toPlainText(), QString());
        QCOMPARE(pty.readAvailable(100), QByteArray());
        // A NUL in a hexadecimal file used to leave only the opening quote of the message.
        const QString nul = files.filePath("nul.txt");
        // The length of 4 keeps the leading NUL in the data. The message quotes the first two
        // characters, NUL and "+", with the NUL spelled out as \x00 so that it can be shown.
        writeFile(nul, QByteArray("\x00\x2B\x2B\x31", 4));
        w.initQuickSendButton(3, "4", "HF", nul);
        button(w, 3, 0)->click();
        QCOMPARE(testsupport::balloonMessage(), QStringLiteral("'\\x00+' is not hexadecimal."));
        QCOMPARE(pty.readAvailable(100), QByteArray());
    }

    void optionMenuChangesOnlyItsRow()
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        button(w, 6, 1)->click();
        QTRY_VERIFY(w.sendOptMenu->isVisible());
        // The menu is shared by all rows; this member remembers whose option button opened it, and
        // the chosen action changes that row.
        QCOMPARE(w._quickSendOptRow, 6);
        w.actionSend_BF->trigger();
        // Triggering the action directly does not close the menu as a click in it would.
        w.sendOptMenu->hide();
        QCOMPARE(button(w, 6, 1)->text(), QStringLiteral("BF"));
        QCOMPARE(button(w, 5, 1)->text(), QStringLiteral("H"));
        QCOMPARE(button(w, 7, 1)->text(), QStringLiteral("H"));
        const QStringList texts{"HEX", "ASCII", "ASCII Special chars(\\n \\r \\t...)",
                                "HEX text File", "ASCII text file", "Bin/HEX file"};
        QStringList shown;
        for (QAction *a : w.sendOptMenu->actions())
            shown << a->text();
        QCOMPARE(shown, texts);
        QCOMPARE(w.actionSend_HF->statusTip(), QStringLiteral("Send text file in HEX form(e.g. \"31 32 FF\")"));
    }

    // Buttons exist only for the rows in view; the rest of a long table keeps its texts,
    // fits its columns to the buttons all the same and works once scrolled to.
    void longTableMakesButtonsForRowsInView()
    {
        QByteArray csv;
        // Row 900 has the longest label and is out of view at the start, so the column width must
        // take in a row that has no button yet.
        for (int i = 0; i < 3000; ++i)
            csv += (i == 900 ? QByteArray("a much longer label than the others") : "L" + QByteArray::number(i))
                   + ",A,d" + QByteArray::number(i) + "\n";
        writeFile(csvPath(), csv);
        MainWindow w;
        testsupport::Pty pty;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTableWidget *table = w.quickSendTable;
        QCOMPARE(table->rowCount(), 3010);
        // Buttons are made once the event loop runs, hence the wait; only then does the missing
        // button in row 2999 mean something.
        QTRY_VERIFY(table->cellWidget(0, 0) != nullptr);
        QCOMPARE(table->cellWidget(2999, 0), nullptr);
        QCOMPARE(table->rowHeight(2500), 20);

        // The label column is as wide as the widest button among the rows Qt measures.
        QToolButton sample(table->viewport());
        sample.setText("a much longer label than the others");
        // The sample is a child of the viewport so that it takes on the same font and style as the
        // real buttons. The extra pixel is the table's grid line.
        QCOMPARE(table->columnWidth(0), sample.sizeHint().width() + 1);

        table->scrollToBottom();
        QTRY_VERIFY(table->cellWidget(3009, 0) != nullptr);
        // Scrolling away also removes buttons: those of the first rows must go, not just pile up.
        QTRY_COMPARE(table->cellWidget(0, 0), nullptr);
        QCOMPARE(rowTexts(w, 2999), (QStringList{"L2999", "A", "d2999"}));

        QVERIFY(testsupport::openPortOn(w, pty));
        // Here the widget is taken from the cell itself, to show that a button made by scrolling
        // is connected to its row.
        qobject_cast<QToolButton *>(table->cellWidget(2999, 0))->click();
        QCOMPARE(pty.readAvailable(150), QByteArray("d2999"));

        // Setting the row by hand does what a click on the option button of row 2998 would do,
        // without opening the menu.
        w._quickSendOptRow = 2998;
        w.actionSend_HF->trigger();
        table->scrollToTop();
        // Once that button is gone, saving can only take the form "HF" from what the table keeps
        // for the row, not from a widget.
        QTRY_COMPARE(table->cellWidget(2998, 1), nullptr);
        w.saveQuickSend();
        // No cell contains a line end, so line n of the file is row n of the table. Index 3005 is
        // one of the ten spare rows and has its default label "3006".
        const QList<QByteArray> lines = readFile(csvPath()).split('\n');
        QCOMPARE(lines.at(2998), QByteArray("L2998,HF,d2998"));
        QCOMPARE(lines.at(2999), QByteArray("L2999,A,d2999"));
        QCOMPARE(lines.at(3005), QByteArray("3006,H,"));
    }
};

// The .moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file.
NEROLITH_TEST_MAIN(TestQuickSend)
#include "tst_quicksend.moc"
