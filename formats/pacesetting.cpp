/*
 * Names the pace modes for storage, reads those names back, and prepares a pace's prompt bytes and
 * status text.
 */
#include "formats/pacesetting.h"

#include "formats/errors.h"
#include "formats/payload.h"

namespace {

// In the order of PaceMode, whose value is the index here; a new mode needs its name at the same
// place and a larger count in paceModeFromName.
const QString NAMES[] = {QStringLiteral("none"), QStringLiteral("character"),
                         QStringLiteral("line"), QStringLiteral("prompt")};

} // namespace

QString paceModeName(PaceMode mode) { return NAMES[int(mode)]; }

std::optional<PaceMode> paceModeFromName(const QString &name)
{
    for (int i = 0; i < 4; ++i)
        if (NAMES[i] == name)
            return PaceMode(i);
    return std::nullopt;
}

QByteArray pacePromptBytes(const PaceSetting &pace)
{
    // Escapes are replaced first, so a typed \n becomes one line feed byte; latin1Bytes throws on
    // a character above U+00FF.
    const QByteArray bytes = latin1Bytes(applyEscapePasses(pace.prompt));
    if (bytes.isEmpty())
        throw ValueError(QStringLiteral("The prompt is empty"));
    return bytes;
}

QString paceDescription(const PaceSetting &pace)
{
    switch (pace.mode) {
    case PaceMode::None: break;
    case PaceMode::PerCharacter:
        return QStringLiteral("Pace: %1 ms after each character").arg(pace.characterDelayMs);
    case PaceMode::PerLine:
        return QStringLiteral("Pace: %1 ms after each line").arg(pace.lineDelayMs);
    case PaceMode::Prompt:
        return QStringLiteral("Pace: each line after the prompt \"%1\" (at most %2 ms)")
            .arg(pace.prompt)
            .arg(pace.timeoutMs);
    }
    return QString();
}
