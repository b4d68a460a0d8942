#pragma once
// Failure types of the program's own and the diagnostic line for handled failures.

#include <stdexcept>
#include <string>

#include <QString>

// A value that cannot be turned into what was asked for (a hex group, a byte, a file's text).
class ValueError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    explicit ValueError(const QString &message) : std::runtime_error(message.toLocal8Bit().toStdString()) {}
};

// A file that cannot be read, decoded or written.
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    explicit FileError(const QString &message) : std::runtime_error(message.toLocal8Bit().toStdString()) {}
};

// The message of a failure as text (failure texts are in the locale's encoding).
inline QString failureText(const std::exception &failure)
{
    return QString::fromLocal8Bit(failure.what());
}

// Writes one line to standard output, in the locale's encoding, at once.
void printLine(const QString &line);

// Writes "(line N)message" to standard output: how load, save and send failures that
// the user is not shown are reported.
void printDiagnostic(int line, const QString &message);
void printDiagnostic(int line, const std::exception &failure);
