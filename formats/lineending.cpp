/*
 * One table ties each line ending to its name, its characters and its echo, and every function
 * here is a lookup in it, so a new ending needs an enum value and one row.
 */
#include "formats/lineending.h"

namespace {

struct Row {
    LineEnding ending;
    const char *name;
    const char16_t *chars;
    const char *echo;
};

// Row order is the order lineEndingNames returns.
const Row kRows[] = {
    {LineEnding::None, "None", u"", ""},
    {LineEnding::CR, "CR", u"\r", "<CR>"},
    {LineEnding::LF, "LF", u"\n", "<LF>"},
    {LineEnding::CRLF, "CR LF", u"\r\n", "<CR><LF>"},
};

const Row &rowOf(LineEnding ending)
{
    for (const Row &row : kRows) {
        if (row.ending == ending)
            return row;
    }
    // A value outside the enum acts as None, so nothing is added to the text.
    return kRows[0];
}

} // namespace

QStringList lineEndingNames()
{
    QStringList names;
    for (const Row &row : kRows)
        names << QLatin1String(row.name);
    return names;
}

QString lineEndingName(LineEnding ending)
{
    return QLatin1String(rowOf(ending).name);
}

LineEnding lineEndingFromName(const QString &name)
{
    for (const Row &row : kRows) {
        if (name == QLatin1String(row.name))
            return row.ending;
    }
    return LineEnding::None;
}

QString lineEndingChars(LineEnding ending)
{
    return QString::fromUtf16(rowOf(ending).chars);
}

QString lineEndingEcho(LineEnding ending)
{
    return QLatin1String(rowOf(ending).echo);
}
