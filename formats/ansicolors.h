#pragma once
// The colours of a terminal's colour codes as Nerolith shows them, on the white of the
// output pane and of the terminal alike: the sixteen named colours picked to read as text
// on white (the "white" ones are greys), then xterm's 6 x 6 x 6 cube and grey ramp.
// Colours are 32-bit ARGB values, 0xAARRGGBB.

#include <cstdint>

namespace ansi {

// Text and background where no colour code says otherwise.
constexpr std::uint32_t DEFAULT_FOREGROUND = 0xff000000;
constexpr std::uint32_t DEFAULT_BACKGROUND = 0xffffffff;

// 0 to 7: black, red, green, yellow, blue, magenta, cyan, white (SGR 30 to 37);
// 8 to 15 the bright ones (SGR 90 to 97, or bold text in 0 to 7); 16 to 231 the colour
// cube; 232 to 255 the greys. An index outside 0 to 255 gives the default foreground.
std::uint32_t color256(int index);

} // namespace ansi
