/*
 * Builds hex dump rows: formatDump cuts the bytes into pieces of sixteen, formatDumpRow sizes a
 * buffer for each and writeDumpRow fills it at the columns the header fixes.
 */
#include "formats/hexdump.h"

#include <algorithm>
#include <cstring>

#include "formats/chunkformat.h"

char *writeDumpRow(char *out, quint32 offset, const unsigned char *bytes, int count,
                   bool upperCase)
{
    const char *digits = hexDigits(upperCase);
    count = std::clamp(count, 0, DUMP_ROW_BYTES);
    for (int shift = 28; shift >= 0; shift -= 4)
        *out++ = digits[(offset >> shift) & 15];
    // Blanks all 53 characters up to the ASCII column first, so a short row needs no padding
    // later.
    std::memset(out, ' ', DUMP_ASCII_START - 8);
    for (int i = 0; i < count; ++i) {
        // out already stands past the eight offset digits, hence the - 8. Byte 7 goes to column 31
        // and byte 8 to 35, a blank wider for the group gap.
        char *pair = out - 8 + dumpPairOffset(i);
        pair[0] = digits[bytes[i] >> 4];
        pair[1] = digits[bytes[i] & 15];
    }
    out += DUMP_ASCII_START - 8;
    out[-1] = '|';
    for (int i = 0; i < count; ++i)
        *out++ = dumpAsciiChar(bytes[i]);
    *out++ = '|';
    return out;
}

QString formatDumpRow(quint32 offset, const QByteArray &bytes, bool upperCase)
{
    const int count = std::min(int(bytes.size()), DUMP_ROW_BYTES);
    QByteArray text(dumpRowLength(count), Qt::Uninitialized);
    writeDumpRow(text.data(), offset, reinterpret_cast<const unsigned char *>(bytes.constData()),
                 count, upperCase);
    return QString::fromLatin1(text);
}

QStringList formatDump(const QByteArray &bytes, bool upperCase, quint32 offset)
{
    QStringList rows;
    int from = 0;
    // Runs once even without bytes, which gives the one empty row.
    do {
        rows.append(formatDumpRow(offset + quint32(from), bytes.mid(from, DUMP_ROW_BYTES), upperCase));
        from += DUMP_ROW_BYTES;
    } while (from < bytes.size());
    return rows;
}
