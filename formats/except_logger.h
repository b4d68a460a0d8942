#pragma once
// The error log and the hook that writes every failure no handler takes into it.

#include <exception>

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace except_logger {

inline const QString LOGGER_NAME = QStringLiteral("Pardix");

// One record of the log, without its line end: "2024-01-31 21:05:03,042:ERROR:Pardix:text".
QString formatRecord(const QDateTime &when, const QString &level, const QString &text);

// The texts of the records that report one failure, in order.
QStringList failureReport(const QString &typeName, const QString &message,
                          const QStringList &stack);

// Creates the settings folder, opens "error.log" for appending and makes exceptHook the
// handler of failures nothing else takes. Throws when the folder cannot be made.
void installExceptHook();

// Writes the report of a failure to the log.
void exceptHook(const QString &typeName, const QString &message, const QStringList &stack);
// The same for a caught failure; its type name comes from the run-time type.
void exceptHook(const std::exception_ptr &failure);

} // namespace except_logger
