#pragma once
// Where a received line ends ("New Line At"), and its text form, which the command line
// (--new-line-at) and the settings file share: "burst", "lf", "bytes:HEX" (for example
// "bytes:0D0A" or "bytes:03 02") and "pause:MS".

#include <optional>

#include <QByteArray>
#include <QString>
#include <QStringView>

struct NewLineMode {
    enum Kind : int {
        EachBurst,   // every burst is a line of its own
        LineFeed,    // a line ends after a line feed (so a CR LF pair stays in it)
        Bytes,       // a line ends after `sequence`
        Pause,       // a line ends once nothing came for `pauseMs`
    };
    Kind kind = EachBurst;
    QByteArray sequence;   // Bytes: 1 to MAX_SEQUENCE bytes
    int pauseMs = 0;       // Pause: MIN_PAUSE_MS to MAX_PAUSE_MS

    static constexpr int MAX_SEQUENCE = 16;
    static constexpr int MIN_PAUSE_MS = 1;
    static constexpr int MAX_PAUSE_MS = 60000;

    bool operator==(const NewLineMode &o) const
    {
        return kind == o.kind && sequence == o.sequence && pauseMs == o.pauseMs;
    }
    bool operator!=(const NewLineMode &o) const { return !(*this == o); }

    // The bytes a line ends after, or none when lines do not end at bytes.
    QByteArray separator() const;
};

// The mode a text names, letter case ignored; none for anything else (an empty or
// too long sequence, a pause out of range).
std::optional<NewLineMode> newLineModeFromText(QStringView text);
// The text that names `mode`: "burst", "lf", "bytes:0D0A", "pause:20".
QString newLineModeText(const NewLineMode &mode);
// Hexadecimal pairs, blanks between them optional, of 1 to MAX_SEQUENCE bytes; none for
// any other text.
std::optional<QByteArray> parseByteSequence(QStringView text);
// The bytes as "0D 0A".
QString byteSequenceText(const QByteArray &bytes);
