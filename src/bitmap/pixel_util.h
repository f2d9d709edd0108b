// Small helpers shared by the pixel loops.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// d[i] keeps its spare byte and takes blue, green and red of s[i], for i < n. d and s may
// be the same row but must not overlap otherwise.
inline void CopyRGBRow(u32a* d, const u32a* s, int64_t n) {
    int64_t i = 0;
#if defined(__SSE2__)
    const __m128i spare = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (; i + 4 <= n; i += 4) {
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i),
                         _mm_or_si128(_mm_and_si128(spare, dv), _mm_andnot_si128(spare, sv)));
    }
#endif
    for (; i < n; ++i) {
        d[i] = CopyRGB(d[i], s[i]);
    }
}

// d0[i] (and d1[i] when d1 is not null) take blue, green and red of s[col[i]], keeping
// their own spare bytes, for i < n.
inline void GatherRGBRow(u32a* d0, u32a* d1, const u32a* s, const int32_t* col, int64_t n) {
    int64_t i = 0;
#if defined(__SSE2__)
    const __m128i spare = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (; i + 4 <= n; i += 4) {
        const __m128i v = _mm_andnot_si128(
            spare, _mm_set_epi32(static_cast<int>(s[col[i + 3]]), static_cast<int>(s[col[i + 2]]),
                                 static_cast<int>(s[col[i + 1]]), static_cast<int>(s[col[i]])));
        __m128i* p0 = reinterpret_cast<__m128i*>(d0 + i);
        _mm_storeu_si128(p0, _mm_or_si128(_mm_and_si128(spare, _mm_loadu_si128(p0)), v));
        if (d1 != nullptr) {
            __m128i* p1 = reinterpret_cast<__m128i*>(d1 + i);
            _mm_storeu_si128(p1, _mm_or_si128(_mm_and_si128(spare, _mm_loadu_si128(p1)), v));
        }
    }
#endif
    for (; i < n; ++i) {
        const uint32_t v = s[col[i]];
        d0[i] = CopyRGB(d0[i], v);
        if (d1 != nullptr) {
            d1[i] = CopyRGB(d1[i], v);
        }
    }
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
// order and kept modulo 256 as a byte cast keeps it; the spare byte comes from keep. n is a
// byte count, a multiple of 4. out may alias any input at the same index. Weights must be
// finite and small enough for the sums to fit an int (ClampWeight).
inline void BlendBytesScalar(uint8_t* out, const uint8_t* first, float w1, const uint8_t* second,
                             float w2, const uint8_t* keep, int64_t n) {
    for (int64_t k = 0; k < n; ++k) {
        const float v = static_cast<float>(first[k]) * w1 + static_cast<float>(second[k]) * w2;
        const uint8_t r = static_cast<uint8_t>(static_cast<int32_t>(v));
        out[k] = (k & 3) == 3 ? keep[k] : r;
    }
}

#if defined(__SSE2__)
// Four pixels at a time in single precision: the same products, sums and truncations as
// the scalar form, lane by lane.
inline __m128i BlendQuarter(__m128i a16, __m128i b16, bool high, __m128 w1, __m128 w2) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i a32 = high ? _mm_unpackhi_epi16(a16, zero) : _mm_unpacklo_epi16(a16, zero);
    const __m128i b32 = high ? _mm_unpackhi_epi16(b16, zero) : _mm_unpacklo_epi16(b16, zero);
    const __m128 v =
        _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(a32), w1), _mm_mul_ps(_mm_cvtepi32_ps(b32), w2));
    return _mm_and_si128(_mm_cvttps_epi32(v), _mm_set1_epi32(0xFF));
}

inline void BlendBytes(uint8_t* out, const uint8_t* first, float w1, const uint8_t* second,
                       float w2, const uint8_t* keep, int64_t n) {
    const __m128 v1 = _mm_set1_ps(w1), v2 = _mm_set1_ps(w2);
    const __m128i zero = _mm_setzero_si128();
    const __m128i spare = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    int64_t k = 0;
    for (; k + 16 <= n; k += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + k));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(second + k));
        const __m128i kp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(keep + k));
        const __m128i alo = _mm_unpacklo_epi8(a, zero), ahi = _mm_unpackhi_epi8(a, zero);
        const __m128i blo = _mm_unpacklo_epi8(b, zero), bhi = _mm_unpackhi_epi8(b, zero);
        const __m128i r0 = BlendQuarter(alo, blo, false, v1, v2);
        const __m128i r1 = BlendQuarter(alo, blo, true, v1, v2);
        const __m128i r2 = BlendQuarter(ahi, bhi, false, v1, v2);
        const __m128i r3 = BlendQuarter(ahi, bhi, true, v1, v2);
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(r0, r1), _mm_packs_epi32(r2, r3));
        const __m128i merged =
            _mm_or_si128(_mm_andnot_si128(spare, bytes), _mm_and_si128(spare, kp));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), merged);
    }
    BlendBytesScalar(out + k, first + k, w1, second + k, w2, keep + k, n - k);
}
#else
inline void BlendBytes(uint8_t* out, const uint8_t* first, float w1, const uint8_t* second,
                       float w2, const uint8_t* keep, int64_t n) {
    BlendBytesScalar(out, first, w1, second, w2, keep, n);
}
#endif

}  // namespace vexo::pixel_util
