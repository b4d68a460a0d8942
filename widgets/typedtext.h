#pragma once
// The text of a document exactly as it was typed or received, and the send box's text.

#include <QString>

class QTextDocument;
class QTextEdit;

// The document's characters with every paragraph break as a line feed and nothing else
// changed. QTextDocument::toPlainText also turns no-break spaces into blanks and line
// separators (U+2028) into line feeds, which would change what is sent or saved.
QString typedText(const QTextDocument &document);

// Texts up to these bounds go into the send box as they are. A text edit lays out a whole
// paragraph at once, for about a second a megabyte and far worse beyond (a pasted 35 MB
// dump on one line kept the window from appearing for over a quarter of an hour), and
// again at every key typed into it.
constexpr int kSendBoxMaxLine = 256 * 1024;        // characters in one line
constexpr int kSendBoxMaxText = 4 * 1024 * 1024;   // characters in all

// Sets the send box's text. A text over the bounds is held whole beside the box, which
// shows, read-only, its start and its length, until Delete or Backspace clears it or the
// box's content is set anew.
void setSendBoxText(QTextEdit *box, const QString &text);

// What the send box sends and saves: its text as typed, or the whole held text.
QString sendBoxText(const QTextEdit &box);
