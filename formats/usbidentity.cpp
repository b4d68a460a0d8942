/*
 * Accepts a hardware id only when the whole text fits one fixed shape, checking each part before
 * cutting it out.
 */
#include "formats/usbidentity.h"

namespace {

bool isUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

bool fourHex(const std::string &text, size_t at)
{
    if (text.size() < at + 4)
        return false;
    for (size_t i = at; i < at + 4; ++i)
        if (!isUpperHex(text[i]))
            return false;
    return true;
}

} // namespace

std::optional<UsbIdentity> usbIdentityOf(const std::string &hwid)
{
    static const std::string head = "USB VID:PID=";
    static const std::string serialTag = " SER=";
    if (hwid.compare(0, head.size(), head) != 0)
        return std::nullopt;
    // The offsets follow from the 12-character head: vendor at 12, colon at 16, product at 17, the
    // rest at 21.
    const size_t vid = head.size();
    const size_t pid = vid + 5;
    if (!fourHex(hwid, vid) || hwid.size() <= vid + 4 || hwid[vid + 4] != ':' || !fourHex(hwid, pid))
        return std::nullopt;
    UsbIdentity id{hwid.substr(vid, 4), hwid.substr(pid, 4), {}};
    const size_t rest = pid + 4;
    if (rest == hwid.size())
        return id;
    // A tag with no serial after it is refused, so an empty serial always means that the tag was
    // absent.
    if (hwid.compare(rest, serialTag.size(), serialTag) != 0 || hwid.size() == rest + serialTag.size())
        return std::nullopt;
    id.serial = hwid.substr(rest + serialTag.size());
    return id;
}
