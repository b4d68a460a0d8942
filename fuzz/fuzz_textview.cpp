// The text view's decoder of received chunks: any bytes, escapes and names included. A
// chunk without a backslash is shown byte for byte as Latin-1 characters.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <QString>

#include "formats/chunkformat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *bytes = reinterpret_cast<const char *>(data);
    const QString text = decodeTextView(bytes, size);
    if (!std::memchr(bytes, '\\', size) && text != QString::fromLatin1(bytes, int(size)))
        std::abort();
    return 0;
}
