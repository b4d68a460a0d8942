#pragma once
// The output pane's text, line by line. Each line is stored compactly: a line of
// hexadecimal pairs ("0A FF ", one letter case) as its bytes after an optional timestamp
// prefix, a row of a hex dump (formats/hexdump) as a share of its line's bytes, other
// Latin-1 text one byte a character, anything else as UTF-16. Text is made only when a
// line, a range or the whole is asked for, so hours of received data fit.
//
// Text is cut into lines the way QTextEdit cuts inserted text into blocks, and the store
// always holds at least one line, as an empty QTextEdit holds one block. A line is in one
// colour unless an edit joined parts of several: then it keeps a run for each part.

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QVector>

#include "formats/colorrun.h"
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

// A received line, or a part of one, as the pane shows it and a text capture writes it.
struct ReceivedText {
    enum Form : std::uint8_t {
        Text,     // `text`
        Latin1,   // `bytes` as Latin-1 characters
        Pairs,    // `bytes` as hexadecimal pairs
        Dump,     // `bytes` as rows of a hex dump, the first at `offset`
    };
    Form form = Latin1;
    QString stamp;            // before the line (a dump: before its first row); empty: none
    QByteArray bytes;
    QString text;
    bool upperCase = true;    // the digits of Pairs and Dump
    // Goes on in the last line rather than beginning one (Text, Latin1, Pairs; the rows
    // of a dump always begin their own lines).
    bool continues = false;
    quint32 offset = 0;       // Dump: where its first byte is in the line
    // Text: the colours of `text` (runs from 0 on); empty: all of it in the append's
    // colour. The stamp is in the append's colour.
    QVector<ColorRun> runs;
};

class LineStore {
    enum Kind : std::uint8_t { Latin1, Utf16, HexUpper, HexLower, DumpUpper, DumpLower };

    struct Line {
        // A row of a dump shares its line's part with the part's other rows: the offset
        // of the part's first byte (four bytes, little-endian), then the part's bytes.
        QByteArray data;
        QVector<ColorRun> runs;   // empty while the whole line is in `color`
        std::uint32_t color = 0xff000000;
        Kind kind = Latin1;
        std::uint8_t stampSize = 0;
        char stamp[TIMESTAMP_SIZE] = {};
        // A row of a dump: where its bytes begin among the part's. It fits where the
        // struct had room, so a line of any other form costs nothing more.
        std::uint32_t begin = 0;
    };

public:
    // Colours are 32-bit ARGB values, 0xAARRGGBB.
    static constexpr std::uint32_t BLACK = 0xff000000;

    // A part of the text with its colours, as the undo history keeps it: whole lines stay
    // in their compact form and share their bytes with the store until either changes.
    class Piece {
    public:
        bool isEmpty() const { return _lines.size() == 1 && lengthOf(_lines.front()) == 0; }
        // Where the piece ends when it is put at `at`.
        TextPosition endFrom(TextPosition at) const;
        // The text of `a` followed by that of `b`.
        static Piece joined(const Piece &a, const Piece &b);

    private:
        friend class LineStore;
        std::deque<Line> _lines;
    };

    LineStore();

    int lineCount() const { return int(_lines.size()); }
    int lineLength(int line) const { return lengthOf(_lines[size_t(line)]); }
    QString lineText(int line) const;
    // `count` characters of a line from `from`, both cut to the line.
    QString lineText(int line, int from, int count) const;
    // The colour of the line's first character (of an empty line, the colour it began in).
    std::uint32_t lineColor(int line) const { return _lines[size_t(line)].color; }
    // The line's colours, at least one run, the first at 0.
    QVector<ColorRun> lineColors(int line) const;
    // Whether each character of the line is a whole character on its own: no surrogate
    // pairs, marks or other clusters (a hex or Latin-1 line).
    bool isSimple(int line) const { return _lines[size_t(line)].kind != Utf16; }
    // The characters of a Latin-1 line, one byte each, or null for a line of another form.
    const QByteArray *latin1(int line) const
    {
        const Line &l = _lines[size_t(line)];
        return l.kind == Latin1 ? &l.data : nullptr;
    }
    // The offset where a line of hexadecimal pairs has its first pair (after its
    // timestamp prefix), or -1 for a line of other text (a dump row included).
    int pairsStart(int line) const;
    // Whether the line shows received bytes as pairs: a line of pairs or a dump row.
    bool showsBytes(int line) const;
    bool isDumpRow(int line) const;
    // Of such a line: its bytes, and where the pair of its byte `index` begins.
    QByteArray lineBytes(int line) const;
    int byteOffset(int line, int index) const;
    // Where a dump row's ASCII column begins (after its bar), or -1 for another line.
    int asciiStart(int line) const;
    // A dump row's text as Latin-1 (all of it is ASCII).
    QByteArray dumpLatin1(int line) const;
    // What a dump row's wrapping depends on beside the width, when its text has blanks
    // only where every row of its kind has them (not in its ASCII column, and in its stamp
    // only before the digits): rows of the same shape wrap alike. -1 for any other row.
    int dumpShape(int line) const;

