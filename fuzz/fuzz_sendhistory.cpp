// The send history's reader: any bytes give entries or ValueError, and the entries survive
// being written and read again byte for byte.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QStringList>

#include "formats/errors.h"
#include "formats/sendhistory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QStringList entries;
    try {
        entries = parseSendHistory(QByteArray(reinterpret_cast<const char *>(data), int(size)));
    } catch (const ValueError &) {
        return 0;
    }
    for (const QString &entry : entries) {
        if (entry.isEmpty())
            std::abort();
    }
    const QByteArray written = writeSendHistory(entries);
    if (parseSendHistory(written) != entries || writeSendHistory(parseSendHistory(written)) != written)
        std::abort();
    SendHistory history;
    history.setEntries(entries);
    if (history.entries().size() > SendHistory::MAX_ENTRIES)
        std::abort();
    return 0;
}
