#pragma once
// How a write goes out at the device's pace: all at once (the rule), a byte or a line at a
// time with a pause after each, or a line at a time, each after the device's prompt has
// come back for the one before.

#include <string>

struct Pace {
    enum class Kind { None, PerCharacter, PerLine, Prompt };
    Kind kind = Kind::None;
    int delayMs = 0;          // the pause after each byte or line
    std::string prompt;       // what the device prints when it wants the next line
    int timeoutMs = 1000;     // how long the prompt may take

    bool paced() const { return kind != Kind::None; }
};
