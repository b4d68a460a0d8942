#pragma once
// The control lines' choices as the menu shows them and the settings file keeps them:
// what DTR and RTS do at open, and how long a pulse and a break last.

#include <optional>

#include <QList>
#include <QString>

// What a line does right after the port opens. Leave sends the port no request for it, so
// a board that resets on an edge of the line is not touched.
enum class LineAtOpen : int { Leave = 0, Set, Clear };

// "leave", "set", "clear": the settings file's words.
QString lineAtOpenName(LineAtOpen choice);
// Leave for anything but "set" and "clear" (exact, case-sensitive): a file without the
// element, or with a word this program does not know, opens as the system does.
LineAtOpen lineAtOpenFromName(const QString &name);
// The level asked for at open, none for Leave.
std::optional<bool> lineAtOpenLevel(LineAtOpen choice);

constexpr int DEFAULT_PULSE_MS = 100;
constexpr int DEFAULT_BREAK_MS = 250;
// The lengths the menu offers, shortest first; each list holds its default.
QList<int> pulseLengthsMs();
QList<int> breakLengthsMs();
// A length kept in the settings file: one of `offered`, else `fallback`.
int lengthFromText(const QString &text, const QList<int> &offered, int fallback);

// The output pane's line for a break: "Break 250 ms".
QString breakEcho(qint64 ms);
