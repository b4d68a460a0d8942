// The output pane's line store: whatever is appended or typed comes back exactly, in the
// lines and colours a plain reference gives, whatever compact form each line is stored
// in; an edit undone with the piece it removed gives the text back; its UTF-8 in pieces
// equals the UTF-8 of its text, and, while only appends happened, the bytes a capture
// writes for them put end to end; the row layout shows every character once.
//
// The input is a list of steps. Each begins with a byte whose low bits choose the step
// (append Latin-1 text, append UTF-16 text, append a received chunk: as text, as its
// pairs or Latin-1 kept as bytes, or as a received line or part of any form, a dump's
// rows included; replace a range, with bit 0x40 undone and done again) and whose high
// bits its details, then a length byte and that many bytes (UTF-16 takes two a character).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include <QBuffer>
#include <QString>
#include <QStringList>
#include <QVector>

#include "fuzzcheck.h"
#include "formats/chunkformat.h"
#include "formats/timestamp.h"
#include "pane/linestore.h"
#include "pane/rowlayout.h"

namespace {

// What the lines should be: a list of texts with a colour for each character, cut at the
// characters where QTextEdit begins a block. Typed text takes the colour of the character
// before it, at a line's start the one after.
struct Reference {
    QStringList lines{QString()};
    QVector<QVector<std::uint32_t>> colors{{}};
    QVector<std::uint32_t> emptyColors{LineStore::BLACK};   // what an empty line began in

