// The quick-send file's reader: any text gives records or ValueError, and what it gives
// survives being written and read again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "formats/csv.h"
#include "formats/errors.h"

namespace {

// A record of one empty field is written as an empty line, which reads as a record
// without fields; both leave their row unchanged.
QList<QStringList> comparable(QList<QStringList> records)
{
    for (QStringList &fields : records) {
        if (fields == QStringList{QString()})
            fields.clear();
    }
    return records;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    QList<QStringList> records;
    try {
        records = parseCsv(text);
    } catch (const ValueError &) {
        return 0;
    }
    if (comparable(parseCsv(writeCsv(records))) != comparable(records))
        std::abort();
    return 0;
}
