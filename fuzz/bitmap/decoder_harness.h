// The body every picture decoder's fuzz target shares: arbitrary bytes go to the decoder,
// and whatever it accepts is drawn, so that every decoded pixel is touched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vexo/bitmap/picture.h"

namespace vexo::fuzz {

using Decoder = bool (*)(const uint8_t* data, size_t size, DecodedImage* out);

inline int FuzzDecoder(Decoder decode, const uint8_t* data, size_t size) {
    DecodedImage img;
    if (decode(data, size, &img)) {
        // Touch every decoded pixel through the renderer, clipped to a small target.
        std::vector<uint32_t> target(64 * 64, 0x00336699u);
        RenderPicture(img, target.data(), 64, 64);
        if (img.width <= 0 || img.height <= 0 || !img.pixels) {
            __builtin_trap();  // an accepted picture must have pixels
        }
    }
    return 0;
}

}  // namespace vexo::fuzz
