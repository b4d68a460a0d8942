/*
 * Turns a failure into a block of log records and appends them to a file that stays open.
 * installExceptHook sets up the shared logger and the terminate handler; from then on an escaped
 * exception runs through onTerminate, both exceptHook overloads and failureReport to
 * Logger::error, and the process aborts. Until the logger exists, reports go to standard error.
 */
#include "formats/except_logger.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <typeinfo>

#include <QFile>
#include <QRegularExpression>

#include "formats/configpath.h"

#if defined(__GNUC__)
#include <cxxabi.h>
#endif

namespace except_logger {

namespace {

class Logger {
public:
    explicit Logger(const QString &path) : _file(path)
    {
        if (!_file.open(QIODevice::Append | QIODevice::Text))
            throw std::runtime_error("Could not open the error log " + path.toStdString() +
                                     ": " + _file.errorString().toStdString());
    }

    void error(const QString &text)
    {
        const QByteArray line =
            (formatRecord(QDateTime::currentDateTime(), QStringLiteral("ERROR"), text) + '\n')
                .toLocal8Bit();
        // The lock covers one record's write and flush, so threads cannot mix text within a line.
        std::lock_guard<std::mutex> lock(_mutex);
        _file.write(line);
        _file.flush();
    }

private:
    std::mutex _mutex;
    QFile _file;
};

std::unique_ptr<Logger> &logger()
{
    static std::unique_ptr<Logger> instance;
    return instance;
}

// The demangler allocates with malloc, hence std::free as the deleter. St13runtime_error becomes
// std::runtime_error; a non-zero status falls back to the raw name.
QString demangle(const char *name)
{
#if defined(__GNUC__)
    int status = 0;
    std::unique_ptr<char, void (*)(void *)> plain(
        abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    if (status == 0 && plain)
        return QString::fromLatin1(plain.get());
#endif
    return QString::fromLatin1(name);
}

// Works only while an exception is being handled, and reads its run-time type: a FileError caught
// as std::exception is still reported as FileError.
QString currentTypeName()
{
#if defined(__GNUC__)
    if (const std::type_info *type = abi::__cxa_current_exception_type())
        return demangle(type->name());
#endif
    return QStringLiteral("unknown");
}

// Anything that escapes the event loop's protection (a worker thread, a destructor)
// ends here: report it, then end as the runtime would have.
[[noreturn]] void onTerminate()
{
    // Null when terminate was called with no exception in flight; then nothing is logged.
    if (std::exception_ptr failure = std::current_exception())
        exceptHook(failure);
    std::abort();
}

} // namespace

QString formatRecord(const QDateTime &when, const QString &level, const QString &text)
{
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss,zzz")) + ':' + level + ':' +
           LOGGER_NAME + ':' + text;
}

QStringList failureReport(const QString &typeName, const QString &message,
                          const QStringList &stack)
{
    const QString separator(80, QLatin1Char('-'));
    QString report = separator + '\n';
    report += QStringLiteral("<class '%1'>: \n").arg(typeName);
    report += message;
    report += QStringLiteral("\n\n");
    for (const QString &frame : stack)
        report += frame + '\n';
    report += separator;

    static const QRegularExpression trailingSpace(QStringLiteral("\\s+$"));
    report.remove(trailingSpace);
    // Message "bad" with no stack gives five records: dashes, the class line, bad, an empty one,
    // dashes.
    QStringList lines = report.split('\n');
    for (QString &line : lines)
        line.remove(trailingSpace);
    return lines;
}

void installExceptHook()
{
    const QString path = configpath::get_config_path(ERROR_LOG_FILE);
    // A throw here leaves the previous logger and terminate handler in place, as both are replaced
    // only after the file opens.
    logger() = std::make_unique<Logger>(path);
    std::set_terminate(onTerminate);
}

void exceptHook(const QString &typeName, const QString &message, const QStringList &stack)
{
    const QStringList records = failureReport(typeName, message, stack);
    if (!logger()) {
        for (const QString &record : records)
            std::fprintf(stderr, "%s\n", record.toLocal8Bit().constData());
        return;
    }
    for (const QString &record : records)
        logger()->error(record);
}

void exceptHook(const std::exception_ptr &failure)
{
    try {
        // Rethrowing is what makes the type and message readable; the pointer must not be null.
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        exceptHook(currentTypeName(), QString::fromLocal8Bit(e.what()), {});
    } catch (...) {
        exceptHook(currentTypeName(), QString(), {});
    }
}

} // namespace except_logger
