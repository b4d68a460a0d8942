// The output pane on its own: colours, the cursor and the scroll position, selection and
// copy, typing into it, undo, and the text it gives for the saved log. Rows, keys and
// clicks are compared with a real QTextEdit set up the same way.

#include <QBuffer>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QClipboard>
#include <QMenu>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>

#include "formats/chunkformat.h"
#include "testsupport.h"
#include "widgets/balloontip.h"
#include "widgets/clipboardtextdata.h"
#include "widgets/outputview.h"

namespace {

using Pos = OutputView::Position;

} // namespace

namespace QTest {
template <>
char *toString(const Pos &p)
{
    return qstrdup(QStringLiteral("(%1, %2)").arg(p.line).arg(p.offset).toLatin1().constData());
}
} // namespace QTest

namespace {

QByteArray savedBytes(const OutputView &pane)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    if (!pane.writeUtf8(&buffer))
        return "write failed";
    return buffer.data();
}

// What a QTextEdit makes of the same appends: its raw text with block breaks as line
// feeds, as the log was saved from it, and its plain text.
QByteArray referenceLog(const QStringList &appends, QString *plain)
{
    QTextEdit edit;
    for (const QString &text : appends) {
        QTextCursor end(edit.document());
        end.movePosition(QTextCursor::End);
        end.insertText(text);
    }
    *plain = edit.toPlainText();
    QString raw = edit.document()->toRawText();
    raw.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return raw.toUtf8();
}

QPoint pointOf(OutputView &pane, Pos position)
{
    pane.setSelection(position, position);
    return pane.cursorRect().center();
}

// The pane and a QTextEdit set up as the window sets the pane up (font, tab stops, the
// same appends in the same colours), wrapping at the same width.
struct Twins {
    OutputView pane;
    QTextEdit edit;
    qreal blank = 0;   // the advance of a blank

    // The window's font, 9 points, or one `pixelSize` pixels high.
    explicit Twins(int width = 400, int pixelSize = 0)
    {
        QFont font(QStringLiteral("Monospace"), 9);
        if (pixelSize > 0)
            font.setPixelSize(pixelSize);
        for (QAbstractScrollArea *w : {static_cast<QAbstractScrollArea *>(&pane),
                                       static_cast<QAbstractScrollArea *>(&edit)}) {
            w->setFont(font);
            w->resize(width, 300);
            w->move(0, 0);
            w->show();
        }
        // Four blanks, as the window sets them.
        blank = QFontMetricsF(font, &pane).horizontalAdvance(QLatin1Char(' '));
        pane.setTabStopDistance(4 * blank);
        // A QTextEdit whose screen's resolution is not the program's scales the distance.
        edit.setTabStopDistance(RowPainter::layoutTabStop(4 * blank, font, edit.viewport()));
        edit.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        edit.setLineWrapMode(QTextEdit::FixedPixelWidth);
        edit.setLineWrapColumnOrWidth(pane.viewport()->width());
    }

    // `drawn` is what the pane draws for `text` where it differs: the QTextEdit gets it.
    void append(const QString &text, const QColor &color = Qt::black, const QString &drawn = {})
    {
        pane.append(text, color);
        edit.moveCursor(QTextCursor::End);
        edit.setTextColor(color);
        edit.insertPlainText(drawn.isNull() ? text : drawn);
        edit.moveCursor(QTextCursor::End);
    }

    // Places both cursors at the same place, nothing selected.
    void place(Pos p)
    {
        pane.setSelection(p, p);
        QTextCursor c = edit.textCursor();
        c.setPosition(edit.document()->findBlockByNumber(p.line).position() + p.offset);
        edit.setTextCursor(c);
    }

    Pos editPosition(int absolute) const
    {
        const QTextBlock block = edit.document()->findBlock(absolute);
        return {block.blockNumber(), absolute - block.position()};
    }

    QString editText() const
    {
        QString raw = edit.document()->toRawText();
        raw.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        return raw;
    }

    // The colours of every line that holds text, run by run.
    void compareColors() const
    {
        for (int i = 0; i < pane.lineCount(); ++i) {
            if (pane.lineText(i).isEmpty())
                continue;
            QString runs, editRuns;
            for (const ColorRun &run : pane.lineColors(i))
                runs += QStringLiteral("%1:%2 ").arg(run.start).arg(run.color, 0, 16);
            for (const ColorRun &run : editColors(i))
                editRuns += QStringLiteral("%1:%2 ").arg(run.start).arg(run.color, 0, 16);
            QCOMPARE(runs, editRuns);
        }
    }

    // The colours of a line of the QTextEdit, run by run.
    QVector<ColorRun> editColors(int line) const
    {
        QVector<ColorRun> runs;
        const QTextBlock block = edit.document()->findBlockByNumber(line);
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const std::uint32_t color = f.charFormat().foreground().color().rgba();
            if (runs.isEmpty() || runs.last().color != color)
                runs.append({f.position() - block.position(), color});
        }
        return runs;
    }
};

struct Key {
    int key;
    Qt::KeyboardModifiers modifiers;
};
using Keys = QVector<Key>;

QAction *menuAction(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

} // namespace

Q_DECLARE_METATYPE(Keys)

