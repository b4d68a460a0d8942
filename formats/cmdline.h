#pragma once
// The program's own command-line options. Every other argument goes to the application
// object, which takes Qt's standard options out of it.

#include <QString>
#include <QStringList>

namespace cmdline {

enum class Request { Run, Help, Version };

// What the arguments (without the program's name) ask for. Decided before the
// application object exists, so that neither answer needs a display; the first of
// -h, --help, -v and --version wins.
Request request(const QStringList &args);

// What the options of a run ask for, over what the settings file holds.
struct Options {
    QString port;          // the port box's text; empty: as saved
    QString baud;          // the baud rate box's text; empty: as saved
    bool open = false;     // open the port once the window is shown
    QString capture;       // capture to this file from the start (appending); empty: none
    bool captureRaw = false;   // the capture holds the received bytes, not the text shown
    bool reopen = false;   // reopen the port when its device returns, for this run
    QString view;          // the receive view: "ascii", "hex", "HEX", "dump" or "terminal";
                           // empty: as saved
    QString newLineAt;     // where lines end, for this run (formats/newline); empty: as saved
    QString timestamp;     // "off", or the stamps on in a time form (formats/timestamp), for
                           // this run; empty: as at every start
    QString error;         // why the arguments were refused; empty when they were not
};

// Reads the options of a run, once Qt has taken its own out. A value follows its option
// as the next argument or after "=". "--" ends the options and "-" alone is not one;
// anything else that looks like an option is refused, as is an option without its value.
// One argument that is not an option names the port, as --port does; it is refused when
// empty, beside --port, or followed by another.
Options parse(const QStringList &args);

QString usage();
QString versionText();   // "Nerolith 2.6" and a line end

} // namespace cmdline
