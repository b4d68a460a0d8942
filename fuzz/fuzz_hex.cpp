// The send box's hexadecimal text: any text gives bytes or ValueError, and the echo of
// any bytes parses back to the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QString>

#include "formats/errors.h"
#include "formats/payload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    try {
        parseHexText(QString::fromUtf8(bytes));
    } catch (const ValueError &) {
    }
    if (parseHexText(hexEcho(bytes)) != bytes)
        std::abort();
    return 0;
}
