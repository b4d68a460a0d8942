// Cutting received bytes into lines, the text view's stage and the rows of the hex dump:
// every byte fed comes out once and in order, whatever the reads, times, expiries and
// mode changes; a line ends where its mode says and nowhere before; no frame is longer
// than the bound; the text view shows each line without its own end and nothing else
// missing; a dump's rows read back as the line's bytes, in the pane and in its UTF-8.
//
// The input: a byte choosing the first mode, then steps. Each step is a byte whose low
// bits choose it (feed, expire, end of a burst, a new mode) and whose high bits how far
// the clock moves before it, then for a feed a length byte and that many bytes.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <QBuffer>

#include "fuzzcheck.h"
#include "formats/chunkformat.h"
#include "formats/hexdump.h"
#include "formats/lineframer.h"
#include "formats/textencoding.h"
#include "formats/textviewstage.h"
#include "pane/linestore.h"

namespace {

NewLineMode modeOf(uint8_t b)
{
    NewLineMode mode;
    switch (b & 3) {
    case 1:
        mode.kind = NewLineMode::LineFeed;
        break;
    case 2: {
        // Sequences that begin again inside themselves are the hard ones.
        static const char *const sequences[] = {"\x03\x02", "\r\n", "\r\r\n", "aab", "\n", "abab"};
        mode.kind = NewLineMode::Bytes;
        mode.sequence = sequences[(b >> 2) % 6];
        break;
    }
    case 3:
        mode.kind = NewLineMode::Pause;
        mode.pauseMs = 1 + (b >> 2) % 40;
        break;
    default:
        break;
    }
    return mode;
}

// A line's bytes without the line end the text view does not show.
QByteArray withoutLineEnd(QByteArray line)
{
    if (line.endsWith("\r\n"))
        line.chop(2);
    else if (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return line;
}

struct Line {
    QByteArray bytes;
    QByteArray shown;           // what the text view showed of its pieces
    NewLineMode mode;           // the mode that framed it
    bool endedByMode = false;   // ended by a flush, not by its bytes or time
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input in{data, data + size};
    const uint8_t first = in.byte();
    NewLineMode mode = modeOf(first);
    LineFramer framer(mode);
    TextViewStage stage;
    // The text read as UTF-8, with colour codes, both or neither.
    const bool decoding = first & 0xc0;
    stage.setDecoding(first & 0x40 ? TextEncoding::Utf8 : TextEncoding::Latin1, first & 0x80);
    std::vector<Line> lines;
    QByteArray fed;
    qint64 now = 0, lastFedAt = 0, lastLineAt = 0;
    bool open = false;
    const auto take = [&](std::vector<LinePiece> &out, bool flushing) {
        for (LinePiece &piece : out) {
            // A piece goes on with an open line, or begins one after a line that ended; only
            // a pause ends a line without a piece.
            check(piece.beginsLine == !open || (piece.beginsLine && mode.kind == NewLineMode::Pause));
            check(piece.at <= now);
            if (piece.beginsLine) {
                check(piece.at >= lastLineAt);
                lastLineAt = piece.at;
                lines.push_back({QByteArray(), QByteArray(), mode, false});
            }
            lines.back().bytes += piece.bytes;
            check(mode.kind == NewLineMode::EachBurst || lines.back().bytes.size() <= LineFramer::MAX_LINE);
            stage.format(piece, mode.kind != NewLineMode::EachBurst);
            // A decoded piece has text of its own, its colours in order within it.
            check(!decoding || !piece.text.isNull());
            for (int i = 0; i < piece.runs.size(); ++i)
                check(piece.runs[i].start >= 0 && piece.runs[i].start <= piece.text.size()
                      && (i == 0 || piece.runs[i].start > piece.runs[i - 1].start));
            lines.back().shown += piece.bytes;
            open = !piece.endsLine;
            if (piece.endsLine && flushing)
                lines.back().endedByMode = true;
        }
        out.clear();
    };
    std::vector<LinePiece> out;
    while (!in.empty()) {
        const uint8_t head = in.byte();
        now += qint64(head >> 3) * (head & 4 ? 50'000'000 : 1'000'000);
        switch (head & 3) {
        case 0: {
            const int length = in.byte();
            QByteArray bytes;
            for (int i = 0; i < length; ++i)
                bytes.append(char(in.byte()));
            // Often long runs without a line end, to reach the bound.
            if (head & 0x80)
                bytes = bytes.repeated(1 + (length & 0x3f));
            fed += bytes;
            // As the worker times them: after the bytes of the read before.
            const qint64 firstAt = std::max(lastFedAt, now - (head & 0x40 ? 3'000'000 : 0));
            framer.feed(bytes.constData(), size_t(bytes.size()), firstAt, now, out);
            if (!bytes.isEmpty())
                lastFedAt = now;
            take(out, false);
            break;
        }
        case 1:
            framer.expire(now, out);
            take(out, false);
            if (const std::optional<qint64> due = framer.deadline())
                check(*due > now || framer.waiting() == 0);
            break;
        case 2:
            framer.endBurst(out);
            take(out, false);
            break;
        default: {
            const NewLineMode next = modeOf(in.byte());
            if (open)
                lines.back().endedByMode = true;
            framer.flush(out);
            take(out, true);
            open = false;
            framer.setMode(next, out);
            check(out.empty());
            mode = next;
            break;
        }
        }
    }
    framer.flush(out);
    take(out, true);
    check(framer.waiting() == 0);

    QByteArray joined;
    LineStore store;
    QByteArray captured;
    for (const Line &line : lines) {
        joined += line.bytes;
        check(line.shown == withoutLineEnd(line.bytes) || line.mode.kind == NewLineMode::EachBurst);
        if (line.mode.kind == NewLineMode::EachBurst)
            check(line.shown == line.bytes);
        const QByteArray sep = line.mode.separator();
        if (!sep.isEmpty()) {
            // Ends at its first separator, or at the bound, or where it was flushed.
            const int at = line.bytes.indexOf(sep);
            if (at >= 0)
                check(at + sep.size() == line.bytes.size());
            else
                check(line.endedByMode || line.bytes.size() == LineFramer::MAX_LINE || &line == &lines.back());
        }
        // Its dump: rows that read back as the bytes, in the store and in the capture.
        ReceivedText r;
        r.form = ReceivedText::Dump;
        r.bytes = line.bytes;
        r.upperCase = line.bytes.size() % 2;
        r.stamp = line.bytes.size() % 3 ? QString() : QStringLiteral("12:00:00.000:");
        const int first = store.lineCount();
        store.appendReceived(r, LineStore::BLACK);
        captured += LineStore::receivedUtf8(r);
        QByteArray back;
        for (int row = first; row < store.lineCount(); ++row) {
            check(store.isDumpRow(row));
            const QByteArray bytes = store.lineBytes(row);
            check(store.lineLength(row) == r.stamp.size() + dumpRowLength(int(bytes.size())));
            // The pairs and the ASCII of the first rows of each line read back as its bytes.
            if (row - first < 8) {
                const QString text = store.lineText(row);
                for (int i = 0; i < bytes.size(); ++i) {
                    const int at = store.byteOffset(row, i);
                    check((hexDigitValue(text[at].unicode()) << 4 | hexDigitValue(text[at + 1].unicode()))
                          == uchar(bytes[i]));
                    check(text[store.asciiStart(row) + i] == QLatin1Char(dumpAsciiChar(uchar(bytes[i]))));
                }
            }
            back += bytes;
        }
        check(back == line.bytes);
    }
    check(joined == fed);
    QBuffer log;
    log.open(QIODevice::WriteOnly);
    check(store.writeUtf8(&log, 64));
    check(log.data() == captured);
    return 0;
}
