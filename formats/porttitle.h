#pragma once
// The window's title while a port is open.

#include <QString>

// Stop bits as the window shows them: "1", "1.5" or "2".
QString stopBitsText(double bits);

// "<title> on <port> [<baud>, <data bits><parity><stop bits>[ RTS/CTS][ Xon/Xoff]]".
QString portTitle(const QString &title, const QString &port, long baud, int dataBits,
                  char parity, const QString &stopBits, bool rtscts, bool xonxoff);
// "<title> on <port>", for a port without line settings (raw TCP, plain Telnet).
QString portTitle(const QString &title, const QString &port);
