/*
 * Both failure forms funnel into printLine, which flushes standard output after every line, so a
 * report is out before the program does anything else.
 */
#include "formats/diagnostic.h"

#include <cstdio>

#include "formats/errors.h"

void printLine(const QString &line)
{
    const QByteArray text = (line + QLatin1Char('\n')).toLocal8Bit();
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fflush(stdout);
}

void printDiagnostic(int line, const QString &message)
{
    printLine(QStringLiteral("(line %1)%2").arg(QString::number(line), message));
}

void printDiagnostic(int line, const std::exception &failure)
{
    printDiagnostic(line, failureText(failure));
}