class TestOutputView : public QObject {
    Q_OBJECT

private slots:
    // Lines are stored in several forms (hex pairs as bytes, Latin-1, UTF-16, with or
    // without a timestamp); all must give back exactly the text a QTextEdit holds.
    void savedLogAndPlainTextAsQTextEditGivesThem_data()
    {
        QTest::addColumn<QStringList>("appends");
        QTest::newRow("hex of both cases, timestamps")
            << QStringList{"\n09:41:05.007:0A FF 31 ", "\n0a ff ", "\n12 34 ", "\n23:59:59.999:"};
        QTest::newRow("almost hex stays as it came")
            << QStringList{"\n0A ff ", "\n0A FF", "\n0G ", "\n0A  FF ", "\n 0A", "\n09:41:05.007 0A "};
        QTest::newRow("Latin-1 text, no-break space, tab")
            << QStringList{QString::fromUtf8("\n\xc3\xa9\xc3\xbf\xc2\xa0" "a\tb\x01")};
        QTest::newRow("line breaks inside a chunk")
            << QStringList{QString::fromUtf8("\nab\r\ncd\ref\ngh\xe2\x80\xa9ij\r"), "\nk"};
        QTest::newRow("beyond Latin-1, line separator")
            << QStringList{QString::fromUtf8("\n\xce\xa9 \xf0\x9f\x98\x80 x\xe2\x80\xa8y")};
        QTest::newRow("text that continues the last line")
            << QStringList{"abc", "\n0A ", "0B ", "\nx", ""};
        QTest::newRow("empty lines") << QStringList{"\n", "\n", "\n\n"};
        QTest::newRow("NUL, ESC, DEL") << QStringList{QString::fromLatin1("\nNUL\0 ESC\x1b DEL\x7f", 17)};
    }

    void savedLogAndPlainTextAsQTextEditGivesThem()
    {
        QFETCH(QStringList, appends);
        OutputView pane;
        for (const QString &text : appends)
            pane.append(text, Qt::black);
        QString plain;
        const QByteArray expected = referenceLog(appends, &plain);
        QCOMPARE(savedBytes(pane), expected);
        QCOMPARE(pane.toPlainText(), plain);
    }

