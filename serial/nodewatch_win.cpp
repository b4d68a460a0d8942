// NodeWatch on Windows: no notice of its own (the owner polls), and COM names looked up in
// the system's table of DOS device names, which is far cheaper than listing the ports.
#include "serial/nodewatch.h"

#include <utility>

#include <windows.h>

namespace {

// "COM3" from "COM3" and from "\\.\COM3".
std::wstring deviceName(const std::string &path)
{
    std::string name = path;
    static const std::string prefix = "\\\\.\\";
    if (name.compare(0, prefix.size(), prefix) == 0)
        name = name.substr(prefix.size());
    const int size = MultiByteToWideChar(CP_UTF8, 0, name.data(), int(name.size()), nullptr, 0);
    std::wstring wide(size_t(size > 0 ? size : 0), L'\0');
    if (size > 0)
        MultiByteToWideChar(CP_UTF8, 0, name.data(), int(name.size()), &wide[0], size);
    return wide;
}

} // namespace

std::string resolvedDevicePath(const std::string &path) { return path; }

bool deviceNodePresent(const std::string &path)
{
    const std::wstring name = deviceName(path);
    if (name.empty())
        return false;
    wchar_t target[1024];
    return QueryDosDeviceW(name.c_str(), target, DWORD(sizeof target / sizeof target[0])) != 0;
}

NodeWatch::NodeWatch(std::vector<std::string> paths) : _folders(std::move(paths)) {}

NodeWatch::~NodeWatch() = default;

void NodeWatch::arm() {}

void NodeWatch::drain() {}
