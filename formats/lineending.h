#pragma once
// The line ending that a text send from the send box may carry after its text.

#include <QString>
#include <QStringList>

enum class LineEnding : int { None = 0, CR, LF, CRLF };

// The names the choice shows and the settings file keeps, in the order of the enum:
// "None", "CR", "LF", "CR LF".
QStringList lineEndingNames();
QString lineEndingName(LineEnding ending);
// None for a name that is not one of lineEndingNames() (exact, case-sensitive).
LineEnding lineEndingFromName(const QString &name);

// The characters that go out after the text: "", "\r", "\n" or "\r\n".
QString lineEndingChars(LineEnding ending);
// How the echo line shows them: "<CR>", "<LF>", "<CR><LF>" ("" for None). Written out,
// the echo stays one line that tells which ending went out; the control pictures
// U+240D and U+240A would say it shorter, but common fixed-pitch fonts lack them.
QString lineEndingEcho(LineEnding ending);
