#pragma once
// The rows of the Hex Dump view, in the form of `hexdump -C`: an offset of eight digits,
// sixteen bytes as pairs in two groups of eight, and the bytes again as ASCII between
// bars, `.` standing for every byte outside printable ASCII (20 to 7E):
//
//   00000000  48 65 6c 6c 6f 0d 0a 80  ff                       |Hello....|
//
// A short row keeps the columns of a whole one; its ASCII column holds its bytes only.

#include <QByteArray>
#include <QString>
#include <QStringList>

constexpr int DUMP_ROW_BYTES = 16;
// Where the ASCII column begins in a row's text, after the bar before it.
constexpr int DUMP_ASCII_START = 61;

// The length of a row's text that holds `count` bytes.
constexpr int dumpRowLength(int count) { return DUMP_ASCII_START + count + 1; }
// Where the pair of the row's byte `index` begins in the row's text.
constexpr int dumpPairOffset(int index) { return 10 + 3 * index + (index >= 8 ? 1 : 0); }
// The character the ASCII column shows for a byte.
constexpr char dumpAsciiChar(unsigned char byte)
{
    return byte >= 0x20 && byte < 0x7f ? char(byte) : '.';
}

// Writes the text of the row at `offset` that shows `count` (at most DUMP_ROW_BYTES)
// bytes into `out`, which has room for dumpRowLength(count) characters; digits, offset
// included, in the letter case asked. Returns the end.
char *writeDumpRow(char *out, quint32 offset, const unsigned char *bytes, int count,
                   bool upperCase);
QString formatDumpRow(quint32 offset, const QByteArray &bytes, bool upperCase);
// The rows of a line's bytes, the first at `offset`; an empty line is one empty row.
QStringList formatDump(const QByteArray &bytes, bool upperCase, quint32 offset = 0);
