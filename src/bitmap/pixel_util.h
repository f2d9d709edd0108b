// Small helpers shared by the pixel loops.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "vexo/bitmap/pixel_ops.h"

namespace vexo::pixel_util {

// A 32-bit view of an RGBX that may alias it.
using u32a = uint32_t __attribute__((may_alias));

inline bool Valid(const PixelView& v) {
    return v.pixels != nullptr && v.w > 0 && v.h > 0;
}

inline u32a* Row32(const PixelView& v, int64_t row) {
    return reinterpret_cast<u32a*>(v.pixels + static_cast<ptrdiff_t>(row) * v.w);
}

inline uint8_t* Row8(const PixelView& v, int64_t row) {
    return reinterpret_cast<uint8_t*>(v.pixels + static_cast<ptrdiff_t>(row) * v.w);
}

// Blue, green and red of s with the spare byte of d.
inline uint32_t CopyRGB(uint32_t d, uint32_t s) {
    return (d & 0xFF000000u) | (s & 0x00FFFFFFu);
}

// Truncation toward zero, with `fallback` for NaN and values too large for any picture
// (so that degenerate factors cannot turn into undefined conversions).
inline int64_t TruncOr(double v, int64_t fallback) {
    if (!(v > -4.0e15 && v < 4.0e15)) {
        return fallback;
    }
    return static_cast<int64_t>(v);
}

// Weights outside this range mean nothing; clamping keeps every blended value in int range.
inline float ClampWeight(float a) {
    if (!(a >= -65536.0f)) {
        return a != a ? 0.0f : -65536.0f;
    }
    return a > 65536.0f ? 65536.0f : a;
}

// out[k] = trunc(first[k] * w1 + second[k] * w2) for blue, green and red, summed in that
// order; the spare byte comes from keep. n is a byte count, a multiple of 4. out may alias
// any input.
inline void BlendBytes(uint8_t* out, const uint8_t* first, float w1, const uint8_t* second,
                       float w2, const uint8_t* keep, int64_t n) {
    for (int64_t k = 0; k < n; ++k) {
        const float v = static_cast<float>(first[k]) * w1 + static_cast<float>(second[k]) * w2;
        const uint8_t r = static_cast<uint8_t>(static_cast<int32_t>(v));
        out[k] = (k & 3) == 3 ? keep[k] : r;
    }
}

}  // namespace vexo::pixel_util
