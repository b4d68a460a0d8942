/*
 * Splits a byte stream into text, which goes to the listener as pointer ranges into the caller's
 * buffer, and escape sequences, which are swallowed. read() runs a state machine whose state lives
 * in members, so a call may end at any byte and the next one takes up there. The parameters of a
 * control sequence gather in _values and _sub until its final byte reaches dispatchCsi(), which
 * passes colour codes to applySgr() and, for extended colours, on to extendedColor(). The listener
 * hears of a changed style before it gets the text that follows the code.
 */
#include "formats/ansireader.h"

#include <algorithm>
#include <cstring>

#include "formats/ansicolors.h"

namespace {

constexpr unsigned char ESC = 0x1B;
constexpr unsigned char CAN = 0x18;
constexpr unsigned char SUB = 0x1A;
constexpr unsigned char BEL = 0x07;
constexpr unsigned char DEL = 0x7F;

// C0 controls that a terminal carries out wherever they come, also inside a sequence.
inline bool isExecuted(unsigned char c) { return c < 0x20 && c != ESC && c != CAN && c != SUB; }

} // namespace

void AnsiReader::reset()
{
    // The parameters and the string counter may stay stale, as read() sets them anew when it
    // enters Csi or String. The listener is not told that the style went back.
    _state = State::Ground;
    _style = Style();
}

std::uint32_t AnsiReader::foregroundColor(std::uint32_t defaultColor) const
{
    const Color &c = _style.foreground;
    switch (c.kind) {
    case Color::Indexed:
        // Bold lifts index 1 to 9, the bright red, but leaves 9 or 196 as they are.
        return ansi::color256(_style.bold && c.value < 8 ? int(c.value) + 8 : int(c.value));
    case Color::Rgb:
        return 0xff000000u | c.value;
    default:
        return defaultColor;
    }
}

void AnsiReader::beginSequence(State state, Listener &listener)
{
    // Tested before _state is overwritten, as the notice is due only on leaving Ground.
    if (_state == State::Ground)
        listener.sequence();
    _state = state;
}

void AnsiReader::read(const unsigned char *data, size_t size, Listener &listener)
{
    const unsigned char *p = data;
    const unsigned char *const end = data + size;
    while (p < end) {
        if (_state == State::Ground) {
            // In Ground every byte but ESC is text, CAN, SUB and DEL included, so a whole run goes
            // out in one call.
            const auto *esc = static_cast<const unsigned char *>(std::memchr(p, ESC, size_t(end - p)));
            const unsigned char *const textEnd = esc ? esc : end;
            if (textEnd > p)
                listener.text(p, textEnd);
            if (!esc)
                return;
            p = esc + 1;
            beginSequence(State::Escape, listener);
            continue;
        }
        const unsigned char c = *p;
        // What ends or restarts any sequence, wherever it stands.
        if (c == CAN || c == SUB) {
            _state = State::Ground;
            ++p;
            continue;
        }
        if (_state == State::String) {
            if (c == BEL) {
                _state = State::Ground;
            } else if (c == ESC) {
                _state = State::StringEscape;
            } else if (++_stringLength >= STRING_LIMIT) {
                // The count runs on from piece to piece. The byte that brings it to 4096 is still
                // swallowed; the one after it is text.
                _state = State::Ground;
            }
            ++p;
            continue;
        }
        if (_state == State::StringEscape) {
            if (c == '\\') {
                _state = State::Ground;
                ++p;
            } else {
                // The string has ended without its terminator; the ESC begins what follows.
                _state = State::Escape;
                // The byte is not consumed: the loop reads it again in Escape, so in ESC ] 0 ; a
                // ESC [ 1 m the second bracket still opens a control sequence.
                listener.sequence();
            }
            continue;
        }
        if (c == ESC) {
            // The unfinished sequence is dropped without effect: ESC [ 3 1 ESC [ 1 m sets bold and
            // no red.
            _state = State::Escape;
            listener.sequence();
            ++p;
            continue;
        }
        if (isExecuted(c)) {
            // State and parameters stay as they are: with a line feed between the 3 and the 1 of
            // ESC [ 3 1 m, the line feed goes out as text and the code is still 31.
            listener.text(p, p + 1);
            ++p;
            continue;
        }
        if (c == DEL) {
            ++p;
            continue;
        }
        if (c >= 0x80) {
            // No 7-bit sequence goes on with this byte: it is text again.
            _state = State::Ground;
            // The byte is left in place for the next turn, which sends it out at the head of a
            // text run.
            continue;
        }
        ++p;
        switch (_state) {
        case State::Escape:
            if (c == '[') {
                _state = State::Csi;
                // One parameter of 0 exists from the outset, so ESC [ m acts as code 0 and resets
                // the style. It also keeps _count - 1 a valid index when the first digit comes.
                _count = 1;
                _values[0] = 0;
                _sub[0] = false;
                _private = false;
                _intermediate = false;
                _parameters = false;
            } else if (c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_') {
                _state = State::String;
                _stringLength = 0;
            } else if (c < 0x30) {
                // Here c is 0x20 to 0x2F, the controls having been dealt with above. ESC ( B thus
                // takes the B as its end and not as text.
                _state = State::EscapeIntermediate;
            } else {
                _state = State::Ground;
            }
            break;
        case State::EscapeIntermediate:
            if (c >= 0x30)
                _state = State::Ground;
            break;
        case State::Csi:
            if (c >= '0' && c <= '9') {
                if (_intermediate) {
                    _state = State::CsiIgnore;
                } else {
                    std::uint32_t &v = _values[_count - 1];
                    // Capping at every digit keeps the sum within 32 bits: it is at most 16777215
                    // * 10 + 9.
                    v = std::min<std::uint32_t>(v * 10 + std::uint32_t(c - '0'), MAX_VALUE);
                    _parameters = true;
                }
            } else if (c == ';' || c == ':') {
                // A 33rd parameter would fall outside the arrays. The whole sequence is then
                // ignored, the 32 already read included, since CsiIgnore never dispatches.
                if (_intermediate || _count == MAX_PARAMETERS) {
                    _state = State::CsiIgnore;
                } else {
                    _values[_count] = 0;
                    _sub[_count] = c == ':';
                    ++_count;
                    _parameters = true;
                }
            } else if (c >= 0x3C && c <= 0x3F) {
                // A private marker leads the parameters; anywhere else it is malformed.
                if (!_parameters && !_private && !_intermediate)
                    _private = true;
                else
                    _state = State::CsiIgnore;
            } else if (c < 0x30) {
                _intermediate = true;
            } else {
                dispatchCsi(c, listener);
                _state = State::Ground;
            }
            break;
        case State::CsiIgnore:
            if (c >= 0x40)
                _state = State::Ground;
            break;
        default:
            break;
        }
    }
}

