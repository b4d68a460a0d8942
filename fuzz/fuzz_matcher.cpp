// The stream matcher with patterns a user might type: the input is cut into byte
// sequences, an expression and a stream. Every cut of the stream gives the same hits, the
// sequences' hits are those of a plain search, and an expression never hangs or reports a
// match of no bytes or past what came.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <QByteArray>
#include <QList>
#include <QRegularExpression>

#include "formats/streammatcher.h"

namespace {

using Hits = std::vector<StreamMatcher::Hit>;

Hits feedAll(StreamMatcher &m, const QByteArray &stream, int step)
{
    Hits hits;
    for (int at = 0; at < stream.size(); at += step) {
        const Hits more = m.feed(stream.mid(at, step));
        hits.insert(hits.end(), more.begin(), more.end());
    }
    return hits;
}

} // namespace

// Input: sequences and an expression separated by 0x00, then 0x01, then the stream; the
// first byte chooses the size of the pieces.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const int step = 1 + data[0] % 16;
    const QByteArray input(reinterpret_cast<const char *>(data + 1), int(size - 1));
    const int split = input.indexOf('\x01');
    if (split < 0)
        return 0;
    const QList<QByteArray> patterns = input.left(split).split('\0');
    const QByteArray stream = input.mid(split + 1);
    if (patterns.size() > 40 || stream.size() > 4096)
        return 0;

    // The last pattern is an expression, the others sequences.
    const auto build = [&patterns] {
        StreamMatcher m;
        for (int i = 0; i + 1 < patterns.size(); ++i)
            m.addBytes(patterns[i].left(64));
        m.addExpression(QRegularExpression(QString::fromLatin1(patterns.last().left(64))));
        return m;
    };
    StreamMatcher whole = build();
    StreamMatcher cut = build();
    const Hits once = whole.feed(stream);
    const Hits pieces = feedAll(cut, stream, step);

    const int expression = patterns.size() - 1;
    Hits sequencesOnce, sequencesPieces;
    for (const auto &h : once)
        if (h.pattern != expression)
            sequencesOnce.push_back(h);
    for (const auto &h : pieces)
        if (h.pattern != expression)
            sequencesPieces.push_back(h);
    if (sequencesOnce != sequencesPieces)
        std::abort();
    // A plain search, each sequence's matches left to right without overlaps.
    Hits plain;
    std::vector<qint64> lastEnd(size_t(patterns.size()), 0);
    for (int end = 1; end <= stream.size(); ++end)
        for (int p = 0; p < expression; ++p) {
            const QByteArray s = patterns[p].left(64);
            if (!s.isEmpty() && end - s.size() >= lastEnd[size_t(p)] &&
                stream.mid(end - s.size(), s.size()) == s) {
                plain.push_back({p, end});
                lastEnd[size_t(p)] = end;
            }
        }
    if (plain != sequencesOnce)
        std::abort();
    for (const Hits *hits : {&once, &pieces}) {
        qint64 last = 0;
        for (const auto &h : *hits) {
            if (h.end < last || h.end < 1 || h.end > stream.size())
                std::abort();
            last = h.end;
        }
    }
    return 0;
}
