/*
 * Reads the command line in two separate passes. request only looks for a wish for help or the
 * version, whose texts usage and versionText build; parse fills an Options from the arguments and
 * would refuse those flags as unknown. It checks values but keeps them as the text given, an empty
 * string meaning not given. The first refusal ends it and is reported in Options::error, so a
 * caller has to look there before using the other fields, which may be half filled.
 */
#include "formats/cmdline.h"

#include "formats/appinfo.h"
#include "formats/newline.h"
#include "formats/timestamp.h"

namespace cmdline {

Request request(const QStringList &args)
{
    for (const QString &arg : args) {
        // Arguments after "--" are plain ones, so "-h" there does not ask for help; parse takes it
        // as a port.
        if (arg == QLatin1String("--"))
            break;
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help"))
            return Request::Help;
        if (arg == QLatin1String("-v") || arg == QLatin1String("--version"))
            return Request::Version;
    }
    return Request::Run;
}

Options parse(const QStringList &args)
{
    Options options;
    // options.port alone cannot tell how it was filled, and the two ways exclude each other in
    // either order. A repeated --port is accepted, and the last one counts.
    bool portOption = false;   // the port came from --port
    bool portArgument = false; // the port came as an argument of its own
    const auto takeArgument = [&](const QString &arg) {
        if (portArgument)
            options.error = QStringLiteral("unexpected argument %1: only one port may be given")
                                .arg(arg);
        else if (portOption)
            options.error = QStringLiteral("the port is given twice, with --port and as %1")
                                .arg(arg);
        else if (arg.isEmpty())
            options.error = QStringLiteral("the port argument is empty");
        // Set only after the tests above, which ask about an earlier argument, not this one.
        portArgument = true;
        if (options.error.isEmpty())
            options.port = arg;
    };
    bool optionsEnded = false;
    // Testing error here ends the loop at the first refusal, so no later argument replaces its
    // message. The body moves i too, when an option takes the next argument as its value.
    for (int i = 0; i < args.size() && options.error.isEmpty(); ++i) {
        const QString &arg = args[i];
        if (optionsEnded) {
            takeArgument(arg);
            continue;
        }
        if (arg == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        // A lone "-" and an empty argument come here too: takeArgument makes the first the port
        // and refuses the second.
        if (arg.size() < 2 || !arg.startsWith(QLatin1Char('-'))) {
            takeArgument(arg);
            continue;
        }
        // Only the first "=" separates: --capture=a=b has the name --capture and the value a=b.
        const int eq = arg.indexOf(QLatin1Char('='));
        const QString name = eq < 0 ? arg : arg.left(eq);
        // The value of an option that takes one, from "=" or the next argument.
        auto value = [&]() -> QString {
            // An "=" with nothing after it gives an empty value and does not fall back on the next
            // argument, so "--port= COM3" is refused.
            if (eq >= 0)
                return arg.mid(eq + 1);
            // Advancing i keeps the loop from reading the value again as an argument of its own. A
            // value may begin with a dash.
            if (i + 1 < args.size())
                return args[++i];
            return {};
        };
        auto needsValue = [&](QString &field) {
            field = value();
            if (field.isEmpty())
                options.error = QStringLiteral("option %1 needs a value").arg(name);
        };
        auto flag = [&](bool &field) {
            if (eq >= 0)
                options.error = QStringLiteral("option %1 takes no value").arg(name);
            field = true;
        };
        if (name == QLatin1String("--port")) {
            // Tested before needsValue, which would overwrite the port the message has to name.
            if (portArgument) {
                options.error = QStringLiteral("the port is given twice, as %1 and with --port")
                                    .arg(options.port);
                break;
            }
            needsValue(options.port);
            portOption = true;
        } else if (name == QLatin1String("--baud")) {
            needsValue(options.baud);
            bool ok = false;
            // toLong sets ok before it is read, as || goes left to right. "9600" passes; "fast"
            // gives 0 with ok false and "0" is not positive, so both are refused.
            if (options.error.isEmpty() && (options.baud.toLong(&ok) <= 0 || !ok))
                options.error = QStringLiteral("option --baud needs a positive whole number, "
                                               "not %1").arg(options.baud);
        } else if (name == QLatin1String("--open")) {
            flag(options.open);
        } else if (name == QLatin1String("--capture") || name == QLatin1String("--capture-raw")) {
            // Both options share this field, so text in it means that one of them came earlier.
            if (!options.capture.isEmpty()) {
                options.error = QStringLiteral("only one of --capture and --capture-raw may be "
                                               "given, once");
                break;
            }
            needsValue(options.capture);
            options.captureRaw = name == QLatin1String("--capture-raw");
        } else if (name == QLatin1String("--reopen")) {
            flag(options.reopen);
        } else if (name == QLatin1String("--view")) {
            needsValue(options.view);
            // Case matters, since hex and HEX are two views; "Hex" is refused.
            static const QStringList views = {"ascii", "hex", "HEX", "dump", "terminal"};
            if (options.error.isEmpty() && !views.contains(options.view))
                options.error = QStringLiteral("option --view needs one of %1, not %2")
                                    .arg(views.join(QLatin1Char('|')), options.view);
        } else if (name == QLatin1String("--new-line-at")) {
            needsValue(options.newLineAt);
            // The mode found is dropped, as only the text is kept. That text goes into the message
            // last, so a "%2" in it is not taken for a placeholder.
            if (options.error.isEmpty() && !newLineModeFromText(options.newLineAt))
                options.error = QStringLiteral("option --new-line-at needs burst, lf, bytes:HEX "
                                               "(1 to %1 bytes) or pause:MS (%2 to %3), not %4")
                                    .arg(NewLineMode::MAX_SEQUENCE)
                                    .arg(NewLineMode::MIN_PAUSE_MS)
                                    .arg(NewLineMode::MAX_PAUSE_MS)
                                    .arg(options.newLineAt);
        } else if (name == QLatin1String("--timestamp")) {
            needsValue(options.timestamp);
            if (options.error.isEmpty() && options.timestamp != QLatin1String("off")
                && !timeFormFromName(options.timestamp))
                options.error = QStringLiteral("option --timestamp needs off, time, open, previous "
                                               "or send, not %1")
                                    .arg(options.timestamp);
        } else {
            options.error = QStringLiteral("unknown option %1").arg(arg);
        }
    }
    return options;
}

QString usage()
{
    // The option names and value words here are written apart from those parse compares, so a
    // change to one needs the other.
    return QStringLiteral(
        "Usage: nerolith [options] [DEVICE]\n"
        "%1, a terminal for serial ports (UARTs).\n"
        "DEVICE chooses the port as --port does.\n"
        "\n"
        "Options:\n"
        "  --port DEVICE        choose this port (/dev/ttyUSB0, COM3, rfc2217://HOST:PORT,\n"
        "                       tcp://HOST:PORT) over the saved one\n"
        "  --baud RATE          choose this baud rate over the saved one\n"
        "  --open               open the port once the window is shown\n"
        "  --capture FILE       capture the text shown to FILE from the start (appending)\n"
        "  --capture-raw FILE   capture the received bytes to FILE from the start\n"
        "  --reopen             reopen the port when its device returns (this run only)\n"
        "  --view VIEW          show received bytes as ascii (text), hex or HEX (pairs),\n"
        "                       dump (offsets, pairs and ASCII) or terminal\n"
        "  --new-line-at WHERE  begin a new line at each burst (burst, as by default), after\n"
        "                       each line feed (lf), after given bytes (bytes:0D0A) or after\n"
        "                       a pause of some milliseconds (pause:20), for this run\n"
        "  --timestamp FORM     for this run, stamp lines with the time of day (time), the\n"
        "                       time since the port opened (open), since the line before\n"
        "                       (previous) or since the last send (send), or not (off)\n"
        "  -h, --help           show this help and exit\n"
        "  -v, --version        show the name and version and exit\n"
        "\n"
        "Qt's standard options, such as -style NAME or -platform NAME, are taken too.\n")
        .arg(appInfo::title);
}

QString versionText() { return QStringLiteral("%1 %2\n").arg(appInfo::title, appInfo::version); }

} // namespace cmdline
