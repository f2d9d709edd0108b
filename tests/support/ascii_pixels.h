// ASCII pictures of pixels: one character per pixel, rows top-down separated by '\n', and
// a legend from characters to pixel words (0x00RRGGBB; 0 and 1 for masks). A test paints
// a small fixture from a picture and compares what was drawn with another, so that a
// failure shows the pixels as a diagram:
//
//   const Legend kInk = {{'.', 0x000000}, {'#', 0xFFFFFF}};
//   EXPECT_EQ(AsciiOf(canvas, kInk), "#..\n.#.\n..#\n");
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/canvas.h"

namespace vexo::testing {

using Legend = std::vector<std::pair<char, uint32_t>>;

// The pixels of a w x h picture (rows of pixel words, top-down) as ASCII; a pixel with no
// character in the legend is '?'. The spare byte of colour pixels is ignored.
inline std::string AsciiOf(const std::vector<uint32_t>& pixels, int w, int h,
                           const Legend& legend) {
    std::string s;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint32_t p = pixels[size_t(y) * size_t(w) + size_t(x)] & 0x00FFFFFFu;
            char c = '?';
            for (const auto& [ch, value] : legend) {
                if (value == p) {
                    c = ch;
                    break;
                }
            }
            s += c;
        }
        s += '\n';
    }
    return s;
}

// What a bitmap holds, as ASCII (masks read 0 and 1).
inline std::string AsciiOf(const vexo::platform::Bitmap* b, const Legend& legend) {
    const int w = b->Width(), h = b->Height();
    std::vector<uint32_t> px(b->PixelCount());
    if (b->IsMask())
        std::copy(b->MaskBits(), b->MaskBits() + px.size(), px.begin());
    else
        b->ReadBits32(px.data(), px.size());
    return AsciiOf(px, w, h, legend);
}
inline std::string AsciiOf(const Canvas& c, const Legend& legend) {
    return AsciiOf(c.bmp, legend);
}

// Paints `picture` into the canvas from its top-left corner. Characters outside the
// legend, and pixels outside the canvas, are left alone. False when a row is longer than
// the canvas or there are more rows than it has.
inline bool Paint(Canvas& c, const std::string& picture, const Legend& legend) {
    int x = 0, y = 0;
    bool fits = true;
    for (char ch : picture) {
        if (ch == '\n') {
            ++y;
            x = 0;
            continue;
        }
        if (x >= c.bmp->Width() || y >= c.bmp->Height()) {
            fits = false;
        } else {
            for (const auto& [key, value] : legend) {
                if (key != ch)
                    continue;
                if (c.bmp->IsMask())
                    c.Bit(x, y) = uint8_t(value != 0);
                else
                    c.At(x, y) = value;
            }
        }
        ++x;
    }
    return fits;
}

}  // namespace vexo::testing
