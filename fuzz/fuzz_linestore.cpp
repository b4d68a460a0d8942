// The output pane's line store: whatever is appended or typed comes back exactly, in the
// lines a plain reference cuts it into, whatever compact form each line is stored in; its
// UTF-8 in pieces equals the UTF-8 of its text, and, while only appends happened, the
// bytes a capture writes for them put end to end; the row layout shows every character once.
//
// The input is a list of steps. Each begins with a byte whose low bits choose the step
// (append Latin-1 text, append UTF-16 text, append a line of hexadecimal pairs, replace a
// range) and whose high bits its details, then a length byte and that many bytes (UTF-16
// takes two a character).

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QBuffer>
#include <QString>
#include <QStringList>
#include <QVector>

#include "formats/chunkformat.h"
#include "formats/timestamp.h"
#include "formats/linestore.h"
#include "formats/rowlayout.h"

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

// What the lines should be: a list of texts and colours, cut at the characters where
// QTextEdit begins a block.
struct Reference {
    QStringList lines{QString()};
    QVector<std::uint32_t> colors{LineStore::BLACK};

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
        for (int i = 1; i < parts.size(); ++i) {
            lines.append(parts[i]);
            colors.append(color);
        }
    }

    void replace(TextPosition from, TextPosition to, const QString &text)
    {
        if (to < from)
            std::swap(from, to);
        const std::uint32_t color = colors[from.line];
        const QStringList parts =
            split(lines[from.line].left(from.offset) + text + lines[to.line].mid(to.offset));
        for (int i = from.line; i <= to.line; ++i) {
            lines.removeAt(from.line);
            colors.removeAt(from.line);
        }
        for (int i = 0; i < parts.size(); ++i) {
            lines.insert(from.line + i, parts[i]);
            colors.insert(from.line + i, color);
        }
    }
};

struct Input {
    const uint8_t *p;
    const uint8_t *end;
    bool empty() const { return p >= end; }
    uint8_t byte() { return p < end ? *p++ : 0; }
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
            QByteArray bytes;
            for (int i = 0; i < length; ++i)
                bytes += char(in.byte());
            if (!(head & 0x10))
                text = QStringLiteral("\n");
            if (head & 8)
                text += formatTimestamp(bytes.size() % 24, 59, 7, 999999);
            text += formatHex(bytes, head & 4);
            break;
        }
        }
        if ((head & 3) == 3) {
            const TextPosition from = positionIn(ref, in), to = positionIn(ref, in);
            ref.replace(from, to, text);
            capturable = false;
            const TextPosition after = store.replace(from, to, text);
            check(after.line >= 0 && after.line < store.lineCount());
        } else {
            ref.append(text, color);
            if (!text.isEmpty()) {
                capturable = capturable && !(lastAppended.isHighSurrogate() && text.at(0).isLowSurrogate());
                lastAppended = text.at(text.size() - 1);
            }
            captured += LineStore::appendedUtf8(text);
            const int changed = store.append(text, color);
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
        check(store.lineColor(i) == ref.colors[i]);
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
