#pragma once
// The program's own command-line options, --help and --version. Every other argument
// goes to the application object, which takes Qt's standard options out of it.

#include <QString>
#include <QStringList>

namespace cmdline {

enum class Request { Run, Help, Version };

// What the arguments (without the program's name) ask for. Decided before the
// application object exists, so that neither answer needs a display; the first of
// -h, --help, -v and --version wins.
Request request(const QStringList &args);

// The first argument that still looks like an option once Qt has taken its own out,
// or the empty text. "--" ends the options and "-" alone is not one.
QString unknownOption(const QStringList &args);

QString usage();
QString versionText();   // "Nerolith 2.4" and a line end

} // namespace cmdline