    TextPosition end() const { return {lineCount() - 1, lineLength(lineCount() - 1)}; }
    // The nearest position that exists.
    TextPosition clamp(TextPosition position) const;

    // Adds `text` at the end: its first part continues the last line (keeping that line's
    // colour), every line feed, carriage return (alone or before a line feed) and
    // paragraph separator begins a new line in `color`. Returns the first line whose text
    // changed.
    int append(QStringView text, std::uint32_t color);
    // The same as append("\n" + stamp + the pairs of `bytes`) in the letter case asked,
    // without the text: the line keeps the bytes it is stored as anyway. `stamp` is a
    // timestamp prefix or empty.
    int appendPairs(QStringView stamp, const QByteArray &bytes, bool upperCase,
                    std::uint32_t color);
    // What appendPairs adds to what writeUtf8 writes, as appendedUtf8 tells for text.
    static QByteArray appendedPairsUtf8(QStringView stamp, const QByteArray &bytes,
                                        bool upperCase);
    // The same as append("\n" + stamp + `bytes` as Latin-1), without the UTF-16 text.
    int appendLatin1(QStringView stamp, const QByteArray &bytes, std::uint32_t color);
    // What appendLatin1 adds to what writeUtf8 writes.
    static QByteArray appendedLatin1Utf8(QStringView stamp, const QByteArray &bytes);
    // The rows of a hex dump of `bytes` (formats/hexdump), the first at `offset`, each a
    // line of its own: the first after `stamp`, the others after blanks as wide as it.
    // The rows share the bytes, which are stored once.
    int appendDump(QStringView stamp, const QByteArray &bytes, bool upperCase, quint32 offset,
                   std::uint32_t color);
    // Adds a received line or part as `received` says (appendPairs, appendLatin1,
    // appendDump or append), the text of one that continues without a line break before it.
    int appendReceived(const ReceivedText &received, std::uint32_t color);
    // What appendReceived adds to what writeUtf8 writes.
    static QByteArray receivedUtf8(const ReceivedText &received);
    // Puts `text` in place of what lies between two positions, in the colour that typing
    // there takes (typingColor); the text around keeps its colours. Returns the position
    // just after the new text.
    TextPosition replace(TextPosition from, TextPosition to, QStringView text);
    // The same with a piece, which keeps its own colours.
    TextPosition replace(TextPosition from, TextPosition to, const Piece &piece);
    // The text between two positions with its colours.
    Piece piece(TextPosition from, TextPosition to) const;
    // What a QTextEdit's cursor gives typed text that replaces the text between two
    // positions: the colour of the character before, at a line's start the one after,
    // in an empty line the line's own.
    std::uint32_t typingColor(TextPosition from, TextPosition to) const;
    void clear();

    // Steps over whole characters (grapheme clusters) and, at a line's end, to the next
    // line; the ends of the text stay where they are.
    TextPosition nextCharacter(TextPosition position) const;
    TextPosition previousCharacter(TextPosition position) const;
    // One code point back (a surrogate pair is one), as Backspace deletes in a QTextEdit.
    TextPosition previousCodePoint(TextPosition position) const;

    // The text between two positions (in either order), lines joined by line feeds.
    QString text(TextPosition from, TextPosition to) const;
    // The number of characters text(from, to) has, found without making it.
    qint64 textLength(TextPosition from, TextPosition to) const;
    QString text() const { return text({0, 0}, end()); }
    // The whole text as UTF-8, written `pieceSize` bytes or so at a time, so that no copy
    // of the whole is ever held. False when the device refuses a write.
    bool writeUtf8(QIODevice *device, int pieceSize = 1 << 20) const;
    // The same, telling `progress` after each piece how much of the stored text
    // (storedSize) is written; it returns false to stop the write there.
    enum class WriteResult { Written, Refused, Stopped };
    using Progress = std::function<bool(qint64 done, qint64 total)>;
    WriteResult writeUtf8(QIODevice *device, const Progress &progress,
                          int pieceSize = 1 << 20) const;
    // What the lines hold, in the units progress counts.
    qint64 storedSize() const;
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
    static Line makeLine(QStringView text, std::uint32_t color);
    // makeLine of `text` as Latin-1, keeping the bytes where they are the line's.
    static Line latin1Line(QByteArray text, std::uint32_t color);
    // Adds the bytes of a line of pairs to the last line, when it is one that can take
    // them in its letter case; false when it is not.
    bool continuePairs(const QByteArray &bytes, bool upperCase);
    static Line makeLine(QStringView text, QVector<ColorRun> runs);
    static int lengthOf(const Line &line);
    // The bytes a dump row shows, and its text, stamp included, as Latin-1 into `out`,
    // which has room for DUMP_TEXT_MAX; returns its length.
    static constexpr int DUMP_TEXT_MAX = 128;
    static int dumpCount(const Line &line);
    static int dumpText(const Line &line, char *out);
    static QString textOf(const Line &line, int from, int count);
    static QVector<ColorRun> runsOf(const Line &line);
    static Line sliceOf(const Line &line, int from, int to);
    static Line joined(const Line &a, const Line &b);
    static Piece pieceOf(QStringView text, std::uint32_t color);

    std::deque<Line> _lines;
};
