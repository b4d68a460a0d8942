#include "formats/ansicolors.h"

namespace ansi {

namespace {

// Each at least 3:1 against white, most above 4.5:1, the bright ones lighter than theirs.
constexpr std::uint32_t NAMED[16] = {
    0xff000000, 0xffc4201b, 0xff1b7d1b, 0xff8a6a00, 0xff1d4ed1, 0xffa3259e, 0xff00808a, 0xff767676,
    0xff555555, 0xffe0332b, 0xff2e9e2e, 0xffa87f00, 0xff4473f0, 0xffc041bb, 0xff00a0ad, 0xff8e8e8e,
};

constexpr std::uint32_t rgb(unsigned r, unsigned g, unsigned b)
{
    return 0xff000000u | (r << 16) | (g << 8) | b;
}

// xterm's steps of the cube: 0, then 95 to 255 by 40.
constexpr unsigned cubeLevel(int step) { return step == 0 ? 0u : unsigned(55 + 40 * step); }

} // namespace

std::uint32_t color256(int index)
{
    if (index < 0 || index > 255)
        return DEFAULT_FOREGROUND;
    if (index < 16)
        return NAMED[index];
    if (index < 232) {
        const int cube = index - 16;
        return rgb(cubeLevel(cube / 36), cubeLevel(cube / 6 % 6), cubeLevel(cube % 6));
    }
    const unsigned grey = unsigned(8 + 10 * (index - 232));
    return rgb(grey, grey, grey);
}

} // namespace ansi
