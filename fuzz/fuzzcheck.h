#pragma once
// What the fuzz targets share: a check that ends the run where an expectation fails, so
// that libFuzzer keeps the input, and the input read a byte at a time.

#include <cstdint>
#include <cstdlib>

inline void check(bool ok)
{
    if (!ok)
        std::abort();
}

// Past its end every byte reads as 0, so a target never runs out of input mid-step.
struct Input {
    const uint8_t *p;
    const uint8_t *end;
    bool empty() const { return p >= end; }
    uint8_t byte() { return p < end ? *p++ : 0; }
};
