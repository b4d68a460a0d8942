#pragma once
// How text becomes bytes on the line and bytes become text in the text view: Latin-1, one
// byte a character (the program's own way), or UTF-8, as most devices print today.

#include <optional>

#include <QByteArray>
#include <QString>

enum class TextEncoding { Latin1, Utf8 };

// "Latin-1" and "UTF-8": the menu's texts and the settings file's values.
QString textEncodingName(TextEncoding encoding);
// The encoding of that exact name; none for any other text.
std::optional<TextEncoding> textEncodingFromName(const QString &name);

// The bytes that send `text`: in Latin-1 one byte a character, failing with ValueError on
// a character above U+00FF; in UTF-8 each character's UTF-8 bytes (a lone surrogate,
// which is half a character, goes out as a question mark).
QByteArray textBytes(const QString &text, TextEncoding encoding);
