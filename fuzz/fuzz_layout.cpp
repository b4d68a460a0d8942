// The window layout file as the window reads it before QMainWindow sees it: the pair of
// blobs, then the state check. Any bytes are accepted or refused with ValueError, in time
// linear in their length.

#include <cstddef>
#include <cstdint>

#include <QByteArray>

#include "formats/errors.h"
#include "formats/layoutfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    try {
        readLayoutFile(QByteArray(reinterpret_cast<const char *>(data), int(size)), 0);
    } catch (const ValueError &) {
    }
    return 0;
}
