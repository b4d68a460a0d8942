#include "formats/lineclock.h"

#include <algorithm>

namespace {

// A line's first byte may have arrived this long before it is stamped (a line that
// waited for its end, a window that was busy), so sends this recent are kept.
constexpr qint64 SENDS_KEPT_NS = 10'000'000'000;

} // namespace

void LineClock::sent(qint64 at)
{
    _sends.insert(std::upper_bound(_sends.begin(), _sends.end(), at), at);
    // The newest send older than the span stays: a line from before the rest needs it.
    while (_sends.size() > 1 && _sends[1] <= _sends.back() - SENDS_KEPT_NS)
        _sends.pop_front();
}

QString LineClock::stamp(qint64 at)
{
    std::optional<qint64> from;
    switch (_form) {
    case TimeForm::TimeOfDay:
        _previousAt = at;
        return timestampAt(at);
    case TimeForm::SinceOpen:
        from = _openedAt;
        break;
    case TimeForm::SincePrevious:
        from = _previousAt;
        break;
    case TimeForm::SinceSend: {
        const auto after = std::upper_bound(_sends.begin(), _sends.end(), at);
        if (after != _sends.begin())
            from = *(after - 1);
        break;
    }
    }
    _previousAt = at;
    return from ? formatElapsed(at - *from) : blankTimestamp();
}
