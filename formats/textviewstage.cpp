#include "formats/textviewstage.h"

#include <cstring>

#include "formats/chunkformat.h"

namespace {

// How many bytes the line end at the end of `bytes` takes: CR LF, LF or CR; 0 for none.
int lineEndAtEnd(const QByteArray &bytes)
{
    const int n = bytes.size();
    if (n >= 2 && bytes[n - 2] == '\r' && bytes[n - 1] == '\n')
        return 2;
    if (n >= 1 && (bytes[n - 1] == '\n' || bytes[n - 1] == '\r'))
        return 1;
    return 0;
}

} // namespace

void TextViewStage::format(LinePiece &piece, bool framed)
{
    if (framed) {
        // A line that ended after an open piece ended with that piece's line end.
        if (piece.beginsLine)
            _pendingEnd.clear();
        if (!_pendingEnd.isEmpty()) {
            piece.bytes.prepend(_pendingEnd);
            _pendingEnd.clear();
        }
        const int end = lineEndAtEnd(piece.bytes);
        if (!piece.endsLine)
            _pendingEnd = piece.bytes.right(end);
        piece.bytes.chop(end);
    }
    if (std::memchr(piece.bytes.constData(), '\\', size_t(piece.bytes.size())))
        piece.text = decodeTextView(piece.bytes.constData(), size_t(piece.bytes.size()));
}
