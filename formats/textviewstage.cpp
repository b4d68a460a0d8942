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

void TextViewStage::reset()
{
    _pendingEnd.clear();
    if (_decoder)
        _decoder->reset();
}

void TextViewStage::setDecoding(TextEncoding encoding, bool colourCodes)
{
    if (encoding == TextEncoding::Latin1 && !colourCodes) {
        _decoder.reset();
        return;
    }
    TextDecoder::Options options;
    options.encoding = encoding;
    options.colourCodes = colourCodes;
    _decoder.emplace(options);
}

void TextViewStage::format(LinePiece &piece, bool framed, bool last)
{
    // A line end left out of the text ends a character cut off before it, as the line
    // end's byte would have, had the decoder read it.
    bool endLeftOut = false;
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
        endLeftOut = piece.endsLine && end > 0;
    }
    if (_decoder) {
        TextDecoder::Text text = _decoder->decode(piece.bytes);
        if ((last || endLeftOut) && _decoder->held() > 0) {
            const TextDecoder::Text rest = _decoder->flush();
            for (const ColorRun &run : rest.runs)
                text.runs.append({run.start + text.text.size(), run.color});
            text.text += rest.text;
        }
        // Not null, also where it is empty: the bytes do not stand for it.
        piece.text = text.text.isNull() ? QString(QLatin1String("")) : std::move(text.text);
        // One colour needs no runs: the received text's colour.
        if (text.runs.size() > 1 || (text.runs.size() == 1 && text.runs[0].color != _decoder->options().defaultColor))
            piece.runs = std::move(text.runs);
        return;
    }
    if (std::memchr(piece.bytes.constData(), '\\', size_t(piece.bytes.size())))
        piece.text = decodeTextView(piece.bytes.constData(), size_t(piece.bytes.size()));
}
