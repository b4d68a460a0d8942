#pragma once
// The stamps of the output pane's lines in the chosen time form. Every line has a time:
// a received line the moment its first byte arrived, any other line the moment it is
// shown. The clock keeps what the forms measure from: the port's open, the line before,
// and the sends, whose moments may come in any order with the lines.
//
// Times are nanoseconds on the steady clock of steadyNowNs().

#include <deque>
#include <optional>

#include <QString>

#include "formats/timestamp.h"

class LineClock {
public:
    void setForm(TimeForm form) { _form = form; }
    TimeForm form() const { return _form; }

    // The port was opened (or opened again) at `at`.
    void opened(qint64 at) { _openedAt = at; }
    // A send at `at`: the last byte of a write was taken by the port, or the echo line
    // of a send was shown.
    void sent(qint64 at);
    // The stamp of the line whose time is `at`, which is then the line before the next.
    // A form with nothing to measure from yet (no open, no line before, no send before
    // `at`) gives the blank stamp.
    QString stamp(qint64 at);
    // A line whose time is `at` was shown without a stamp: it is the line before the next.
    void passed(qint64 at) { _previousAt = at; }

private:
    TimeForm _form = TimeForm::TimeOfDay;
    std::optional<qint64> _openedAt;
    std::optional<qint64> _previousAt;
    std::deque<qint64> _sends;   // in order; those long past are forgotten
};
