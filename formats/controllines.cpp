#include "formats/controllines.h"

QString lineAtOpenName(LineAtOpen choice)
{
    switch (choice) {
    case LineAtOpen::Set: return QStringLiteral("set");
    case LineAtOpen::Clear: return QStringLiteral("clear");
    case LineAtOpen::Leave: break;
    }
    return QStringLiteral("leave");
}

LineAtOpen lineAtOpenFromName(const QString &name)
{
    if (name == QLatin1String("set"))
        return LineAtOpen::Set;
    if (name == QLatin1String("clear"))
        return LineAtOpen::Clear;
    return LineAtOpen::Leave;
}

std::optional<bool> lineAtOpenLevel(LineAtOpen choice)
{
    switch (choice) {
    case LineAtOpen::Set: return true;
    case LineAtOpen::Clear: return false;
    case LineAtOpen::Leave: break;
    }
    return std::nullopt;
}

// A board's reset wants some tens of milliseconds; a second covers the slowest.
QList<int> pulseLengthsMs() { return {20, 50, 100, 250, 500, 1000}; }

// A break is at least a character time long at any usual rate; seconds are what some
// bootloaders and modems ask for.
QList<int> breakLengthsMs() { return {50, 100, 250, 500, 1000, 2000}; }

int lengthFromText(const QString &text, const QList<int> &offered, int fallback)
{
    bool ok = false;
    const int ms = text.toInt(&ok);
    return ok && offered.contains(ms) ? ms : fallback;
}

QString breakEcho(qint64 ms) { return QStringLiteral("Break %1 ms").arg(ms); }
