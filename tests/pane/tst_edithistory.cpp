// The undo history of the pane's edits, driven as the pane drives it: each key replaces
// text in the store and records the edit. Held against a QTextDocument edited by a
// QTextCursor with the same keys: the same text, the same steps to undo and redo, the
// cursor where a QTextDocument leaves it. Where the pane keeps a rule of its own, the
// outcome is given.

#include <QGuiApplication>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "pane/edithistory.h"
#include "testhome.h"

namespace QTest {
// QCOMPARE calls this to print both positions when they differ. QTest frees the returned string
// with delete[], so it has to be a qstrdup copy and not a pointer into the temporary byte array.
template <>
char *toString(const TextPosition &p)
{
    return qstrdup(QStringLiteral("(%1, %2)").arg(p.line).arg(p.offset).toLatin1().constData());
}
} // namespace QTest

namespace {

const QString START = QStringLiteral("first\nabcdefgh\nlast");

// A store with its history and a cursor, edited as the pane edits.
struct Pane {
    LineStore store;
    EditHistory history;
    // The two are equal when nothing is selected. Every edit and every restored step leaves them
    // equal, so a selection lasts until the next edit at most.
    TextPosition anchor, cursor;

    explicit Pane(const QString &text) { store.append(text, LineStore::BLACK); }

    void replace(TextPosition from, TextPosition to, const QString &text, bool typing = false)
    {
        // The ends may come in either order: a selection can run backwards, and "delete" passes
        // the position after the cursor first.
        if (to < from)
            std::swap(from, to);
        // A key that changes nothing, such as a backspace at the very start, must not be recorded,
        // or it would leave an empty step to undo.
        if (from == to && text.isEmpty())
            return;
        EditHistory::Edit edit;
        edit.at = from;
        // The removed piece has to be read before the store changes, as the same range holds other
        // text afterwards.
        edit.removed = store.piece(from, to);
        const TextPosition end = store.replace(from, to, text);
        // The inserted piece is read back from the store rather than built from the argument, so
        // that it carries what the store keeps with the text, colours included.
        edit.inserted = store.piece(from, end);
        edit.typing = typing && !text.contains(QLatin1Char('\n'));
        // Only a removal inside one line is marked as deleting. One that takes a line break, such
        // as a backspace at 1:0, goes unmarked and so stays a step of its own.
        edit.deleting = text.isEmpty() && from.line == to.line;
        history.record(std::move(edit));
        anchor = cursor = end;
    }

    // Puts a step straight into the store without recording it, since recording would make undo
    // itself a new edit. The range to replace starts at the step's position and reaches as far as
    // the text to remove extends. An empty step, from a history with nothing left, changes neither
    // text nor cursor.
    void restore(const std::optional<EditHistory::Restore> &step)
    {
        if (step)
            anchor = cursor = store.replace(step->at, step->remove.endFrom(step->at), step->put);
    }