    void selectsWithKeysAndMouseAndCopies()
    {
        OutputView pane;
        pane.resize(600, 300);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        pane.append(QStringLiteral("\n12:00:00.000:0A FF 31 "), Qt::black);
        pane.append(QString::fromUtf8("\nhello w\xc3\xb6rld\xc2\xa0!"), Qt::blue);
        pane.append(QString::fromUtf8("\n\xce\xa9mega"), Qt::black);
        QClipboard *clipboard = QApplication::clipboard();

        // Keys: from inside the first byte's pair, down a line and to its end.
        pane.setFocus();
        pane.setSelection({1, 14}, {1, 14});
        QTest::keyClick(&pane, Qt::Key_Down, Qt::ShiftModifier);
        QTest::keyClick(&pane, Qt::Key_End, Qt::ShiftModifier);
        QCOMPARE(pane.selectedText(), QString::fromUtf8("A FF 31 \nhello w\xc3\xb6rld\xc2\xa0!"));
        QTest::keyClick(&pane, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(clipboard->text(), QString::fromUtf8("A FF 31 \nhello w\xc3\xb6rld !"));
        QTest::keyClick(&pane, Qt::Key_Left, Qt::ShiftModifier);
        QTest::keyClick(&pane, Qt::Key_Right, Qt::ShiftModifier | Qt::ControlModifier);
        QCOMPARE(pane.cursorPosition(), (Pos{2, 13}));

        // The mouse: press in the timestamp, drag into the last line.
        const QPoint from = pointOf(pane, {1, 3});
        const QPoint to = pointOf(pane, {3, 2});
        QTest::mousePress(pane.viewport(), Qt::LeftButton, {}, from);
        QMouseEvent move(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(pane.viewport(), &move);
        QTest::mouseRelease(pane.viewport(), Qt::LeftButton, {}, to);
        QCOMPARE(pane.anchorPosition(), (Pos{1, 3}));
        QCOMPARE(pane.cursorPosition(), (Pos{3, 2}));
        QCOMPARE(pane.selectedText(),
                 QString::fromUtf8("00:00.000:0A FF 31 \nhello w\xc3\xb6rld\xc2\xa0!\n\xce\xa9m"));

        // The context menu's Copy, and Select All.
        clipboard->clear();
        std::unique_ptr<QMenu> menu(pane.createStandardContextMenu());
        QAction *copy = menuAction(menu.get(), QStringLiteral("&Copy"));
        QVERIFY(copy && copy->isEnabled());
        copy->trigger();
        QCOMPARE(clipboard->text(), QString::fromUtf8("00:00.000:0A FF 31 \nhello w\xc3\xb6rld !\n\xce\xa9m"));
        menuAction(menu.get(), QStringLiteral("Select All"))->trigger();
        QCOMPARE(pane.selectedText(),
                 QString::fromUtf8("\n12:00:00.000:0A FF 31 \nhello w\xc3\xb6rld\xc2\xa0!\n\xce\xa9mega"));
    }

    void typingEditsTheStoredText()
    {
        OutputView pane;
        pane.resize(600, 300);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        pane.append(QStringLiteral("\n0A FF 31 "), Qt::black);
        pane.append(QStringLiteral("\nsent"), Qt::blue);
        pane.setFocus();

        // Into a line of pairs: a letter, a line break, then one character taken back.
        pane.setSelection({1, 3}, {1, 3});
        QTest::keyClicks(&pane, "xy");
        QTest::keyClick(&pane, Qt::Key_Return);
        QTest::keyClick(&pane, Qt::Key_Backspace);
        QTest::keyClick(&pane, Qt::Key_Return);
        QCOMPARE(pane.toPlainText(), QStringLiteral("\n0A xy\nFF 31 \nsent"));
        QCOMPARE(pane.lineColor(2), QColor(Qt::black));

        // A selection across the break is replaced by what is typed.
        pane.setSelection({1, 5}, {2, 2});
        QTest::keyClicks(&pane, "!");
        QTest::keyClick(&pane, Qt::Key_Delete);
        QCOMPARE(pane.toPlainText(), QStringLiteral("\n0A xy!31 \nsent"));

        // Paste, and the next append still goes to the end on a line of its own.
        QApplication::clipboard()->setText(QStringLiteral("p\nq"));
        pane.setSelection({2, 0}, {2, 0});
        QTest::keyClick(&pane, Qt::Key_V, Qt::ControlModifier);
        pane.append(QStringLiteral("\n0B "), Qt::black);
        QCOMPARE(savedBytes(pane), QByteArray("\n0A xy!31 \np\nqsent\n0B "));
        QCOMPARE(pane.lineColor(2), QColor(Qt::blue));

        pane.setReadOnly(true);
        QTest::keyClicks(&pane, "zz");
        QCOMPARE(pane.toPlainText(), QStringLiteral("\n0A xy!31 \np\nqsent\n0B "));
    }

    // A line wider than the pane wraps into rows; pairs of hex digits stay whole.
    void longLinesWrapAtPairs()
    {
        OutputView pane;
        pane.resize(200, 120);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        QString pairs;
        for (int i = 0; i < 300; ++i)
            pairs += QStringLiteral("%1 ").arg(i % 256, 2, 16, QLatin1Char('0')).toUpper();
        pane.append(QStringLiteral("\n12:00:00.000:") + pairs, Qt::black);
        QVERIFY(pane.verticalScrollBar()->maximum() > 0);
        pane.setFocus();

        pane.setSelection({1, 0}, {1, 0});
        QTest::keyClick(&pane, Qt::Key_Down);
        const int second = pane.cursorPosition().offset;
        QVERIFY(second > 13);
        QCOMPARE((second - 13) % 3, 0);
        QTest::keyClick(&pane, Qt::Key_End);
        const int secondEnd = pane.cursorPosition().offset;
        QCOMPARE((secondEnd - 13) % 3, 2);   // before the blank that ends the row
        QTest::keyClick(&pane, Qt::Key_Down);
        QTest::keyClick(&pane, Qt::Key_Home);
        QCOMPARE(pane.cursorPosition().offset, secondEnd + 1);
        QVERIFY(pane.viewport()->rect().contains(pane.cursorRect()));

        // Pressing on the second row lands on it, not on the first.
        const QPoint start = pointOf(pane, {1, second});
        pane.setSelection({1, 0}, {1, 0});
        QTest::mouseClick(pane.viewport(), Qt::LeftButton, {}, start);
        QCOMPARE(pane.cursorPosition(), (Pos{1, second}));
    }

    // Hex lines make three characters of every byte: a few megabytes of text stand for the
    // hundreds that once ended the program when another program asked for the selection.
    void clipboardTakesNoMoreThanItsLimit()
    {
        OutputView pane;
        pane.setSelectionClipboard(QClipboard::Clipboard);   // offscreen has no X11 selection
        for (int i = 0; i < 4; ++i)
            pane.append(QStringLiteral("\n") + formatHex(QByteArray(1 << 18, char(i)), true), Qt::black);
        const QString whole = pane.text();
        QCOMPARE(whole.size(), 4 * (1 + 3 * (1 << 18)));
        pane.setClipboardLimit(1 << 20);
        QClipboard *clipboard = QApplication::clipboard();
        clipboard->setText(QStringLiteral("before"));

        // Selecting everything offers the selection without making its text.
        pane.selectAll();
        auto *offered = qobject_cast<const ClipboardTextData *>(clipboard->mimeData());
        QVERIFY(offered);
        QCOMPARE(offered->renders(), 0);
        QVERIFY(offered->hasText());
        QCOMPARE(offered->renders(), 0);

        // Asked for, it is refused with a balloon, and nothing else happens.
        QCOMPARE(clipboard->text(), QString());
        QCOMPARE(offered->renders(), 1);
        QTRY_COMPARE(testsupport::balloonTitle(), QStringLiteral("Copy Failed"));
        QVERIFY(testsupport::balloonMessage().contains(QStringLiteral("Save Log")));

        // Copying and cutting above the limit: refused, the clipboard and the pane as they were.
        BalloonTip::hideBalloon();
        clipboard->setText(QStringLiteral("before"));
        pane.copy();
        pane.cut();
        QCOMPARE(clipboard->text(), QStringLiteral("before"));
        QCOMPARE(pane.text(), whole);
        QTRY_COMPARE(testsupport::balloonTitle(), QStringLiteral("Copy Failed"));

        // Within the limit, copied and offered exactly.
        BalloonTip::hideBalloon();
        pane.setClipboardLimit(whole.size());
        pane.copy();
        QCOMPARE(clipboard->text(), whole);
        pane.setSelection({1, 3}, {1, 3});
        QTest::keyClick(&pane, Qt::Key_Down, Qt::ShiftModifier);
        QVERIFY(pane.hasSelection());
        QCOMPARE(clipboard->text(), pane.selectedText());
        QCOMPARE(clipboard->mimeData()->data(QStringLiteral("text/plain")), pane.selectedText().toUtf8());
        QVERIFY(!BalloonTip::isBalloonVisible());

        // Once the text is edited, what was offered is no longer there to give.
        pane.selectAll();
        pane.insertPlainText(QStringLiteral("x"));
        QCOMPARE(clipboard->text(), QString());
        QVERIFY(!BalloonTip::isBalloonVisible());
    }

    // Every line shows all its characters where a QTextEdit of the same width shows them:
    // the same rows, each character at the same place, none past the right edge.
    void rowsAsQTextEditLaysThemOut_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("pixelSize");   // 0: the window's 9 points
        QString values = QStringLiteral("ADC:\t");
        for (int i = 1; i <= 24; ++i)
            values += QString::number(i * 3 % 10) + (i < 24 ? QStringLiteral("\t") : QString());
        values += QStringLiteral("\t|last");
        QTest::newRow("tab-separated values") << values << 400 << 0;
        QTest::newRow("CJK") << QString(38, QChar(0x65e5)) << 300 << 0;
        QString emoji;
        for (int i = 0; i < 30; ++i)
            emoji += QString::fromUtf8("ab\xf0\x9f\x98\x80");
        QTest::newRow("emoji at wraps") << emoji << 200 << 0;
        QTest::newRow("combining marks") << QString::fromUtf8("caf\x65\xcc\x81 ").repeated(12) << 200 << 0;
        QTest::newRow("Arabic") << QString::fromUtf8("\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7 ").repeated(12) << 200 << 0;
        QTest::newRow("control characters")
            << QString::fromLatin1("a\x01\x07\x1b\x7f\x81" "b\x02\x03\x04\x05\x06\x0e\x0f\x10\x11\x12 ").repeated(6) << 300 << 0;
        QTest::newRow("NUL among control characters")
            << QString::fromLatin1("NUL\0 ESC\x1b DEL\x7f 00\0\0\0\0 \0x", 24).repeated(6) << 200 << 0;
        QTest::newRow("words at blanks") << QStringLiteral("the quick brown fox jumps over the lazy dog ").repeated(4) << 300 << 0;
        QTest::newRow("a word longer than a row") << QStringLiteral("ab ") + QString(90, 'x') + QStringLiteral(" cd") << 300 << 0;
        // Without blanks a line breaks where a QTextEdit finds a line-break opportunity.
        QTest::newRow("a URL-like line")
            << QStringLiteral("GET/api/v1/sensors/0001/readings?from=2024-01-01T00:00:00&to=2024-01-02;(x){y}[z]\"q\"!-+%/").repeated(30) << 300 << 0;
        QTest::newRow("a URL-like line with other text")
            << QString::fromUtf8("\xe2\x86\x92GET/api/v1/sensors/0001/readings?from=-12&to=+3.5e-2/$20/%41|a\xe2\x80\x94" "b/").repeated(12) << 300 << 0;
        QTest::newRow("hex pairs, timestamp") << QStringLiteral("12:00:00.000:") + QStringLiteral("0A FF ").repeated(40) << 300 << 0;
        QTest::newRow("tabs and wide characters")
            << QString::fromUtf8("\xe6\x97\xa5\t\xf0\x9f\x98\x80\tx\t").repeated(10) << 300 << 0;
        // Right-to-left paragraphs whose rows after the first begin with Latin letters or
        // digits: each row keeps its line's direction and lies at the right.
        QTest::newRow("Hebrew with Latin and digits")
            << QString::fromUtf8("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xd7\xa2\xd7\x95\xd7\x9c\xd7\x9d sensor 1023 OK ").repeated(6) << 200 << 0;
        QTest::newRow("Arabic with numbers")
            << QString::fromUtf8("\xd8\xa7\xd9\x84\xd8\xad\xd8\xb1\xd8\xa7\xd8\xb1\xd8\xa9 23.51 C \xd9\x88 RH 45% ").repeated(6) << 230 << 0;
        // Tabs after one to eight characters, at sizes where a blank is not a whole number
        // of pixels wide: none may shrink to nothing.
        QString steps;
        for (int k = 1; k <= 8; ++k)
            steps += QStringLiteral("abcdefgh").left(k) + QLatin1Char('\t');
        const QString sensor = QStringLiteral("T=23.51C\tRH=45.2%\tP=1013.25hPa\t1023\t512\t");
        for (const int pixels : {11, 12, 13, 14}) {
            QTest::newRow(qPrintable(QStringLiteral("tabs after 1 to 8 characters, %1 px").arg(pixels)))
                << steps + QStringLiteral("|") << 600 << pixels;
            QTest::newRow(qPrintable(QStringLiteral("a sensor line, %1 px").arg(pixels)))
                << sensor.repeated(3) << 300 << pixels;
        }
    }

    void rowsAsQTextEditLaysThemOut()
    {
        QFETCH(QString, line);
        QFETCH(int, width);
        QFETCH(int, pixelSize);
        Twins twins(width, pixelSize);
        // The pane draws a NUL as the box of another control character.
        QString drawn = line;
        drawn.replace(QChar(0), QChar(1));
        twins.append(QStringLiteral("\n") + line, Qt::black, QStringLiteral("\n") + drawn);
        QVERIFY(QTest::qWaitForWindowExposed(&twins.pane));
        // Control characters are boxes as wide as a digit; a tab is at least a blank.
        for (int offset = 0; offset < line.size(); ++offset) {
            const qreal shown = twins.pane.characterRect({1, offset}).width();
            if (line.at(offset) == QLatin1Char('\t'))
                QVERIFY2(shown >= twins.blank - 0.01, qPrintable(QStringLiteral("the tab at %1 is %2 wide").arg(offset).arg(shown)));
            else if (line.at(offset).category() == QChar::Other_Control)
                QVERIFY2(shown > 1, qPrintable(QStringLiteral("offset %1").arg(offset)));
        }
        const QTextLayout *layout = twins.edit.document()->findBlockByNumber(1).layout();
        QVector<int> expected;
        for (int i = 0; i < layout->lineCount(); ++i)
            expected.append(layout->lineAt(i).textStart());
        QCOMPARE(twins.pane.rowStarts(1), expected);

        const qreal right = twins.pane.viewport()->width() - 4;
        const qreal top = twins.pane.characterRect({1, 0}).y();
        for (int offset = 0; offset < line.size(); ++offset) {
            if (line.at(offset).isLowSurrogate() || line.at(offset).isMark())
                continue;
            const QRectF rect = twins.pane.characterRect({1, offset});
            const QTextLine row = layout->lineForTextPosition(offset);
            QVERIFY2(std::abs(rect.x() - 4 - row.cursorToX(offset)) < 0.01,
                     qPrintable(QStringLiteral("offset %1: %2, not %3").arg(offset).arg(rect.x() - 4).arg(row.cursorToX(offset))));
            // The rows of a line closer together than the lines, as in the QTextEdit.
            QCOMPARE(rect.y() - top, row.y() - layout->lineAt(0).y());
            if (!line.at(offset).isSpace())
                QVERIFY2(rect.right() <= right + 0.01, qPrintable(QStringLiteral("offset %1 is past the edge").arg(offset)));
        }
        // The rows are as far apart as the QTextEdit's lines of the pane's own font.
        twins.append(QStringLiteral("\nnext\nlast"));
        QCOMPARE(twins.pane.characterRect({3, 0}).y() - twins.pane.characterRect({2, 0}).y(),
                 twins.edit.document()->findBlockByNumber(2).layout()->boundingRect().height());
    }

    // Every byte the text view can show, in one long line: the pane breaks it where a
    // QTextEdit does and shows every character within the edge.
    void receivedBytesStayInThePane_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("300") << 300;
        QTest::newRow("211") << 211;
        QTest::newRow("96") << 96;
    }

