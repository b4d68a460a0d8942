#pragma once
// Everything a port is opened with.

#include <optional>
#include <string>

#include "serial/serialport.h"

struct PortSettings {
    std::string port;
    std::string baudrate;   // as typed: the handle refuses what is not a whole number
    int bytesize = 8;
    char parity = 'N';
    StopBits stopbits = StopBits::One;
    bool rtscts = false;
    bool xonxoff = false;
    double timeout = 0.5;
    // DTR and RTS right after open, before anything is read: raised, dropped, or (none)
    // left as the system sets them, without a modem-line request at all. RTS is the
    // driver's under RTS/CTS flow control, whatever is asked here.
    std::optional<bool> dtr, rts;
};
