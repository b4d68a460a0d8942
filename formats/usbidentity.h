#pragma once
// Which USB adapter a port is, read from the hardware id that the port list gives, so that
// an adapter that comes back under another name is known again and a different one is not
// taken for it.

#include <optional>
#include <string>

struct UsbIdentity {
    std::string vendor;    // four upper-case hex digits
    std::string product;   // the same
    std::string serial;    // empty when the adapter has no serial number

    bool operator==(const UsbIdentity &o) const
    {
        return vendor == o.vendor && product == o.product && serial == o.serial;
    }
    bool operator!=(const UsbIdentity &o) const { return !(*this == o); }
};

// "USB VID:PID=0403:6001 SER=A50285BI" or "USB VID:PID=1A86:7523"; nothing for "n/a" and
// for any text of another shape. The serial number is the rest of the text after "SER=".
std::optional<UsbIdentity> usbIdentityOf(const std::string &hwid);
