/*
 * Writes each diagnostic to standard output in the local 8-bit encoding, flushed at once so a
 * later crash cannot lose it.
 */
#include "app/errors.h"

#include <cstdio>

void printDiagnostic(int line, const QString &message)
{
    const QByteArray text = QStringLiteral("(line %1)%2\n").arg(line).arg(message).toLocal8Bit();
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fflush(stdout);
}

void printDiagnostic(int line, const std::exception &failure)
{
    printDiagnostic(line, failureText(failure));
}
