#pragma once
// Received bytes cut into lines for whoever reads them line by line (the plot): a line ends
// at LF, CR LF or a lone CR, and a line split over two chunks is joined. A CR at the end of
// a chunk ends its line at once; an LF that starts the next chunk is then its pair, not an
// empty line.

#include <functional>

#include <QByteArray>

class LineSplitter {
public:
    // A line that has not ended after this many bytes is no line of text: it is dropped
    // whole, up to its end, so that what it gives is never a cut number.
    static constexpr int kMaxLineBytes = 64 * 1024;

    using LineSink = std::function<void(const char *line, int size)>;

    // Hands every line that ends in `bytes` to `sink`, without its line end; the rest waits
    // for the next chunk.
    void feed(const char *bytes, int size, const LineSink &sink);
    void feed(const QByteArray &bytes, const LineSink &sink) { feed(bytes.constData(), bytes.size(), sink); }

    // Forgets the line begun and a pending CR: the next byte begins a line.
    void reset();
    // The same for a stream joined in the middle (a port opened while its device prints,
    // lines taken from a stream that already runs): what comes before the first line end
    // may be the end of a line, and is left out.
    void skipToLineEnd();

    // Lines dropped for being too long, since the start.
    qint64 droppedLines() const { return _dropped; }

private:
    QByteArray _partial;
    bool _afterCr = false;    // the last byte seen was a CR that ended a line
    bool _skipping = false;   // inside a line that grew past the limit
    qint64 _dropped = 0;
};
