/*
 * Reads a document's raw text and turns its paragraph separators into line feeds.
 */
#include "mainwindow/typedtext.h"

#include <QTextDocument>

QString typedText(const QTextDocument &document)
{
    QString text = document.toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}
