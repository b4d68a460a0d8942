#pragma once
// The serial ports present now, as the system lists them.

#include <vector>

#include <QString>

#include "serial/serialport.h"

// device: /dev/ttyUSB0 on POSIX, COM3 on Windows; description "n/a" when the system has
// none; hwid "USB VID:PID=0403:6001 SER=A50285BI" for USB adapters, else "n/a".
std::vector<PortRecord> listPorts();

// Orders by device name, runs of digits by their value: COM2 before COM10.
bool naturalLess(const std::string &a, const std::string &b);
void sortPorts(std::vector<PortRecord> &ports);

// The port box's entry for a port: "<device>  <description>".
QString portEntryText(const PortRecord &port);
// The port name in a text of the port box: what comes before the first space of an entry
// (or of a typed text), the whole text when it has no space or begins with one.
QString portNameOfEntry(const QString &text);
