#pragma once
// The Send Pace the user chose for the send box, quick-send rows and file sends, as the
// settings file keeps it: a pause after each character or each line, or each line after
// the device's prompt, or none (sends go out whole, as always).

#include <optional>

#include <QByteArray>
#include <QString>

enum class PaceMode { None, PerCharacter, PerLine, Prompt };

struct PaceSetting {
    PaceMode mode = PaceMode::None;
    int characterDelayMs = 10;
    int lineDelayMs = 100;
    QString prompt = QStringLiteral("> ");   // text with the quick-send escapes
    int timeoutMs = 1000;

    friend bool operator==(const PaceSetting &a, const PaceSetting &b)
    {
        return a.mode == b.mode && a.characterDelayMs == b.characterDelayMs &&
               a.lineDelayMs == b.lineDelayMs && a.prompt == b.prompt && a.timeoutMs == b.timeoutMs;
    }
};

constexpr int PACE_MAX_DELAY_MS = 60000;
constexpr int PACE_MAX_TIMEOUT_MS = 600000;

// "none", "character", "line", "prompt": the settings file's names.
QString paceModeName(PaceMode mode);
std::optional<PaceMode> paceModeFromName(const QString &name);

// The prompt's bytes; throws ValueError for an empty prompt or one that is not Latin-1.
QByteArray pacePromptBytes(const PaceSetting &pace);

// What the status bar says of a pace other than none: "Pace: 20 ms after each line".
QString paceDescription(const PaceSetting &pace);
