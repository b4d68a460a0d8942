#pragma once
// The program's own failure types. Their messages are kept in the locale's encoding, the
// way std::exception carries text.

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

// The message of a failure as text.
inline QString failureText(const std::exception &failure)
{
    return QString::fromLocal8Bit(failure.what());
}