    // Writes the colour runs as one comparable string: a run at offset 4 in 0xff0000ff gives
    // "4:ff0000ff ". The bar after each line keeps runs of neighbouring lines apart, so a colour
    // on the wrong line is noticed.
    QString colors() const
    {
        QString runs;
        for (int line = 0; line < store.lineCount(); ++line) {
            for (const ColorRun &run : store.lineColors(line))
                runs += QStringLiteral("%1:%2 ").arg(run.start).arg(run.color, 0, 16);
            runs += QLatin1Char('|');
        }
        return runs;
    }
};

// One key or command of a script: "at L:O", "select L:O L:O", "type TEXT" (a key for each
// character), "paste TEXT", "backspace", "delete", "undo", "redo".
TextPosition positionIn(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    return {parts.value(0).toInt(), parts.value(1).toInt()};
}

void apply(Pane &pane, const QString &step)
{
    const QString command = step.section(QLatin1Char(' '), 0, 0);
    // Everything after the first blank belongs to the argument, with further blanks and line
    // breaks kept, so "paste p\nq" pastes two lines.
    const QString argument = step.section(QLatin1Char(' '), 1);
    const bool selected = pane.anchor != pane.cursor;
    if (command == QLatin1String("at")) {
        pane.anchor = pane.cursor = positionIn(argument);
    } else if (command == QLatin1String("select")) {
        pane.anchor = positionIn(argument.section(QLatin1Char(' '), 0, 0));
        pane.cursor = positionIn(argument.section(QLatin1Char(' '), 1, 1));
    } else if (command == QLatin1String("type")) {
        // Each character is recorded as an edit of its own, and joining them is left to the
        // history. With "type xy" over a selection, x replaces the selected text and y is then
        // inserted at the collapsed cursor.
        for (const QChar c : argument)
            pane.replace(pane.anchor, pane.cursor, c, true);
    } else if (command == QLatin1String("paste")) {
        pane.replace(pane.anchor, pane.cursor, argument);
    } else if (command == QLatin1String("backspace")) {
        // Backspace goes back by one code point while delete goes forward by one character, so the
        // two can take different amounts where a letter carries combining marks.
        pane.replace(selected ? pane.anchor : pane.store.previousCodePoint(pane.cursor), pane.cursor, QString());
    } else if (command == QLatin1String("delete")) {
        pane.replace(selected ? pane.anchor : pane.store.nextCharacter(pane.cursor), pane.cursor, QString());
    } else if (command == QLatin1String("undo")) {
        pane.restore(pane.history.undo());
    } else if (command == QLatin1String("redo")) {
        pane.restore(pane.history.redo());
    } else {
        // QFAIL returns from this function only. The calling loop goes on with the next step, but
        // the test is already marked as failed.
        QFAIL(qPrintable(QStringLiteral("unknown step %1").arg(step)));
    }
}

// The same script on a QTextDocument, each key as a QTextEdit carries it out.
struct Document {
    QTextDocument document;
    // Declared after the document because its initializer takes the document's address; members
    // are constructed in the order of declaration.
    QTextCursor cursor{&document};

    // setPlainText() also resets the undo history, so the starting text is not a step that could
    // be undone.
    explicit Document(const QString &text) { document.setPlainText(text); }

    int absolute(TextPosition p) const { return document.findBlockByNumber(p.line).position() + p.offset; }
    TextPosition positionOf(int absolute) const
    {
        const QTextBlock block = document.findBlock(absolute);
        return {block.blockNumber(), absolute - block.position()};
    }
    // toRawText() ends blocks with U+2029 where the store has line feeds, so these are exchanged
    // before the texts are compared.
    QString text() const { return document.toRawText().replace(QChar::ParagraphSeparator, QLatin1Char('\n')); }

    void apply(const QString &step)
    {
        const QString command = step.section(QLatin1Char(' '), 0, 0);
        const QString argument = step.section(QLatin1Char(' '), 1);
        if (command == QLatin1String("at")) {
            cursor.setPosition(absolute(positionIn(argument)));
        } else if (command == QLatin1String("select")) {
            cursor.setPosition(absolute(positionIn(argument.section(QLatin1Char(' '), 0, 0))));
            cursor.setPosition(absolute(positionIn(argument.section(QLatin1Char(' '), 1, 1))),
                               QTextCursor::KeepAnchor);
        } else if (command == QLatin1String("type")) {
            for (const QChar c : argument)
                cursor.insertText(c);
        } else if (command == QLatin1String("paste")) {
            // A paste is one edit block, as QTextEdit inserts it.
            cursor.beginEditBlock();
            cursor.insertText(argument);
            cursor.endEditBlock();
        } else if (command == QLatin1String("backspace")) {
            // With a selection, deletePreviousChar() and deleteChar() remove just the selected
            // text, so no case for it is needed here as in the pane's version.
            cursor.deletePreviousChar();
        } else if (command == QLatin1String("delete")) {
            cursor.deleteChar();
        } else if (command == QLatin1String("undo")) {
            // Passing the cursor makes the document move it to where the change was undone, which
            // is the position the pane's cursor is compared with.
            document.undo(&cursor);
        } else if (command == QLatin1String("redo")) {
            document.redo(&cursor);
        }
    }
};

} // namespace