    void receivedBytesStayInThePane()
    {
        QFETCH(int, width);
        Twins twins(width);
        QString bytes;
        for (int i = 0; i < 600; ++i)
            bytes += QChar(ushort(i * 37 % 256));
        bytes.remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
        QString drawn = bytes;
        drawn.replace(QChar(0), QChar(1));
        twins.append(QStringLiteral("\n") + bytes, Qt::black, QStringLiteral("\n") + drawn);
        QVERIFY(QTest::qWaitForWindowExposed(&twins.pane));
        const QTextLayout *layout = twins.edit.document()->findBlockByNumber(1).layout();
        QVector<int> expected;
        for (int i = 0; i < layout->lineCount(); ++i)
            expected.append(layout->lineAt(i).textStart());
        const QVector<int> starts = twins.pane.rowStarts(1);
        QVERIFY(starts.size() > 10);
        QCOMPARE(starts, expected);
        const qreal right = twins.pane.viewport()->width() - 4;
        for (int offset = 0; offset < bytes.size(); ++offset)
            if (!bytes.at(offset).isSpace())
                QVERIFY2(twins.pane.characterRect({1, offset}).right() <= right + 0.01, qPrintable(QString::number(offset)));
    }

    // More text than one layout pass measures: the rows on screen are measured at once,
    // wherever the view is, the others while the event loop runs, and the end stays in view.
    void fullPaneShowsMeasuredRows()
    {
        OutputView pane;
        pane.resize(400, 300);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        const int lines = 2500;
        pane.append((QStringLiteral("\n") + QStringLiteral("word ").repeated(160)).repeated(lines), Qt::black);
        QScrollBar *bar = pane.verticalScrollBar();
        for (const int width : {400, 250}) {
            pane.resize(width, 300);
            QTRY_COMPARE(pane.width(), width);
            QCOMPARE(bar->value(), bar->maximum());
            const int rows = pane.rowStarts(lines).size();
            QVERIFY(rows > 5);
            bar->setValue(bar->maximum() / 2);
            const int top = pane.firstVisibleLine();
            for (int line = top; line < top + 3; ++line)
                QCOMPARE(pane.rowStarts(line).size(), rows);
            bar->setValue(bar->maximum());
            QTRY_COMPARE(bar->maximum() + bar->pageStep(), 1 + lines * rows);
            QCOMPARE(bar->value(), bar->maximum());
        }
    }

