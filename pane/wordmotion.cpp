/*
 * Moves a position within its line by reading the neighbouring characters, and leaves steps across
 * a line's edge to the LineStore.
 */
#include "pane/wordmotion.h"

#include <QString>
#include <QStringView>

bool isWordChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_') || c.isMark(); }

bool isWordSeparator(QChar c)
{
    return QStringView(u".,?!@#$:;-<>[](){}=/+%&^*'\"`~|\\").contains(c);
}

TextPosition wordStart(const LineStore &store, TextPosition p)
{
    const QString text = store.lineText(p.line);
    // The offset must not exceed the line's length, as the character before it is read at once.
    while (p.offset > 0 && isWordChar(text[p.offset - 1]))
        --p.offset;
    return p;
}

TextPosition wordEnd(const LineStore &store, TextPosition p)
{
    const QString text = store.lineText(p.line);
    while (p.offset < text.size() && isWordChar(text[p.offset]))
        ++p.offset;
    return p;
}

TextPosition previousWord(const LineStore &store, TextPosition p)
{
    if (p.offset == 0)
        return store.previousCharacter(p);
    const QString text = store.lineText(p.line);
    int i = p.offset;
    // In "foo, bar" offset 5 goes back over the blank to 4, then over the comma to 3; the next
    // call goes from 3 to 0.
    while (i > 0 && text[i - 1].isSpace())
        --i;
    if (i > 0 && isWordSeparator(text[i - 1])) {
        while (i > 0 && isWordSeparator(text[i - 1]))
            --i;
    } else {
        while (i > 0 && !text[i - 1].isSpace() && !isWordSeparator(text[i - 1]))
            --i;
    }
    return {p.line, i};
}

TextPosition nextWord(const LineStore &store, TextPosition p)
{
    const QString text = store.lineText(p.line);
    if (p.offset >= text.size())
        return store.nextCharacter(p);
    int i = p.offset;
    if (isWordSeparator(text[i])) {
        while (i < text.size() && isWordSeparator(text[i]))
            ++i;
    } else {
        while (i < text.size() && !text[i].isSpace() && !isWordSeparator(text[i]))
            ++i;
    }
    // From a blank neither loop above moves, so only the blanks are crossed. In "foo, bar" the
    // stops from 0 are 3 and 5.
    while (i < text.size() && text[i].isSpace())
        ++i;
    return {p.line, i};
}
