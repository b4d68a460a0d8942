// The hardware id of a port (its serial number comes from the device): any text gives an
// identity or none, and an identity written back in the port list's shape reads the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "formats/usbidentity.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    const std::optional<UsbIdentity> id = usbIdentityOf(text);
    if (!id)
        return 0;
    if (id->vendor.size() != 4 || id->product.size() != 4)
        std::abort();
    std::string again = "USB VID:PID=" + id->vendor + ":" + id->product;
    if (!id->serial.empty())
        again += " SER=" + id->serial;
    if (again != text || usbIdentityOf(again) != id)
        std::abort();
    return 0;
}
