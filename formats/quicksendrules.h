#pragma once
// The quick-send table's rules that need no widget: the send form codes, the default row
// and how far a loaded file grows the table.

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

// How an entry is sent: its data as hexadecimal text, as text, as text with backslash
// escapes, or the named file as hexadecimal text, as text or as raw bytes.
enum class SendForm { Hex, Ascii, AsciiEscaped, HexFile, AsciiFile, BinaryFile };

// "H", "A", "AS", "HF", "AF", "BF".
QString sendFormCode(SendForm form);
// The form of one of those codes, compared exactly; none for any other text (which a
// loaded file may put in a form button).
std::optional<SendForm> sendFormFromCode(const QString &code);

// A row as the program makes it: the row's number counted from 1, form "H", no data.
QStringList defaultQuickSendRecord(int row);

// The table's row count after loading `records` into a table of `rows` rows. A file
// longer than the table gets ten spare rows after its records, unless its last record is
// the default row for its place: such a file carries its spare rows already, the way the
// program saves them, and adding ten more would grow the table at every start. The table
// never shrinks.
int quickSendRowsAfterLoad(int rows, const QList<QStringList> &records);
