#pragma once
// The text view's step from a piece of a received line to what the pane shows of it:
// bytes as Latin-1 characters with backslash escapes decoded (decodeTextView). Each piece
// is decoded on its own, as each burst is.
//
// Where lines end where the device ends them (any new-line mode but Each Burst), the line
// end itself is not shown: the device line "abc" CR LF is the pane line "abc", not "abc"
// and an empty line. A line end at the end of a piece whose line goes on later waits, so
// that a CR LF split between two pieces is one line end all the same; it is shown, as a
// break inside the line, only when more of the line follows it.
//
// It keeps what it carries from one piece of a line to the next, so a stage that must
// see a line whole (a character split between pieces, a colour that goes on) belongs here.
//
// With colour codes read or text in UTF-8 (setDecoding), the pieces go through one
// TextDecoder in the order they came: a character or an escape sequence split between two
// pieces, or two bursts, is one, and a colour goes on until a code changes it. Without
// either, the text is made as it always was, the bytes standing for it where they can.

#include <optional>

#include <QByteArray>

#include "formats/lineframer.h"
#include "formats/textdecoder.h"

class TextViewStage {
public:
    // Sets what the text view shows of `piece`: its bytes (read as Latin-1) or, with an
    // escape or a decoder, its text and colours. `framed`: lines end where the device ends
    // them. `last`: no piece follows (the port closes), so the bytes of a character cut
    // off at its end show as they are.
    void format(LinePiece &piece, bool framed, bool last = false);
    // Forgets what a line left waiting and what the decoder carries (the view changed).
    void reset();

    // How received text is read from the next piece on; the decoder begins anew.
    void setDecoding(TextEncoding encoding, bool colourCodes);
    // Bytes of a cut-off character wait for the next piece.
    bool holds() const { return _decoder && _decoder->held() > 0; }

private:
    QByteArray _pendingEnd;                // the line end an open piece ended with
    std::optional<TextDecoder> _decoder;   // none: Latin-1 without colour codes
};
