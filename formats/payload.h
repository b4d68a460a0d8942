#pragma once
// Turning what the user wants to send into bytes: hexadecimal text, plain text and text
// with backslash escapes. Failures are thrown as ValueError for the caller to show.

#include <QByteArray>
#include <QString>

// True when every character of s is a hexadecimal digit (0-9, A-F, a-f); false for the
// empty text.
bool is_hex(const QString &s);

// Removes spaces, carriage returns and line feeds, cuts the rest into groups of two from
// the start (an odd last digit is a group of its own) and gives one byte a group. The
// first group that is not hexadecimal throws ValueError("'<group>' is not hexadecimal."),
// with each control character of the group written as \xHH (a NUL as \x00).
QByteArray parseHexText(const QString &text);

// Every byte as "%02X " (so the text ends with a space): the echo of sent hexadecimal.
QString hexEcho(const QByteArray &bytes);

// One byte per character, the code point being the byte's value; a character above
// U+00FF throws ValueError.
QByteArray latin1Bytes(const QString &text);

// Replaces \r, \n, \t, \', \" and then \\ in six passes over the whole text, in that
// order; any other backslash stays as it is.
QString applyEscapePasses(const QString &text);
