#pragma once
// Moving by words through a LineStore as a QTextEdit's cursor does: Ctrl+Left and
// Ctrl+Right, and the word a double click selects.

#include <QChar>

#include "pane/linestore.h"

// Letters, digits, marks and the underscore: what a double click selects.
bool isWordChar(QChar c);
// The characters that end a word for Ctrl+Left and Ctrl+Right.
bool isWordSeparator(QChar c);

// The edges of the run of word characters around a position, within its line.
TextPosition wordStart(const LineStore &store, TextPosition p);
TextPosition wordEnd(const LineStore &store, TextPosition p);
// Ctrl+Left: back over blanks, then over a run of separators or of other characters; at a
// line's start to the end of the line before.
TextPosition previousWord(const LineStore &store, TextPosition p);
// Ctrl+Right: over a run of separators or of other characters, then over blanks, to the
// start of the next word; at a line's end to the next line.
TextPosition nextWord(const LineStore &store, TextPosition p);
