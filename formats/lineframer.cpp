/*
 * Cuts a stream of received bytes into pieces of lines by burst, separator, pause or size. feed()
 * begins a line with its first byte, hands over what ends within the read and holds the rest.
 * endBurst(), expire() and flush() hand over held bytes when no further byte does it, and
 * deadline() tells when expire() is next due. They share the state of the one open line; while
 * none is open, nothing is held.
 */
#include "formats/lineframer.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr qint64 NS_PER_MS = 1'000'000;

// When byte k of a read of `size` bytes arrived, taking them to have come evenly.
qint64 timeOf(size_t k, size_t size, qint64 firstAt, qint64 lastAt)
{
    // A single byte would divide by zero below, and equal times leave nothing to spread. Otherwise
    // 5 bytes from 100 to 140 put byte 2 at 100 + 40 * 2 / 4 = 120.
    if (size <= 1 || lastAt <= firstAt)
        return firstAt;
    return firstAt + qint64(double(lastAt - firstAt) * double(k) / double(size - 1));
}

} // namespace

LineFramer::LineFramer(const NewLineMode &mode)
{
    std::vector<LinePiece> none;
    setMode(mode, none);
}

void LineFramer::setMode(const NewLineMode &mode, std::vector<LinePiece> &out)
{
    // The held bytes came under the old mode, so they go out before the separator and its table
    // change.
    flush(out);
    _mode = mode;
    _separator = mode.separator();
    // The separator's failure table (Knuth, Morris, Pratt): a sequence such as 0D 0D 0A
    // that begins again inside itself is found however the bytes before it went.
    const int n = _separator.size();
    // Entry i is the length of the longest proper prefix of the separator that also ends at i: 0D
    // 0D 0A gives 0, 1, 0.
    _fallback.assign(size_t(n), 0);
    for (int i = 1, k = 0; i < n; ++i) {
        while (k > 0 && _separator[i] != _separator[k])
            k = _fallback[size_t(k - 1)];
        if (_separator[i] == _separator[k])
            ++k;
        _fallback[size_t(i)] = k;
    }
    _matched = 0;
}

void LineFramer::beginLine()
{
    _open = true;
    _shown = false;
    _lineSize = 0;
    _matched = 0;
}

void LineFramer::feed(const char *data, size_t size, qint64 firstAt, qint64 lastAt,
                      std::vector<LinePiece> &out)
{
    if (size == 0)
        return;
    if (_mode.kind == NewLineMode::EachBurst) {
        if (!_open)
            beginLine();
        if (_held.isEmpty())
            _heldAt = firstAt;
        _held.append(data, int(size));
        _lastAt = lastAt;
        return;
    }
    // A pause the worker saw between two reads ends the line before these bytes.
    if (_mode.kind == NewLineMode::Pause && _open
        && firstAt - _lastAt >= qint64(_mode.pauseMs) * NS_PER_MS)
        handOverHeld(true, out);
    size_t start = 0;
    while (start < size) {
        if (!_open)
            beginLine();
        // An open line is always shorter than MAX_LINE here, so the range is never empty. With
        // 65000 bytes in the line, at most 536 more are looked at.
        const size_t to = std::min(size, start + size_t(MAX_LINE - _lineSize));
        const qint64 at = timeOf(start, size, firstAt, lastAt);
        if (const size_t end = findEnd(data, start, to)) {
            handOver(data, start, end, at, true, out);
            start = end;
        } else if (_lineSize + int(to - start) >= MAX_LINE) {
            handOver(data, start, to, at, true, out);
            start = to;
        } else {
            // Here `to` equals `size`: a range shortened by the limit took the branch above.
            hold(data, start, size, at);
            break;
        }
    }
    _lastAt = lastAt;
}

size_t LineFramer::findEnd(const char *data, size_t from, size_t to)
{
    const int n = _separator.size();
    if (n == 0 || from >= to)
        return 0;
    if (n == 1) {
        const void *at = std::memchr(data + from, _separator[0], to - from);
        return at ? size_t(static_cast<const char *>(at) - data) + 1 : 0;
    }
    // _matched outlives the call, so a separator split between reads is found. With 0D 0D 0A, a
    // third 0D falls back from 2 to 1 and matches up to 2 again, and the 0A after it completes the
    // separator.
    for (size_t q = from; q < to; ++q) {
        const char c = data[q];
        while (_matched > 0 && c != _separator[_matched])
            _matched = _fallback[size_t(_matched - 1)];
        if (c == _separator[_matched])
            ++_matched;
        if (_matched == n) {
            _matched = 0;
            return q + 1;
        }
    }
    return 0;
}

void LineFramer::handOver(const char *data, size_t from, size_t to, qint64 at, bool ends,
                          std::vector<LinePiece> &out)
{
    LinePiece piece;
    if (_held.isEmpty()) {
        piece.bytes = QByteArray(data + from, int(to - from));
        piece.at = at;
    } else {
        piece.bytes = std::move(_held);
        piece.bytes.append(data + from, int(to - from));
        piece.at = _heldAt;
        _held = QByteArray();
    }
    piece.beginsLine = !_shown;
    piece.endsLine = ends;
    _lineSize += int(to - from);
    if (ends)
        _open = false;
    else
        _shown = true;
    out.push_back(std::move(piece));
}

void LineFramer::hold(const char *data, size_t from, size_t to, qint64 at)
{
    if (_held.isEmpty())
        _heldAt = at;
    _held.append(data + from, int(to - from));
    _lineSize += int(to - from);
}

void LineFramer::handOverHeld(bool ends, std::vector<LinePiece> &out)
{
    // With nothing held no piece goes out, so the end of a line already shown in part is told only
    // by beginsLine of the next piece.
    if (!_held.isEmpty()) {
        LinePiece piece;
        piece.bytes = std::move(_held);
        _held = QByteArray();
        piece.at = _heldAt;
        piece.beginsLine = !_shown;
        piece.endsLine = ends;
        out.push_back(std::move(piece));
        _shown = true;
    }
    if (ends)
        _open = false;
}

void LineFramer::endBurst(std::vector<LinePiece> &out)
{
    if (_mode.kind == NewLineMode::EachBurst)
        handOverHeld(true, out);
}

void LineFramer::expire(qint64 now, std::vector<LinePiece> &out)
{
    if (_mode.kind == NewLineMode::EachBurst)
        return;
    // The pause is tested first: when both are due, the held part goes out once, as the line's
    // end.
    if (_mode.kind == NewLineMode::Pause && _open
        && now - _lastAt >= qint64(_mode.pauseMs) * NS_PER_MS) {
        handOverHeld(true, out);
        return;
    }
    if (!_held.isEmpty() && now - _heldAt >= HOLD_NS)
        handOverHeld(false, out);
}

std::optional<qint64> LineFramer::deadline() const
{
    if (_mode.kind == NewLineMode::EachBurst)
        return std::nullopt;
    std::optional<qint64> due;
    if (_mode.kind == NewLineMode::Pause && _open)
        due = _lastAt + qint64(_mode.pauseMs) * NS_PER_MS;
    // With a pause of 3 s the hold falls due first, and once that part is handed over the pause
    // alone remains.
    if (!_held.isEmpty())
        due = std::min(due.value_or(_heldAt + HOLD_NS), _heldAt + HOLD_NS);
    return due;
}

void LineFramer::flush(std::vector<LinePiece> &out)
{
    handOverHeld(true, out);
    _open = false;
}
