#pragma once
// The escape sequences a terminal reads in received bytes, read out of them a piece at a
// time: what is left is the text, and the colour codes (SGR) among them give the style of
// the text that follows. It reads them as a VT500-style parser does (ECMA-48): ESC and
// what it introduces, control sequences (CSI), operating system commands (OSC) and the
// other strings (DCS, SOS, PM, APC), and 7-bit only, so UTF-8 text goes through untouched.
// A sequence split between two pieces is still one sequence. Control characters other
// than ESC are text, also in the middle of a sequence, as a terminal carries them out
// there; CAN and SUB end a sequence and are dropped with it.

#include <cstddef>
#include <cstdint>

class AnsiReader {
public:
    // A colour as the codes name it: none (the default), one of the 256 indexed ones, or
    // 24-bit.
    struct Color {
        enum Kind : std::uint8_t { Default, Indexed, Rgb } kind = Default;
        std::uint32_t value = 0;   // the index, or 0xRRGGBB
        bool operator==(const Color &o) const { return kind == o.kind && value == o.value; }
        bool operator!=(const Color &o) const { return !(*this == o); }
    };
    struct Style {
        Color foreground, background;
        bool bold = false;
        bool underline = false;
        bool reverse = false;
        bool operator==(const Style &o) const
        {
            return foreground == o.foreground && background == o.background && bold == o.bold &&
                   underline == o.underline && reverse == o.reverse;
        }
        bool operator!=(const Style &o) const { return !(*this == o); }
    };

    // Hears what a piece holds, in order.
    class Listener {
    public:
        virtual ~Listener() = default;
        // Bytes of text, outside every sequence.
        virtual void text(const unsigned char *begin, const unsigned char *end) = 0;
        // A sequence begins: the text before it and the text after it are apart.
        virtual void sequence() {}
        // A colour code has changed the style (style() tells the new one).
        virtual void styleChanged() {}
    };

    // A string (OSC, DCS and the like) that runs this long without its end is given up
    // on: what follows is text again, so that a stray ESC ] cannot hide the rest of a log.
    static constexpr size_t STRING_LIMIT = 4096;

    void read(const unsigned char *data, size_t size, Listener &listener);
    const Style &style() const { return _style; }
    // The colour text is drawn in: the foreground, with bold making the first eight colours
    // their bright ones (as xterm does), `defaultColor` where none is set.
    std::uint32_t foregroundColor(std::uint32_t defaultColor) const;
    // Back to the start: no sequence under way, the default style.
    void reset();

private:
    enum class State : std::uint8_t {
        Ground,
        Escape,
        EscapeIntermediate,
        Csi,
        CsiIgnore,   // a malformed or over-long control sequence, read to its end
        String,      // OSC, DCS, SOS, PM or APC, until ST or BEL
        StringEscape,   // an ESC in a string: ST when a backslash follows
    };

    static constexpr int MAX_PARAMETERS = 32;
    // Larger values mean nothing to any code and are held at this.
    static constexpr std::uint32_t MAX_VALUE = 0xFFFFFF;

    void dispatchCsi(unsigned char final, Listener &listener);
    void applySgr(Listener &listener);
    void beginSequence(State state, Listener &listener);
    // Reads an extended colour (38, 48, 58) whose selector is parameter `at`; returns the
    // index of the last parameter it used.
    int extendedColor(int at, Color *color) const;

    State _state = State::Ground;
    Style _style;
    // The parameters of the control sequence being read: values, and whether each was
    // joined to the one before by a colon (a sub-parameter).
    std::uint32_t _values[MAX_PARAMETERS] = {};
    bool _sub[MAX_PARAMETERS] = {};
    int _count = 0;
    bool _parameters = false;     // a parameter byte came
    bool _private = false;        // a parameter byte < = > ? came: no SGR
    bool _intermediate = false;   // an intermediate byte came: no SGR
    size_t _stringLength = 0;
};