class TestEditHistory : public QObject {
    Q_OBJECT

private slots:
    void stepsAsQTextDocument_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::newRow("typed characters are one step") << QStringList{"at 1:1", "type xyz", "undo", "redo"};
        QTest::newRow("typing elsewhere is a new step")
            << QStringList{"at 1:1", "type ab", "at 1:5", "type c", "undo", "undo", "redo"};
        // After "ab" at 1:2 the cursor stands at 1:4. Going back to 1:2 puts c in front of them,
        // so the single undo must take c and leave "ab".
        QTest::newRow("typing before the last typed characters is a new step")
            << QStringList{"at 1:2", "type ab", "at 1:2", "type c", "undo"};
        QTest::newRow("a line break ends the typing")
            << QStringList{"at 1:1", "type a", "paste \n", "type b", "undo", "undo", "undo"};
        QTest::newRow("backspaces in a line are one step") << QStringList{"at 1:4", "backspace", "backspace", "backspace", "undo"};
        QTest::newRow("deletes in a line are one step") << QStringList{"at 1:1", "delete", "delete", "delete", "undo"};
        QTest::newRow("backspace, then delete where it stopped")
            << QStringList{"at 1:3", "backspace", "delete", "undo", "redo"};
        QTest::newRow("delete, then backspace") << QStringList{"at 1:3", "delete", "backspace", "undo"};
        QTest::newRow("backspaces elsewhere are a new step")
            << QStringList{"at 1:5", "backspace", "at 1:2", "backspace", "undo", "undo"};
        // The first backspace joins the lines to "firstabcdefgh" with the cursor at 0:5, and the
        // second removes the t. Two undos bring back first the t, then the line break.
        QTest::newRow("backspace over a line break is a step of its own")
            << QStringList{"at 1:0", "backspace", "backspace", "undo", "undo", "redo", "redo"};
        QTest::newRow("typing over a selection is one step")
            << QStringList{"select 1:1 1:3", "type xy", "undo", "redo"};
        QTest::newRow("a selection across lines deleted")
            << QStringList{"select 0:2 2:1", "delete", "undo", "redo"};
        QTest::newRow("steps undone and redone in order")
            << QStringList{"at 1:2", "paste p\nq", "type z", "at 0:0", "delete", "undo", "undo", "undo", "redo",
                           "redo", "redo"};
        // Here redo has nothing to do, as typing y dropped the undone x. The first undo takes y,
        // and the second finds the history empty.
        QTest::newRow("a new edit forgets what could be redone")
            << QStringList{"at 1:1", "type x", "undo", "type y", "redo", "undo", "undo"};
        // Undoing y returns the cursor to 1:0, away from the x at 1:2, so w must not join the x
        // although that is again the latest step.
        QTest::newRow("typing after an undo of the step after it")
            << QStringList{"at 1:2", "type x", "at 1:0", "type y", "undo", "type w", "undo", "undo"};
    }

    void stepsAsQTextDocument()
    {
        QFETCH(QStringList, script);
        Pane pane(START);
        Document reference(START);
        // Both sides are compared after every step and not just at the end, so a failure names the
        // step where they part. Comparing canUndo() and canRedo() catches edits joined or split
        // differently even while the texts still agree.
        for (const QString &step : script) {
            apply(pane, step);
            reference.apply(step);
            QVERIFY2(pane.store.text() == reference.text(), qPrintable(step));
            QVERIFY2(pane.history.canUndo() == reference.document.isUndoAvailable(), qPrintable(step));
            QVERIFY2(pane.history.canRedo() == reference.document.isRedoAvailable(), qPrintable(step));
            QCOMPARE(pane.cursor, reference.positionOf(reference.cursor.position()));
        }
    }

    // A QTextDocument joins typing to a step made again and keeps a backspace over freshly
    // typed text apart from the next; the pane does neither.
    void stepsByThePanesOwnRules_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("redo");
        // The redo leaves the cursor right behind "ab", where c would otherwise continue the
        // typing. The last undo takes c alone, so "ab" is still there to undo and c to redo.
        QTest::newRow("typing after a redo is a step of its own")
            << QStringList{"at 1:1", "type ab", "undo", "redo", "type c", "undo"} << "first\naabbcdefgh\nlast" << true;
        // The backspaces take the typed z and then the older b, leaving "acdefgh". One undo brings
        // back both, and the typing of z remains as an earlier step.
        QTest::newRow("backspaces over typed and older text are one step")
            << QStringList{"at 1:2", "type z", "backspace", "backspace", "undo"} << "first\nabzcdefgh\nlast" << true;
    }

    void stepsByThePanesOwnRules()
    {
        QFETCH(QStringList, script);
        QFETCH(QString, text);
        QFETCH(bool, redo);
        Pane pane(START);
        for (const QString &step : script)
            apply(pane, step);
        QCOMPARE(pane.store.text(), text);
        QVERIFY(pane.history.canUndo());
        QCOMPARE(pane.history.canRedo(), redo);
    }

    // Every state comes back in its colours, the oldest steps beyond the last STEPS are
    // forgotten, and clearing forgets everything.
    void keepsTheLastStepsWithTheirColours()
    {
        Pane pane(QStringLiteral("sent"));
        pane.store.append(QStringLiteral("\nreceived"), 0xff0000ff);
        QStringList texts{pane.store.text()}, colors{pane.colors()};
        // Each step of its own: a line joined, then a paste at the line's start.
        apply(pane, QStringLiteral("at 1:0"));
        apply(pane, QStringLiteral("backspace"));
        // With the joined line this makes STEPS + 1 steps, one more than the history keeps. Each
        // state is noted before its step, so index 0 is the start, 1 the joined line and 2 the
        // text after the first paste.
        for (int i = 0; i < EditHistory::STEPS; ++i) {
            texts << pane.store.text();
            colors << pane.colors();
            apply(pane, QStringLiteral("at 0:0"));
            apply(pane, QStringLiteral("paste %1\n").arg(i));
        }
        texts << pane.store.text();
        colors << pane.colors();

        int undone = 0;
        while (pane.history.canUndo()) {
            pane.restore(pane.history.undo());
            ++undone;
            // The last entry is the current text, so after one undo the text must equal the last
            // but one. After STEPS undos this reaches index 1, the joined line.
            QCOMPARE(pane.store.text(), texts[texts.size() - 1 - undone]);
            QCOMPARE(pane.colors(), colors[colors.size() - 1 - undone]);
        }
        QCOMPARE(undone, EditHistory::STEPS);
        QVERIFY(!pane.history.undo());
        // The joined line, the oldest step, stays.
        QCOMPARE(pane.store.text(), QStringLiteral("sentreceived"));
        for (int redone = 1; pane.history.canRedo(); ++redone) {
            pane.restore(pane.history.redo());
            // Redoing starts from the joined line at index 1, so the first redo must give index 2.
            QCOMPARE(pane.store.text(), texts[1 + redone]);
            QCOMPARE(pane.colors(), colors[1 + redone]);
        }
        QCOMPARE(pane.store.text(), texts.last());
        QVERIFY(!pane.history.redo());

        // One step is undone first so that there is something to redo when clear() is called;
        // otherwise the check of canRedo() would hold without it.
        pane.restore(pane.history.undo());
        pane.history.clear();
        QVERIFY(!pane.history.canUndo() && !pane.history.canRedo());
    }
};

NEROLITH_GUI_TEST_MAIN(TestEditHistory)
#include "tst_edithistory.moc"