    static QStringList split(const QString &text)
    {
        QStringList parts{QString()};
        for (int i = 0; i < text.size(); ++i) {
            const ushort c = text[i].unicode();
            if (c == '\n' || c == '\r' || c == 0x2029 || c == 0xfdd0 || c == 0xfdd1) {
                if (c == '\r' && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                    ++i;
                parts.append(QString());
            } else {
                parts.last() += text[i];
            }
        }
        return parts;
    }

    void append(const QString &text, std::uint32_t color)
    {
        const QStringList parts = split(text);
        lines.last() += parts.first();
        colors.last() += QVector<std::uint32_t>(parts.first().size(), color);
        for (int i = 1; i < parts.size(); ++i) {
            lines.append(parts[i]);
            colors.append(QVector<std::uint32_t>(parts[i].size(), color));
            emptyColors.append(color);
        }
    }

    std::uint32_t lineColor(int line) const
    {
        return colors[line].isEmpty() ? emptyColors[line] : colors[line].first();
    }

    void replace(TextPosition from, TextPosition to, const QString &text)
    {
        if (to < from)
            std::swap(from, to);
        std::uint32_t color = lineColor(from.line);
        if (from.offset > 0)
            color = colors[from.line][from.offset - 1];
        else if (to.offset < lines[to.line].size())
            color = colors[to.line][to.offset];
        const QStringList parts = split(text);
        QVector<QString> newLines;
        QVector<QVector<std::uint32_t>> newColors;
        for (const QString &part : parts) {
            newLines.append(part);
            newColors.append(QVector<std::uint32_t>(part.size(), color));
        }
        newLines.first().prepend(lines[from.line].left(from.offset));
        newColors.first() = colors[from.line].mid(0, from.offset) + newColors.first();
        newLines.last() += lines[to.line].mid(to.offset);
        newColors.last() += colors[to.line].mid(to.offset);
        for (int i = from.line; i <= to.line; ++i) {
            lines.removeAt(from.line);
            colors.removeAt(from.line);
            emptyColors.removeAt(from.line);
        }
        for (int i = 0; i < newLines.size(); ++i) {
            lines.insert(from.line + i, newLines[i]);
            colors.insert(from.line + i, newColors[i]);
            // Empty lines' colours are not checked.
            emptyColors.insert(from.line + i, color);
        }
    }
};

TextPosition positionIn(const Reference &ref, Input &in)
{
    const int line = in.byte() % ref.lines.size();
    return {line, in.byte() % (ref.lines[line].size() + 1)};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input in{data, data + size};
    const int pieceSize = 2 + in.byte() % 64;
    const int columns = 1 + in.byte() % 40;
    LineStore store;
    Reference ref;
    // What a capture of the appends holds. A surrogate pair split over two appends joins
    // in the store but not in the capture, which the window never does: each of its
    // appends begins a line.
    QByteArray captured;
    bool capturable = true;
    QChar lastAppended;
    while (!in.empty()) {
        const uint8_t head = in.byte();
        const int length = in.byte();
        const std::uint32_t color = head & 0x80 ? 0xff0000ff : LineStore::BLACK;
        QString text;
        // A received chunk of a hexadecimal view, kept as its bytes as well.
        QByteArray chunk;
        QString stamp;
        bool pairs = false, latin1 = false;
        // A received line or part as the window appends it (appendReceived).
        std::optional<ReceivedText> received;
        switch (head & 3) {
        case 0:
        case 3:
            for (int i = 0; i < length; ++i)
                text += QChar(ushort(in.byte()));
            break;
        case 1:
            for (int i = 0; i < length; ++i) {
                const ushort high = in.byte();
                text += QChar(ushort(high << 8 | in.byte()));
            }
            break;
        case 2: {
            // A received chunk as the window appends it.
            for (int i = 0; i < length; ++i)
                chunk += char(in.byte());
            if (head & 8)
                stamp = formatTimestamp(chunk.size() % 24, 59, 7, 999999);
            if ((head & 0x60) == 0x60) {
                ReceivedText r;
                r.form = ReceivedText::Form(chunk.size() % 4);
                r.bytes = chunk;
                r.text = QString::fromLatin1(chunk.constData(), chunk.size());
                r.upperCase = head & 4;
                r.continues = head & 0x10;
                const QString stamps[] = {stamp, formatElapsed(qint64(chunk.size()) * 7'000'001), blankTimestamp()};
                r.stamp = r.continues ? QString() : stamps[length % 3];
                r.offset = quint32(length) * 16 + (head & 8);
                const QByteArray utf8 = LineStore::receivedUtf8(r);
                text = QString::fromUtf8(utf8.constData(), utf8.size());
                received = r;
                break;
            }
            if (head & 0x40) {
                // Of the text view: as its text, or as its bytes (which begin a line).
                latin1 = !(head & 0x10);
                text = (head & 0x10 ? QString() : QStringLiteral("\n")) + stamp +
                       QString::fromLatin1(chunk.constData(), chunk.size());
                break;
            }
            // As its text, or as its bytes (which always begin a line).
            pairs = !(head & 0x10) && (head & 0x20);
            text = (head & 0x10 ? QString() : QStringLiteral("\n")) + stamp +
                   formatHex(chunk, head & 4);
            break;
        }
        }
        if ((head & 3) == 3) {
            const TextPosition from = positionIn(ref, in), to = positionIn(ref, in);
            ref.replace(from, to, text);
            capturable = false;
            const TextPosition at = std::min(from, to);
            if (head & 0x40) {
                // Undone with the piece it removed, and done again with the one it put.
                const QString before = store.text();
                const LineStore::Piece removed = store.piece(from, to);
                const TextPosition after = store.replace(from, to, text);
                const LineStore::Piece inserted = store.piece(at, after);
                check(inserted.endFrom(at) == after);
                check(store.replace(at, after, removed) == removed.endFrom(at));
                check(store.text() == before);
                store.replace(at, removed.endFrom(at), inserted);
            } else {
                const TextPosition after = store.replace(from, to, text);
                check(after.line >= 0 && after.line < store.lineCount());
            }
        } else {
            ref.append(text, color);
            if (!text.isEmpty()) {
                capturable = capturable && !(lastAppended.isHighSurrogate() && text.at(0).isLowSurrogate());
                lastAppended = text.at(text.size() - 1);
            }
            captured += received ? LineStore::receivedUtf8(*received)
                        : pairs  ? LineStore::appendedPairsUtf8(stamp, chunk, head & 4)
                        : latin1 ? LineStore::appendedLatin1Utf8(stamp, chunk)
                                 : LineStore::appendedUtf8(text);
            const int changed = received ? store.appendReceived(*received, color)
                                : pairs  ? store.appendPairs(stamp, chunk, head & 4, color)
                                : latin1 ? store.appendLatin1(stamp, chunk, color)
                                         : store.append(text, color);
            check(changed >= 0 && changed <= store.lineCount());
        }
        check(store.lineCount() == ref.lines.size());
    }

    RowLayout layout(store, columns);
    qint64 rows = 0;
    int visited = 0;
    store.forEachLine(0, [&](int i, const QString &line) {
        check(i == visited++);
        check(line == ref.lines[i]);
        check(store.lineLength(i) == line.size());
        if (!line.isEmpty()) {
            QVector<std::uint32_t> colors(line.size());
            const QVector<ColorRun> runs = store.lineColors(i);
            check(runs.first().start == 0 && store.lineColor(i) == runs.first().color);
            for (int r = 0; r < runs.size(); ++r) {
                const int end = r + 1 < runs.size() ? runs[r + 1].start : line.size();
                check(runs[r].start < end);
                for (int k = runs[r].start; k < end; ++k)
                    colors[k] = runs[r].color;
            }
            check(colors == ref.colors[i]);
        }
        QString shown;
        for (int r = 0; r < layout.rowsOf(i); ++r)
            shown += layout.rowText(layout.rowAt(rows + r));
        check(shown == line);
        rows += layout.rowsOf(i);
        return true;
    });
    check(visited == store.lineCount() && rows == layout.rowCount());

    const QString whole = ref.lines.join(QLatin1Char('\n'));
    check(store.text() == whole);
    const TextPosition a = store.clamp({int(size % 7), int(size % 13)});
    check(store.textLength(a, store.end()) == store.text(a, store.end()).size());
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    check(store.writeUtf8(&buffer, pieceSize));
    check(buffer.data() == whole.toUtf8());
    check(!capturable || captured == buffer.data());
    return 0;
}
