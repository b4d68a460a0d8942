#include "formats/lineending.h"

namespace {

struct Row {
    LineEnding ending;
    const char *name;
    const char16_t *chars;
    const char16_t *echo;
};

const Row kRows[] = {
    {LineEnding::None, "None", u"", u""},
    {LineEnding::CR, "CR", u"\r", u"\u240d"},
    {LineEnding::LF, "LF", u"\n", u"\u240a"},
    {LineEnding::CRLF, "CR LF", u"\r\n", u"\u240d\u240a"},
};

const Row &rowOf(LineEnding ending)
{
    for (const Row &row : kRows) {
        if (row.ending == ending)
            return row;
    }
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
    return QString::fromUtf16(rowOf(ending).echo);
}
