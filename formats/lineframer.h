#pragma once
// Received bytes cut into lines where the device ends them ("New Line At"). The receive
// worker feeds it each read with the times its bytes arrived; it hands back pieces of
// lines: each with its bytes, whether it begins a line, whether the line is known to end
// with it, and when its first byte arrived. Every byte fed comes out exactly once, in
// order.
//
// In Each Burst a burst (what the worker gathers in one go) is a line. Otherwise a line
// ends after its separator (a line feed, or a chosen byte sequence, even when the
// sequence is split between reads) or once it has been quiet for the pause; a line that
// grows to MAX_LINE is cut there. The open part of a line waits to be handed over with
// the rest of it, at most HOLD_NS: then it is handed over as it is, and the line goes on
// in the next piece.
//
// Times are nanoseconds on any steady clock; the framer never reads a clock itself.

#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QVector>

#include "formats/colorrun.h"
#include "formats/newline.h"

struct LinePiece {
    QByteArray bytes;
    // The text the text view shows for it, when that is not `bytes` read as Latin-1
    // (escapes were decoded); null otherwise. Filled by the text view's stage.
    QString text;
    // The colours of `text` where colour codes were read (a run at 0, then one where the
    // colour changes); empty: `text` is in the received text's colour.
    QVector<ColorRun> runs;
    qint64 at = 0;           // when its first byte arrived
    bool beginsLine = true;  // false: it goes on with the line of the piece before
    bool endsLine = true;    // the line ends with it; false when that is not known yet
};

class LineFramer {
public:
    // A frame longer than this is cut, as the worker cuts a burst.
    static constexpr int MAX_LINE = 64 * 1024;
    // How long the open part of a line waits for the rest.
    static constexpr qint64 HOLD_NS = 1'000'000'000;

    explicit LineFramer(const NewLineMode &mode = {});

    const NewLineMode &mode() const { return _mode; }
    // Ends the open line (its waiting part goes to `out`); the new mode applies to the
    // bytes fed from then on.
    void setMode(const NewLineMode &mode, std::vector<LinePiece> &out);

    // The bytes of one read; the first arrived at `firstAt`, the last at `lastAt`, and
    // those between are taken to have come evenly between the two.
    void feed(const char *data, size_t size, qint64 firstAt, qint64 lastAt,
              std::vector<LinePiece> &out);
    // A burst has been gathered: in Each Burst it is a line.
    void endBurst(std::vector<LinePiece> &out);
    // It is `now`: a line quiet for the pause ends, a part that has waited HOLD_NS is
    // handed over.
    void expire(qint64 now, std::vector<LinePiece> &out);
    // When expire() next has something to do; none while nothing waits for the time.
    std::optional<qint64> deadline() const;
    // Hands over what waits and ends the line: nothing more will be fed for it.
    void flush(std::vector<LinePiece> &out);

    // Bytes fed and not yet handed over.
    int waiting() const { return _held.size(); }

private:
    void feedSeparated(const char *data, size_t size, qint64 firstAt, qint64 lastAt,
                       std::vector<LinePiece> &out);
    void feedPaused(const char *data, size_t size, qint64 firstAt, qint64 lastAt,
                    std::vector<LinePiece> &out);
    // Where the separator ends in data[from, to), the matching carried from earlier
    // bytes of the line; 0 when it does not.
    size_t findEnd(const char *data, size_t from, size_t to);
    // The part data[from, to) of the open line, with what waits before it.
    void handOver(const char *data, size_t from, size_t to, qint64 at, bool ends,
                  std::vector<LinePiece> &out);
    void hold(const char *data, size_t from, size_t to, qint64 at);
    void handOverHeld(bool ends, std::vector<LinePiece> &out);
    void beginLine();

    NewLineMode _mode;
    QByteArray _separator;
    std::vector<int> _fallback;   // where a partial match of the separator goes on after a miss
    int _matched = 0;             // separator bytes the open line ends with
    QByteArray _held;             // bytes of the open line not handed over yet
    qint64 _heldAt = 0;           // when the first of them arrived
    bool _open = false;           // a line has begun and not ended
    bool _shown = false;          // part of the open line was handed over
    int _lineSize = 0;            // bytes of the open line fed so far
    qint64 _lastAt = 0;           // when the last byte fed arrived
};
