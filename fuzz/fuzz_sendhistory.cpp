// The send history's reader: any bytes give entries or ValueError, and the entries survive
// being written and read again byte for byte, with their forms and line endings.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QVector>

#include "formats/errors.h"
#include "formats/sendhistory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QVector<SendEntry> entries;
    try {
        entries = parseSendHistory(QByteArray(reinterpret_cast<const char *>(data), int(size)));
    } catch (const ValueError &) {
        return 0;
    }
    for (const SendEntry &entry : entries) {
        // Only text sends carry a line ending.
        if (entry.text.isEmpty() ||
            (entry.form != SendBoxForm::Asc && entry.ending != LineEnding::None))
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
