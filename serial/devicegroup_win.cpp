#include "serial/devicegroup.h"

// Access to a COM port is not granted by group membership on Windows.
std::string deviceGroup(const std::string &) { return {}; }
