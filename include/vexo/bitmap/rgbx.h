// One 32-bit pixel as it lies in memory: blue, green, red, spare. A w x h picture is w * h
// of them, top row first, rows without gaps.
#pragma once

#include <cstdint>

struct RGBX {
    RGBX() = default;
    // Bytes given in the order red, green, blue; spare 0.
    RGBX(uint8_t red, uint8_t green, uint8_t blue) : b(blue), g(green), r(red) {}
    // From a 0x00BBGGRR colour value (red in the low byte); spare 0.
    explicit RGBX(unsigned long colour)
        : b(static_cast<uint8_t>(colour >> 16)),
          g(static_cast<uint8_t>(colour >> 8)),
          r(static_cast<uint8_t>(colour)) {}

    bool operator==(const RGBX&) const = default;

    uint8_t b = 0;
    uint8_t g = 0;
    uint8_t r = 0;
    uint8_t x = 0;  // spare
};

static_assert(sizeof(RGBX) == 4);
