#pragma once
// The Terminal view's choices, as the settings file keeps them and as they become bytes on
// the line: what Enter and Backspace send, the scrollback's length, the pause between the
// lines of a paste, and a paste made into the bytes a device gets.

#include <QByteArray>
#include <QList>
#include <QString>

#include "formats/lineending.h"

enum class BackspaceKey { Del, Bs };

// "DEL" and "BS"; an unknown name reads as DEL, what xterm sends.
QString backspaceKeyName(BackspaceKey key);
BackspaceKey backspaceKeyFromName(const QString &name);
char backspaceByte(BackspaceKey key);   // 0x7F or 0x08

// Enter sends CR, LF or CR LF (lineending's names); anything else, None included, reads as
// CR, what a terminal sends.
LineEnding enterFromName(const QString &name);

// Lines the terminal keeps above its screen.
constexpr int DEFAULT_SCROLLBACK = 10000;
constexpr int MIN_SCROLLBACK = 100;
constexpr int MAX_SCROLLBACK = 1000000;
// The longest pause between the lines of a paste.
constexpr int MAX_PASTE_DELAY_MS = 10000;
// A paste of more lines than this asks first.
constexpr int PASTE_LINES_WITHOUT_ASKING = 10;

// The number in `text` when it is a whole number from `min` to `max`, else `fallback`.
int settingNumber(const QString &text, int fallback, int min, int max);

// A paste as the device gets it, a line at a time: the text as UTF-8, each line break
// (CR LF, LF or CR) as what Enter sends, and a piece after each one, so that a pause can
// come between lines. The last piece is what follows the last line break, when anything
// does.
QList<QByteArray> pasteLines(const QString &text, LineEnding enter);
