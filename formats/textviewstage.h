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

#include <QByteArray>

#include "formats/lineframer.h"

class TextViewStage {
public:
    // Sets what the text view shows of `piece`: its bytes (read as Latin-1) or, with an
    // escape, its text. `framed`: lines end where the device ends them.
    void format(LinePiece &piece, bool framed);
    // Forgets what a line left waiting (the view changed).
    void reset() { _pendingEnd.clear(); }

private:
    QByteArray _pendingEnd;   // the line end an open piece ended with
};
