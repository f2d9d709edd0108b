// Small helpers of the transforms' pixel loops: views of rows, and the guards that keep
// degenerate factors and weights defined. The row kernels themselves are the platform's
// (vexo/platform/pixel_ops.h).
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// pix::MixRow on one pixel word (d * wd + s * ws, each colour byte truncated and kept
// modulo 256), the three colour bytes in the lanes of one vector; d's spare byte is kept.
inline uint32_t MixWord(uint32_t d, uint32_t s, float wd, float ws) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i d32 =
        _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(d)), zero), zero);
    const __m128i s32 =
        _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(s)), zero), zero);
    const __m128 v = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(d32), _mm_set1_ps(wd)),
                                _mm_mul_ps(_mm_cvtepi32_ps(s32), _mm_set1_ps(ws)));
    __m128i r = _mm_and_si128(_mm_cvttps_epi32(v), _mm_set1_epi32(0xFF));
    r = _mm_packus_epi16(_mm_packs_epi32(r, zero), zero);
    return pix::KeepSpare(d, static_cast<uint32_t>(_mm_cvtsi128_si32(r)));
#else
    uint32_t out;
    pix::MixRowRef(&out, &d, wd, &s, ws, &d, 1);
    return out;
#endif
}

}  // namespace vexo::transform_util
