#pragma once
// Reader and writer of the quick-send table's CSV text: comma-separated fields, fields
// quoted only when they must be, a line feed after every record.

#include <QList>
#include <QString>
#include <QStringList>

// Splits `text` into records. The text is already decoded and its line ends are line
// feeds (see normaliseLineEnds). An empty line gives a record without fields; records
// may have any number of fields. Throws ValueError on a quoted field that is never
// closed. Runs in time linear in the text's length.
QList<QStringList> parseCsv(const QString &text);

// The text of `records`: a field holding a comma, a double quote, a carriage return or a
// line feed is enclosed in double quotes with its quotes doubled; every other field,
// empty ones included, is written as it is. Every record ends with a line feed.
QString writeCsv(const QList<QStringList> &records);

// Turns CR LF and every lone CR into LF.
QString normaliseLineEnds(const QString &text);
