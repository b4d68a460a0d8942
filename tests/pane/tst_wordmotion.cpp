// Moving by words: Ctrl+Left and Ctrl+Right stop where a QTextCursor's PreviousWord and
// NextWord stop, also across line ends, and a double click on a word character takes the
// word a QTextCursor selects under it. Next to a separator or in blanks a double click
// takes the run of word characters there, which may be empty.

#include <QGuiApplication>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "pane/wordmotion.h"
#include "testhome.h"

namespace QTest {
template <>
char *toString(const TextPosition &p)
{
    return qstrdup(QStringLiteral("(%1, %2)").arg(p.line).arg(p.offset).toLatin1().constData());
}
} // namespace QTest

namespace {

// The store and a QTextDocument holding the same lines.
struct Twins {
    LineStore store;
    QTextDocument document;

    explicit Twins(const QString &text)
    {
        store.append(text, LineStore::BLACK);
        document.setPlainText(text);
    }

    // Where a QTextCursor at `p` lands after `move`.
    TextPosition moved(TextPosition p, QTextCursor::MoveOperation move) const
    {
        QTextCursor cursor(document.findBlockByNumber(p.line));
        cursor.setPosition(cursor.position() + p.offset);
        cursor.movePosition(move);
        return positionOf(cursor.position());
    }

    // The ends of the word a QTextCursor at `p` selects.
    std::pair<TextPosition, TextPosition> wordUnder(TextPosition p) const
    {
        QTextCursor cursor(document.findBlockByNumber(p.line));
        cursor.setPosition(cursor.position() + p.offset);
        cursor.select(QTextCursor::WordUnderCursor);
        return {positionOf(cursor.selectionStart()), positionOf(cursor.selectionEnd())};
    }

    TextPosition positionOf(int absolute) const
    {
        const QTextBlock block = document.findBlock(absolute);
        return {block.blockNumber(), absolute - block.position()};
    }
};

} // namespace

class TestWordMotion : public QObject {
    Q_OBJECT

private slots:
    void movesAsQTextCursor_data()
    {
        QTest::addColumn<QString>("line");
        QTest::newRow("words, a separator, a run of blanks") << QStringLiteral("one two.three  four");
        QTest::newRow("runs of separators") << QStringLiteral("a.b,,c  d-e");
        QTest::newRow("blanks at both ends") << QStringLiteral("  lead trail  ");
        QTest::newRow("underscores, digits, Latin-1") << QString::fromUtf8("x__y 12ab \xc3\xa9lan");
        QTest::newRow("combining marks") << QString::fromUtf8("e\xcc\x81t\xc3\xa9 caf\x65\xcc\x81!");
        QTest::newRow("brackets and operators") << QStringLiteral("foo(bar) = baz;");
        QTest::newRow("a tab") << QStringLiteral("tab\there");
        QTest::newRow("hex pairs after a timestamp") << QStringLiteral("12:00:00.000:0A FF 31 ");
        QTest::newRow("beyond Latin-1") << QString::fromUtf8("\xce\xa9mega \xd0\xb4\xd0\xb0\xd1\x82\xd1\x87\xd0\xb8\xd0\xba-2");
        QTest::newRow("empty") << QString();
    }

    // Every offset of the line, which lies between two others so that the moves from its
    // ends go on to them.
    void movesAsQTextCursor()
    {
        QFETCH(QString, line);
        const Twins twins(QStringLiteral("first line\n") + line + QStringLiteral("\nlast line"));
        for (int offset = 0; offset <= line.size(); ++offset) {
            const TextPosition p{1, offset};
            QCOMPARE(nextWord(twins.store, p), twins.moved(p, QTextCursor::NextWord));
            QCOMPARE(previousWord(twins.store, p), twins.moved(p, QTextCursor::PreviousWord));
            if (offset < line.size() && isWordChar(line.at(offset))) {
                const auto [start, end] = twins.wordUnder(p);
                QCOMPARE(wordStart(twins.store, p), start);
                QCOMPARE(wordEnd(twins.store, p), end);
            }
        }
    }

    // Where a QTextCursor would take the separator or the blanks instead.
    void wordIsTheRunOfWordCharacters_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::newRow("at a word's end, before a bracket") << QStringLiteral("foo(bar)") << 3 << 0 << 3;
        QTest::newRow("at a word's start, after a bracket") << QStringLiteral("foo(bar)") << 4 << 4 << 7;
        QTest::newRow("between two separators") << QStringLiteral("a.,b") << 2 << 2 << 2;
        QTest::newRow("in a run of blanks") << QStringLiteral("one   two") << 4 << 4 << 4;
        QTest::newRow("underscores join") << QStringLiteral("(snake_case)") << 6 << 1 << 11;
        QTest::newRow("a mark joins its letter")
            << QString::fromUtf8("(e\xcc\x81t\xc3\xa9)") << 2 << 1 << 5;
        QTest::newRow("at the line's end") << QStringLiteral("end") << 3 << 0 << 3;
    }

    void wordIsTheRunOfWordCharacters()
    {
        QFETCH(QString, line);
        QFETCH(int, offset);
        QFETCH(int, start);
        QFETCH(int, end);
        LineStore store;
        store.append(QStringLiteral("first\n") + line, LineStore::BLACK);
        QCOMPARE(wordStart(store, {1, offset}), (TextPosition{1, start}));
        QCOMPARE(wordEnd(store, {1, offset}), (TextPosition{1, end}));
    }
};

NEROLITH_GUI_TEST_MAIN(TestWordMotion)
#include "tst_wordmotion.moc"
