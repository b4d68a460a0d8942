// The text view's decoder of received chunks: any bytes, escapes and names included.

#include <cstddef>
#include <cstdint>

#include "formats/chunkformat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto text = decodeTextView(reinterpret_cast<const char *>(data), size);
    static_cast<void>(text);
    return 0;
}
