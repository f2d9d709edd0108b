// Small helpers of the transforms' pixel loops: views of rows, and the guards that keep
// degenerate factors and weights defined. The row kernels themselves are the platform's
// (vexo/platform/pixel_ops.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "vexo/bitmap/transform_loops.h"
#include "vexo/platform/pixel_ops.h"

namespace vexo::transform_util {

namespace pix = vexo::platform::pix;
using pix::PixelWord;

inline bool Valid(const PixelView& v) {
    return v.pixels != nullptr && v.w > 0 && v.h > 0;
}

// Row `row` of a view as pixel words (the RGBX bytes read as one word each).
inline uint32_t* Row32(const PixelView& v, int64_t row) {
    return reinterpret_cast<uint32_t*>(v.pixels + static_cast<ptrdiff_t>(row) * v.w);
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

}  // namespace vexo::transform_util
