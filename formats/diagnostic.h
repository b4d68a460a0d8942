#pragma once
// The diagnostic line: how load, save and send failures that the user is not shown are
// reported, on standard output.

#include <exception>

#include <QString>

// Writes one line to standard output, in the locale's encoding, at once.
void printLine(const QString &line);

// Writes "(line N)message" to standard output.
void printDiagnostic(int line, const QString &message);
void printDiagnostic(int line, const std::exception &failure);
