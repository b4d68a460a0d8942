#pragma once
// A colour that text takes from a place in it on, as the output pane keeps its lines'
// colours and as decoded text with colour codes reports them.

#include <cstdint>

// Where a colour begins in a line, and the colour (32-bit ARGB, 0xAARRGGBB).
struct ColorRun {
    int start = 0;
    std::uint32_t color = 0;
    bool operator==(const ColorRun &o) const { return start == o.start && color == o.color; }
};
