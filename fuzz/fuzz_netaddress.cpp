// Network addresses from the port box: any text gives an address or none, and an
// address written back in the box's form reads the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "formats/netaddress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    std::string error;
    const std::optional<NetAddress> a = parseNetAddress(text, &error);
    if (!a) {
        if (error.empty())
            std::abort();
        return 0;
    }
    if (!isNetworkAddress(text) || a->port == 0 || a->port > 65535 || a->host.empty()
        || a->host.find_first_of("@/?# ") != std::string::npos)
        std::abort();
    const std::string again =
        std::string(a->kind == NetAddress::Kind::RawTcp ? "tcp://" : "rfc2217://") + a->hostPort();
    const std::optional<NetAddress> b = parseNetAddress(again);
    if (!b || !(*b == *a))
        std::abort();
    return 0;
}
