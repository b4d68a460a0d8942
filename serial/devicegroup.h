#pragma once
// The group that owns a device file: its members may open the port without root.

#include <string>

// The name of the group that owns the file at `path`; empty when it cannot be told
// (no such file, a group without a name, or a system without file groups).
std::string deviceGroup(const std::string &path);
