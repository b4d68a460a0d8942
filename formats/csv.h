#pragma once
// Reader and writer of the quick-send table's CSV text: comma-separated fields, fields
// quoted only when they must be, a line feed after every record.

#include <QList>
#include <QString>
#include <QStringList>

// How CR LF inside a quoted field reads. A file written in text mode on Windows has CR LF
// for every line feed, inside quoted fields too, so there it reads back as LF; elsewhere a
// quoted field's characters, line ends included, are kept as they stand.
enum class QuotedCrLf { Kept, AsLineFeed };
#ifdef Q_OS_WIN
constexpr QuotedCrLf kTextModeQuotedCrLf = QuotedCrLf::AsLineFeed;
#else
constexpr QuotedCrLf kTextModeQuotedCrLf = QuotedCrLf::Kept;
#endif

// Splits already decoded `text` into records. A record ends at LF, CR LF or a lone CR; a
// quoted field keeps its line ends (see QuotedCrLf), so a cell's carriage return comes
// back as one. An empty line gives a record without fields; records may have any number
// of fields. Throws ValueError on a quoted field that is never closed. Runs in time
// linear in the text's length.
QList<QStringList> parseCsv(const QString &text, QuotedCrLf quotedCrLf = kTextModeQuotedCrLf);

// The text of `records`: a field holding a comma, a double quote, a carriage return or a
// line feed is enclosed in double quotes with its quotes doubled; every other field,
// empty ones included, is written as it is. Every record ends with a line feed.
QString writeCsv(const QList<QStringList> &records);

// Turns CR LF and every lone CR into LF.
QString normaliseLineEnds(const QString &text);
