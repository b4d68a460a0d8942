#pragma once
// Turning a chunk of received bytes into the text the output pane shows.

#include <cstddef>
#include <optional>
#include <string>

#include <QByteArray>
#include <QString>

// Every byte as two hexadecimal digits and a space ("%02x " or "%02X "), so the text
// ends with a space.
QString formatHex(const char *data, size_t size, bool upperCase);
QString formatHex(const QByteArray &bytes, bool upperCase);

// The text view: bytes are Latin-1 characters and backslash escapes are interpreted.
// A malformed escape anywhere makes the whole chunk unusable: nullopt.
std::optional<QString> decodeTextView(const char *data, size_t size);

// The chunk in the given view mode (ViewMode of app/constants.h); nullopt only when the
// text view drops the chunk.
std::optional<QString> formatChunk(const std::string &chunk, int viewMode);
