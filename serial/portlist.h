#pragma once
// The serial ports present now, as the system lists them.

#include <vector>

#include "serial/serialport.h"

// device: /dev/ttyUSB0 on POSIX, COM3 on Windows; description "n/a" when the system has
// none; hwid "USB VID:PID=0403:6001 SER=A50285BI" for USB adapters, else "n/a".
std::vector<PortRecord> listPorts();

// Orders by device name, runs of digits by their value: COM2 before COM10.
bool naturalLess(const std::string &a, const std::string &b);
void sortPorts(std::vector<PortRecord> &ports);