void AnsiReader::dispatchCsi(unsigned char final, Listener &listener)
{
    if (final == 'm' && !_private && !_intermediate)
        applySgr(listener);
}

// Leaves *color alone when the code is cut short or a component is above 255. The caller makes the
// result its loop index: for 38;5;196;1 with `at` 0 it is 2, and the loop goes on with the 1 as
// bold.
int AnsiReader::extendedColor(int at, Color *color) const
{
    if (at + 1 >= _count)
        return at;
    if (_sub[at + 1]) {
        // 38:5:n, 38:2:r:g:b or 38:2:space:r:g:b; a run of sub-parameters is one code.
        int last = at + 1;
        while (last + 1 < _count && _sub[last + 1])
            ++last;
        const int subs = last - at;
        const std::uint32_t selector = _values[at + 1];
        if (selector == 5 && subs >= 2 && _values[at + 2] <= 255) {
            *color = {Color::Indexed, _values[at + 2]};
        } else if (selector == 2 && subs >= 4) {
            // With five or more, the one after the selector is the colour space and is skipped:
            // 38:2::255:128:0 with `at` 0 has subs 5 and r 3, while 38:2:255:128:0 has subs 4 and
            // r 2.
            const int r = subs >= 5 ? at + 3 : at + 2;
            if (_values[r] <= 255 && _values[r + 1] <= 255 && _values[r + 2] <= 255)
                *color = {Color::Rgb, _values[r] << 16 | _values[r + 1] << 8 | _values[r + 2]};
        }
        return last;
    }
    // 38;5;n and 38;2;r;g;b: the values are parameters of their own.
    const std::uint32_t selector = _values[at + 1];
    if (selector == 5) {
        if (at + 2 < _count && _values[at + 2] <= 255)
            *color = {Color::Indexed, _values[at + 2]};
        return std::min(at + 2, _count - 1);
    }
    if (selector == 2) {
        if (at + 4 < _count && _values[at + 2] <= 255 && _values[at + 3] <= 255 &&
            _values[at + 4] <= 255)
            *color = {Color::Rgb, _values[at + 2] << 16 | _values[at + 3] << 8 | _values[at + 4]};
        return std::min(at + 4, _count - 1);
    }
    // An unknown kind of colour: what follows cannot be told from it, so the rest goes.
    return _count - 1;
}

void AnsiReader::applySgr(Listener &listener)
{
    // Works on a copy so that the codes of one sequence make one change: 0;1 on a style that is
    // only bold ends equal to it, and the listener hears nothing.
    Style s = _style;
    for (int i = 0; i < _count; ++i) {
        // Sub-parameters belong to the code before them, which has read them if it knows
        // them.
        if (_sub[i])
            continue;
        const std::uint32_t v = _values[i];
        if (v >= 30 && v <= 37) {
            s.foreground = {Color::Indexed, v - 30};
        } else if (v >= 90 && v <= 97) {
            s.foreground = {Color::Indexed, v - 90 + 8};
        } else if (v >= 40 && v <= 47) {
            s.background = {Color::Indexed, v - 40};
        } else if (v >= 100 && v <= 107) {
            s.background = {Color::Indexed, v - 100 + 8};
        } else {
            switch (v) {
            case 0: s = Style(); break;
            case 1: s.bold = true; break;
            case 4:
                // 4:0 is "not underlined", 4:1 to 4:5 the kinds of underline.
                s.underline = !(i + 1 < _count && _sub[i + 1] && _values[i + 1] == 0);
                break;
            case 21: s.underline = true; break;   // doubly underlined
            case 22: s.bold = false; break;
            case 24: s.underline = false; break;
            case 7: s.reverse = true; break;
            case 27: s.reverse = false; break;
            case 39: s.foreground = Color(); break;
            case 49: s.background = Color(); break;
            case 38: i = extendedColor(i, &s.foreground); break;
            case 48: i = extendedColor(i, &s.background); break;
            case 58: {
                // The underline's colour, which nothing here draws: only read past.
                Color unused;
                i = extendedColor(i, &unused);
                break;
            }
            default: break;
            }
        }
    }
    if (s != _style) {
        // Stored before the call, so that a listener asking style() from within it gets the new
        // one.
        _style = s;
        listener.styleChanged();
    }
}
