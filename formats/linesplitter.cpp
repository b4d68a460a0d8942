/*
 * Cuts chunks of bytes into lines and passes each ended line to a sink, straight from the chunk
 * when it lies whole in it, or joined in _partial when it began earlier. Between chunks feed()
 * keeps the unfinished line, a pending CR and whether the current line is being skipped. The bytes
 * given to the sink are to be used during the call, as _partial is cleared after it.
 */
#include "formats/linesplitter.h"

void LineSplitter::feed(const char *bytes, int size, const LineSink &sink)
{
    const char *p = bytes;
    const char *const end = bytes + size;
    if (_afterCr && p < end && *p == '\n')
        ++p;
    _afterCr = false;
    while (p < end) {
        const char *stop = p;
        while (stop < end && *stop != '\n' && *stop != '\r')
            ++stop;
        const int length = int(stop - p);
        if (stop == end) {
            // The line goes on in the next chunk.
            if (!_skipping && _partial.size() + length > kMaxLineBytes) {
                // Counted once, here: later chunks of the same line find _skipping set and add
                // nothing.
                _skipping = true;
                _partial.clear();
                ++_dropped;
            }
            if (!_skipping)
                _partial.append(p, length);
            return;
        }
        // This line end closes the skipped line; its tail is discarded without another count.
        if (_skipping) {
            _skipping = false;
        } else if (!_partial.isEmpty()) {
            if (_partial.size() + length > kMaxLineBytes) {
                ++_dropped;
            } else {
                _partial.append(p, length);
                sink(_partial.constData(), _partial.size());
            }
            _partial.clear();
        } else if (length > kMaxLineBytes) {
            ++_dropped;
        } else {
            sink(p, length);
        }
        // CR LF is one line end.
        if (*stop == '\r') {
            if (stop + 1 == end)
                _afterCr = true;
            else if (stop[1] == '\n')
                ++stop;
        }
        p = stop + 1;
    }
}

void LineSplitter::reset()
{
    _partial.clear();
    _afterCr = false;
    _skipping = false;
}

void LineSplitter::skipToLineEnd()
{
    reset();
    _skipping = true;
}