    // Keys leave the same text, cursor and selection as in a QTextEdit.
    void keysEditAsInQTextEdit_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("offset");
        QTest::addColumn<Keys>("keys");
        QTest::addColumn<int>("width");
        const Qt::KeyboardModifiers none = Qt::NoModifier, ctrl = Qt::ControlModifier,
                                    shift = Qt::ShiftModifier;
        const QString emoji = QString::fromUtf8("a\xf0\x9f\x98\x80" "b");
        const QString marks = QString::fromUtf8("e\xcc\x81x\xcc\x81\xcc\xa3y");
        QTest::newRow("left, then backspace after an emoji") << emoji << 4 << Keys{{Qt::Key_Left, none}, {Qt::Key_Backspace, none}} << 400;
        QTest::newRow("right over an emoji, delete it") << emoji << 1 << Keys{{Qt::Key_Right, none}, {Qt::Key_Left, none}, {Qt::Key_Delete, none}} << 400;
        QTest::newRow("select an emoji") << emoji << 1 << Keys{{Qt::Key_Right, shift}} << 400;
        QTest::newRow("right over marks") << marks << 0 << Keys{{Qt::Key_Right, none}, {Qt::Key_Right, none}, {Qt::Key_Right, shift}} << 400;
        QTest::newRow("backspace takes a mark") << marks << 2 << Keys{{Qt::Key_Backspace, none}} << 400;
        QTest::newRow("delete takes a letter and its marks") << marks << 2 << Keys{{Qt::Key_Delete, none}} << 400;
        QTest::newRow("ctrl+right to word starts")
            << QStringLiteral("one two.three  four") << 0 << Keys{{Qt::Key_Right, ctrl}, {Qt::Key_Right, ctrl}, {Qt::Key_Right, ctrl}} << 400;
        QTest::newRow("ctrl+left to word starts")
            << QStringLiteral("one two.three  four") << 19 << Keys{{Qt::Key_Left, ctrl}, {Qt::Key_Left, ctrl}, {Qt::Key_Left, ctrl}} << 400;
        QTest::newRow("ctrl+backspace deletes a word") << QStringLiteral("hello big world") << 11 << Keys{{Qt::Key_Backspace, ctrl}} << 400;
        QTest::newRow("ctrl+delete deletes a word") << QStringLiteral("hello big world") << 6 << Keys{{Qt::Key_Delete, ctrl}} << 400;
        QTest::newRow("tab inserts a tab") << QStringLiteral("ab") << 1 << Keys{{Qt::Key_Tab, none}} << 400;
        QTest::newRow("typing, then undo and redo")
            << QStringLiteral("abc") << 1 << Keys{{Qt::Key_X, none}, {Qt::Key_Y, none}, {Qt::Key_Z, ctrl}, {Qt::Key_Z, ctrl | shift}} << 400;
        QTest::newRow("undo of a replaced selection")
            << QStringLiteral("abc") << 1 << Keys{{Qt::Key_End, shift}, {Qt::Key_X, none}, {Qt::Key_Y, none}, {Qt::Key_Z, ctrl}} << 400;
        QTest::newRow("undo of deletes, redo with ctrl+y")
            << QStringLiteral("abcd") << 4 << Keys{{Qt::Key_Backspace, none}, {Qt::Key_Left, none}, {Qt::Key_Delete, none}, {Qt::Key_Z, ctrl}, {Qt::Key_Z, ctrl}, {Qt::Key_Y, ctrl}} << 400;
        QTest::newRow("undo of a joined line") << QStringLiteral("abc") << 0 << Keys{{Qt::Key_Backspace, none}, {Qt::Key_Z, ctrl}} << 400;
        // A right-to-left line: Left goes on in its reading order, as a QTextEdit steps.
        const QString hebrew = QString::fromUtf8("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xd7\xa2\xd7\x95\xd7\x9c\xd7\x9d ok 12");
        QTest::newRow("left and right in a right-to-left line")
            << hebrew << 2 << Keys{{Qt::Key_Left, none}, {Qt::Key_Left, none}, {Qt::Key_Right, none}, {Qt::Key_Left, shift}, {Qt::Key_Left, shift}} << 400;
        QTest::newRow("a selection collapses in a right-to-left line")
            << hebrew << 3 << Keys{{Qt::Key_Left, shift}, {Qt::Key_Left, shift}, {Qt::Key_Right, none}, {Qt::Key_Left, shift}, {Qt::Key_Left, none}} << 400;
        QTest::newRow("words in a right-to-left line")
            << hebrew << 0 << Keys{{Qt::Key_Left, ctrl}, {Qt::Key_Left, ctrl}, {Qt::Key_Right, ctrl}, {Qt::Key_Left, ctrl | shift}} << 400;
        // End on a wrapped row goes after its last character, before a blank that ends it.
        QString flags;
        for (int i = 0; i < 12; ++i)
            flags += QString::fromUtf8("abcd\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa");
        QTest::newRow("end on a row that ends with a flag, then typing")
            << flags << 0 << Keys{{Qt::Key_End, none}, {Qt::Key_NumberSign, none}, {Qt::Key_End, none}, {Qt::Key_End, shift}} << 150;
        QTest::newRow("end on a row that ends at a blank")
            << QStringLiteral("alpha beta gamma delta epsilon zeta eta theta") << 2 << Keys{{Qt::Key_End, none}, {Qt::Key_Down, none}, {Qt::Key_End, none}, {Qt::Key_X, none}} << 150;
    }

    void keysEditAsInQTextEdit()
    {
        QFETCH(QString, line);
        QFETCH(int, offset);
        QFETCH(Keys, keys);
        QFETCH(int, width);
        Twins twins(width);
        twins.append(QStringLiteral("\nsent"), Qt::blue);
        twins.append(QStringLiteral("\n") + line);
        twins.append(QStringLiteral("\nafter"));
        // Appends are no undo steps in the pane; in the QTextEdit they must not be either.
        twins.edit.document()->clearUndoRedoStacks();
        twins.place({2, offset});
        for (const Key &k : keys) {
            QTest::keyClick(&twins.pane, Qt::Key(k.key), k.modifiers);
            QTest::keyClick(&twins.edit, Qt::Key(k.key), k.modifiers);
            QCOMPARE(twins.pane.text(), twins.editText());
            QCOMPARE(twins.pane.cursorPosition(), twins.editPosition(twins.edit.textCursor().position()));
            QCOMPARE(twins.pane.anchorPosition(), twins.editPosition(twins.edit.textCursor().anchor()));
        }
        twins.compareColors();
    }

    // Joining, splitting and typing into lines of two colours: each part keeps its own.
    void editsKeepTheColoursOfEachPart()
    {
        Twins twins;
        twins.append(QStringLiteral("\nsent"), Qt::blue);
        twins.append(QStringLiteral("\nreceived"));
        twins.place({2, 0});
        const Keys keys{{Qt::Key_Backspace, {}}, {Qt::Key_X, {}}, {Qt::Key_Left, {}}, {Qt::Key_Left, {}},
                        {Qt::Key_Y, {}}, {Qt::Key_Return, {}}, {Qt::Key_Backspace, {}}, {Qt::Key_End, {}}, {Qt::Key_Z, {}}};
        for (const Key &k : keys) {
            QTest::keyClick(&twins.pane, Qt::Key(k.key), k.modifiers);
            QTest::keyClick(&twins.edit, Qt::Key(k.key), k.modifiers);
        }
        QCOMPARE(twins.pane.text(), twins.editText());
        QCOMPARE(twins.pane.lineColors(1).size(), 2);
        twins.compareColors();
        QByteArray saved = savedBytes(twins.pane);
        QCOMPARE(saved, twins.editText().toUtf8());
    }

    // Undo brings back what the user replaced, however much, in its colours, and leaves
    // what was appended meanwhile.
    void undoLeavesAppendedLines()
    {
        OutputView pane;
        pane.append(QStringLiteral("\n0A FF "), Qt::black);
        pane.append(QStringLiteral("\nsent"), Qt::blue);
        pane.append(QStringLiteral("\nsome text"), Qt::black);
        const QString before = pane.text();
        pane.setFocus();
        QVERIFY(!pane.isUndoAvailable());
        QTest::keyClick(&pane, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(&pane, "xy");
        QCOMPARE(pane.text(), QStringLiteral("xy"));
        pane.append(QStringLiteral("\n0B "), Qt::black);
        std::unique_ptr<QMenu> menu(pane.createStandardContextMenu());
        QAction *undo = menuAction(menu.get(), QStringLiteral("&Undo"));
        QVERIFY(undo && undo->isEnabled());
        QVERIFY(!menuAction(menu.get(), QStringLiteral("&Redo"))->isEnabled());
        undo->trigger();
        QCOMPARE(pane.text(), before + QStringLiteral("\n0B "));
        QCOMPARE(pane.lineColor(2), QColor(Qt::blue));
        QCOMPARE(pane.lineColor(1), QColor(Qt::black));
        QVERIFY(!pane.isUndoAvailable());
        QTest::keyClick(&pane, Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(pane.text(), QStringLiteral("xy\n0B "));

        // Clearing forgets the edits.
        pane.clear();
        QVERIFY(!pane.isUndoAvailable() && !pane.isRedoAvailable());
    }

    // A triple click selects the line; a double click and a drag select word by word.
    void clicksSelectAsInQTextEdit()
    {
        Twins twins;
        twins.append(QStringLiteral("\nalpha beta gamma"));
        twins.append(QStringLiteral("\ndelta epsilon"));
        QVERIFY(QTest::qWaitForWindowExposed(&twins.pane));
        auto both = [&](auto &&fn) {
            fn(twins.pane.viewport(), [&](Pos p) { return pointOf(twins.pane, p); });
            fn(twins.edit.viewport(), [&](Pos p) {
                QTextCursor c(twins.edit.document()->findBlockByNumber(p.line));
                c.setPosition(c.position() + p.offset);
                return twins.edit.cursorRect(c).center();
            });
        };
        auto compare = [&] {
            QCOMPARE(twins.pane.cursorPosition(), twins.editPosition(twins.edit.textCursor().position()));
            QCOMPARE(twins.pane.anchorPosition(), twins.editPosition(twins.edit.textCursor().anchor()));
        };
        both([](QWidget *w, auto pointOf) {
            const QPoint p = pointOf(Pos{1, 8});
            QTest::mouseClick(w, Qt::LeftButton, {}, p);
            QTest::mouseDClick(w, Qt::LeftButton, {}, p);
            QTest::mouseClick(w, Qt::LeftButton, {}, p);
        });
        compare();
        QVERIFY(twins.pane.hasSelection());

        // Press, double-click, drag onto the next line's second word.
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        both([](QWidget *w, auto pointOf) {
            const QPoint p = pointOf(Pos{1, 8});
            QTest::mouseClick(w, Qt::LeftButton, {}, p);
            QTest::mousePress(w, Qt::LeftButton, {}, p);
            QMouseEvent dbl(QEvent::MouseButtonDblClick, p, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(w, &dbl);
            const QPoint to = pointOf(Pos{2, 11});
            QMouseEvent move(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(w, &move);
            QTest::mouseRelease(w, Qt::LeftButton, {}, to);
        });
        compare();
        QCOMPARE(twins.pane.selectedText(), QStringLiteral("beta gamma\ndelta epsilon"));
    }

    // PgDn moves the view a page at the first press, as a QTextEdit does.
    void pageKeysScrollAPage()
    {
        Twins twins;
        for (int i = 0; i < 100; ++i)
            twins.append(QStringLiteral("\nline %1").arg(i));
        twins.place({0, 0});
        twins.pane.verticalScrollBar()->setValue(0);
        twins.edit.verticalScrollBar()->setValue(0);
        QTest::keyClick(&twins.pane, Qt::Key_PageDown);
        QTest::keyClick(&twins.edit, Qt::Key_PageDown);
        QVERIFY(twins.pane.verticalScrollBar()->value() > 0);
        QCOMPARE(twins.pane.cursorPosition(), twins.editPosition(twins.edit.textCursor().position()));
        const int rowHeight = int(twins.pane.characterRect({1, 0}).height());
        QCOMPARE(twins.pane.verticalScrollBar()->value(), twins.edit.verticalScrollBar()->value() / rowHeight);
        QTest::keyClick(&twins.pane, Qt::Key_PageUp);
        QCOMPARE(twins.pane.verticalScrollBar()->value(), 0);
    }

    // Tab stays in an editable pane; a read-only one passes the focus on.
    void tabIsTypedNotAFocusMove()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *pane = new OutputView;
        auto *other = new QLineEdit;
        layout->addWidget(pane);
        layout->addWidget(other);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        pane->setFocus();
        QTest::keyClick(pane, Qt::Key_Tab);
        QCOMPARE(pane->text(), QStringLiteral("\t"));
        QVERIFY(pane->hasFocus());
        pane->setReadOnly(true);
        QTest::keyClick(pane, Qt::Key_Tab);
        QVERIFY(other->hasFocus());
        QCOMPARE(pane->text(), QStringLiteral("\t"));
    }

    // A drag below the pane scrolls, slowly near its edge and faster farther away, near
    // the edge as fast as in a QTextEdit (which goes by the pointer's place on the screen).
    void dragOutsideScrollsAsQTextEdit()
    {
        Twins twins(300);
        for (int i = 0; i < 3000; ++i)
            twins.append(QStringLiteral("\nline %1").arg(i));
        const int rowHeight = int(twins.pane.characterRect({1, 0}).height());
        auto scrolledIn = [&](QAbstractScrollArea *w, int below, int ms) {
            QScrollBar *bar = w->verticalScrollBar();
            bar->setValue(0);
            QTest::mousePress(w->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
            const QPoint at(10, w->viewport()->height() + below);
            QCursor::setPos(w->viewport()->mapToGlobal(at));
            QMouseEvent move(QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(w->viewport(), &move);
            QTest::qWait(ms);
            QTest::mouseRelease(w->viewport(), Qt::LeftButton, {}, at);
            // In pixels: the pane scrolls by rows.
            return bar->value() * (w == &twins.pane ? rowHeight : 1);
        };
        for (const int below : {3, 20}) {
            const int pane = scrolledIn(&twins.pane, below, 600), edit = scrolledIn(&twins.edit, below, 600);
            QVERIFY2(pane > 0 && pane >= edit * 0.75 && pane <= edit * 1.33,
                     qPrintable(QStringLiteral("%1 px below: the pane %2 px, a QTextEdit %3").arg(below).arg(pane).arg(edit)));
        }
        const int near = scrolledIn(&twins.pane, 3, 300), far = scrolledIn(&twins.pane, 150, 300);
        QVERIFY2(far > 3 * near, qPrintable(QStringLiteral("%1 near, %2 far").arg(near).arg(far)));
        QVERIFY(twins.pane.hasSelection());
    }
};

NEROLITH_TEST_MAIN(TestOutputView)
#include "tst_outputview.moc"
