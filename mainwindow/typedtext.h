#pragma once
// The text of a document exactly as it was typed or received.

#include <QString>

class QTextDocument;

// The document's characters with every paragraph break as a line feed and nothing else
// changed. QTextDocument::toPlainText also turns no-break spaces into blanks and line
// separators (U+2028) into line feeds, which would change what is sent or saved.
QString typedText(const QTextDocument &document);
