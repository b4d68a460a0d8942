#pragma once
// The output pane's text, line by line. Each line is stored compactly: a line of
// hexadecimal pairs ("0A FF ", one letter case) as its bytes after an optional timestamp
// prefix, other Latin-1 text one byte a character, anything else as UTF-16. Text is made
// only when a line, a range or the whole is asked for, so hours of received data fit.
//
// Text is cut into lines the way QTextEdit cuts inserted text into blocks, and the store
// always holds at least one line, as an empty QTextEdit holds one block.

#include <algorithm>
#include <cstdint>
#include <deque>

#include <QByteArray>
#include <QString>
#include <QStringView>

#include "formats/timestamp.h"

class QIODevice;

// A place in the text: a line and a character offset in it.
struct TextPosition {
    int line = 0;
    int offset = 0;
    bool operator==(const TextPosition &o) const { return line == o.line && offset == o.offset; }
    bool operator!=(const TextPosition &o) const { return !(*this == o); }
    bool operator<(const TextPosition &o) const
    {
        return line < o.line || (line == o.line && offset < o.offset);
    }
};

class LineStore {
public:
    // Colours are 32-bit ARGB values, 0xAARRGGBB.
    static constexpr std::uint32_t BLACK = 0xff000000;

    LineStore();

    int lineCount() const { return int(_lines.size()); }
    int lineLength(int line) const { return lengthOf(_lines[size_t(line)]); }
    QString lineText(int line) const;
    // `count` characters of a line from `from`, both cut to the line.
    QString lineText(int line, int from, int count) const;
    std::uint32_t lineColor(int line) const { return _lines[size_t(line)].color; }
    // The characters of a line of Latin-1 text, one byte each, as they are stored, or
    // nullptr for a line kept in another form. For searches that need no copy.
    const QByteArray *latin1Data(int line) const
    {
        const Line &l = _lines[size_t(line)];
        return l.kind == Latin1 ? &l.data : nullptr;
    }
    // The offset where a line of hexadecimal pairs has its first pair (after its
    // timestamp prefix), or -1 for a line of other text.
    int pairsStart(int line) const;

    TextPosition end() const { return {lineCount() - 1, lineLength(lineCount() - 1)}; }
    // The nearest position that exists.
    TextPosition clamp(TextPosition position) const;

    // Adds `text` at the end: its first part continues the last line (keeping that line's
    // colour), every line feed, carriage return (alone or before a line feed) and
    // paragraph separator begins a new line in `color`. Returns the first line whose text
    // changed.
    int append(QStringView text, std::uint32_t color);
    // Puts `text` in place of what lies between two positions; the lines concerned take
    // the colour of the first. Returns the position just after the new text.
    TextPosition replace(TextPosition from, TextPosition to, QStringView text);
    void clear();

    // The text between two positions (in either order), lines joined by line feeds.
    QString text(TextPosition from, TextPosition to) const;
    // The number of characters text(from, to) has, found without making it.
    qint64 textLength(TextPosition from, TextPosition to) const;
    QString text() const { return text({0, 0}, end()); }
    // The whole text as UTF-8, written `pieceSize` bytes or so at a time, so that no copy
    // of the whole is ever held. False when the device refuses a write.
    bool writeUtf8(QIODevice *device, int pieceSize = 1 << 20) const;
    // What an append of `text` adds to what writeUtf8 writes: the text as UTF-8 with
    // every line break the store splits at written as one line feed. A capture of the
    // appends thus holds the bytes a saved log would hold for them.
    static QByteArray appendedUtf8(QStringView text);

    // Calls fn(line, text) for the lines from `from` on, until fn returns false.
    template <typename Fn>
    void forEachLine(int from, Fn fn) const
    {
        for (int i = std::max(0, from); i < lineCount(); ++i)
            if (!fn(i, lineText(i)))
                return;
    }

private:
    enum Kind : std::uint8_t { Latin1, Utf16, HexUpper, HexLower };

    struct Line {
        QByteArray data;
        std::uint32_t color = BLACK;
        Kind kind = Latin1;
        std::uint8_t stampSize = 0;
        char stamp[TIMESTAMP_SIZE] = {};
    };

    static Line makeLine(QStringView text, std::uint32_t color);
    static int lengthOf(const Line &line);
    static QString textOf(const Line &line, int from, int count);

    std::deque<Line> _lines;
};
