#pragma once
// Turning a chunk of received bytes into the text the output pane shows.

#include <cstddef>
#include <optional>
#include <string>

#include <QByteArray>
#include <QString>
#include <QStringView>

// The sixteen hexadecimal digits, "0123456789ABCDEF" or "0123456789abcdef".
const char *hexDigits(bool upperCase);
// The value of a hexadecimal digit of either case, or -1 for any other character.
int hexDigitValue(char32_t c);
// The bytes that pairs of hexadecimal digits name, of either case, blanks between the
// pairs optional ("DE AD BE EF", "deadbeef"); nothing for any other text, a lone digit,
// a blank inside a pair or no pair at all.
std::optional<QByteArray> parseHexPairs(QStringView text);

// Every byte as two hexadecimal digits and a space ("%02x " or "%02X "), so the text
// ends with a space.
QString formatHex(const char *data, size_t size, bool upperCase);
QString formatHex(const QByteArray &bytes, bool upperCase);

// The text view: bytes are Latin-1 characters and backslash escapes are interpreted.
// A malformed escape (cut off by the end of the chunk, too few digits, an unknown
// name) is shown as its backslash and letter, and what follows them is read as
// ordinary text, so every byte received shows up.
QString decodeTextView(const char *data, size_t size);
// One escape of the text view: `p` is just after its backslash. Writes what it stands for
// at `out` (at most as many UTF-16 units as the escape has bytes, its backslash counted)
// and returns where ordinary text goes on. A byte after the backslash that begins no
// escape is left there as text: only the backslash is written.
const unsigned char *decodeTextViewEscape(const unsigned char *p, const unsigned char *end,
                                          QChar *&out);

// The chunk in the given view mode (ViewMode of formats/viewmode.h).
QString formatChunk(const char *data, size_t size, int viewMode);
QString formatChunk(const std::string &chunk, int viewMode);
