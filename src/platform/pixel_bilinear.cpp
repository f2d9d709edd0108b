// The bilinear row kernels of vexo/platform/pixel_ops.h: a horizontal pass into 16-bit
// channels (each source row once, however many destination rows use it) and a vertical
// pass between two such rows. The fast forms compute the same integers as the plain ones.
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "vexo/platform/pixel_ops.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vexo::platform::pix {

// Turns n destination positions, starting at number first, into source taps and weights for the
// lerp passes. Pixel centres are mapped, hence the two halves: with scale 0.5, origin 0 and lo 0,
// positions 0, 1, 2 land on -0.25 (held at 0), 0.25 and 0.75, giving tap 0 with weights 0, 32 and
// 96. It needs lo < hi, so that idx[i] and idx[i] + 1 both stay within lo..hi.
void BilinearAxis(int32_t* idx, uint8_t* w, size_t n, int64_t first, double scale, double origin,
                  int lo, int hi) {
    for (size_t i = 0; i < n; ++i) {
        double p = origin + (double(first + int64_t(i)) + 0.5) * scale - 0.5;
        if (!(p >= lo)) {
            p = lo;  // also NaN
        } else if (p > hi) {
            p = hi;
        }
        const double k = std::floor(p);
        int64_t tap = int64_t(k);
        int weight = int((p - k) * 128 + 0.5);
        // Rounding can reach the next tap: a fraction of 0.997 gives 128.1, cut to 128. That is
        // stored as the next tap with weight 0, which lets BilinearBlock skip the second row.
        if (weight >= 128) {
            ++tap;
            weight = 0;
        }
        // At the far edge the pair steps back by one and puts all its weight on the second tap,
        // because the kernels read idx + 1 whatever the weight is.
        if (tap >= hi) {
            tap = hi - 1;
            weight = 128;
        }
        idx[i] = int32_t(tap);
        w[i] = uint8_t(weight);
    }
}

// The sums stay scaled by 128 so that rounding happens just once, in the vertical pass. Channels
// 10 and 20 with weight 32 give 10 * 96 + 20 * 32 = 1600, which is 12.5 * 128; the largest sum is
// 255 * 128 = 32640.
void LerpColumnsRowRef(uint16_t* out, const uint32_t* src, const int32_t* cols, const uint8_t* wx,
                       size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const uint32_t a = src[cols[i]], b = src[cols[i] + 1];
        const unsigned w = wx[i];
        for (int c = 0; c < 4; ++c) {
            out[4 * i + size_t(c)] =
                uint16_t(((a >> (8 * c)) & 0xFF) * (128 - w) + ((b >> (8 * c)) & 0xFF) * w);
        }
    }
}

// Both passes together scale by 128 * 128 = 2^14, so 8192 is the half that rounds to nearest: 1600
// in both rows gives 204800, and (204800 + 8192) >> 14 = 13. A null keep means that all four
// channels are interpolated.
void LerpRowsRowRef(uint32_t* dst, const uint16_t* upper, const uint16_t* lower, unsigned wy,
                    const uint32_t* keep, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        uint32_t out = 0;
        for (int c = 0; c < 4; ++c) {
            const unsigned v =
                upper[4 * i + size_t(c)] * (128 - wy) + lower[4 * i + size_t(c)] * wy;
            out |= uint32_t((v + 8192) >> 14) << (8 * c);
        }
        dst[i] = keep != nullptr ? KeepSpare(keep[i], out) : out;
    }
}

#if defined(__SSE2__)
namespace {
// One pixel of the horizontal pass: the two taps' bytes interleaved (a0 b0 a1 b1 ...) and
// multiplied by (128 - w, w) pairs, so that one multiply-add gives the four sums.
inline __m128i LerpPair(const uint32_t* src, int32_t col, unsigned w) {
    const __m128i zero = _mm_setzero_si128();
    uint64_t pair;
    // One eight-byte copy fetches both taps at any alignment.
    std::memcpy(&pair, src + col, 8);
    const __m128i p = _mm_cvtsi64_si128(static_cast<long long>(pair));
    const __m128i mixed = _mm_unpacklo_epi8(p, _mm_srli_epi64(p, 32));
    // The low half of each 32-bit lane weighs the first tap and the high half the second, matching
    // the interleaved order.
    const __m128i weights = _mm_set1_epi32(static_cast<int>((w << 16) | (128 - w)));
    return _mm_madd_epi16(_mm_unpacklo_epi8(mixed, zero), weights);
}
}  // namespace
#endif

void LerpColumnsRow(uint16_t* out, const uint32_t* src, const int32_t* cols, const uint8_t* wx,
                    size_t n) {
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 2 <= n; i += 2) {
        // Sums are at most 32640: the signed pack keeps them.
        const __m128i r =
            _mm_packs_epi32(LerpPair(src, cols[i], wx[i]), LerpPair(src, cols[i + 1], wx[i + 1]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), r);
    }
#endif
    // The plain form finishes an odd last pixel, or does the whole row without SSE2. src is not
    // moved on, because cols counts from its start.
    LerpColumnsRowRef(out + 4 * i, src, cols + i, wx + i, n - i);
}

void LerpRowsRow(uint32_t* dst, const uint16_t* upper, const uint16_t* lower, unsigned wy,
                 const uint32_t* keep, size_t n) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i weights = _mm_set1_epi32(static_cast<int>((wy << 16) | (128 - wy)));
    const __m128i round = _mm_set1_epi32(8192);
    const __m128i spare = _mm_set1_epi32(static_cast<int>(kSpareMask));
    auto two = [&](size_t k) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(upper + 4 * k));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lower + 4 * k));
        // The multiply-add reads its inputs as signed 16-bit numbers; pass values of at most 32640
        // fit, which is why weights stop at 128.
        const __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi16(a, b), weights);
        const __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi16(a, b), weights);
        return _mm_packs_epi32(_mm_srli_epi32(_mm_add_epi32(lo, round), 14),
                               _mm_srli_epi32(_mm_add_epi32(hi, round), 14));
    };
    for (; i + 4 <= n; i += 4) {
        __m128i px = _mm_packus_epi16(two(i), two(i + 2));
        if (keep != nullptr) {
            const __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i*>(keep + i));
            px = _mm_or_si128(_mm_andnot_si128(spare, px), _mm_and_si128(spare, k));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), px);
    }
#endif
    // A null keep must be passed on as null: with an offset added it would no longer compare equal
    // to null, and the plain form would read through it.
    LerpRowsRowRef(dst + i, upper + 4 * i, lower + 4 * i, wy, keep != nullptr ? keep + i : nullptr,
                   n - i);
}

// Scales a block of m rows by n columns. Strides count pixels, not bytes. An empty block succeeds,
// and false means the pass buffer could not be allocated, with dst still untouched.
bool BilinearBlock(uint32_t* dst, size_t dstStride, const uint32_t* keep, size_t keepStride,
                   const uint32_t* src, size_t srcStride, const int32_t* cols, const uint8_t* wx,
                   size_t n, const int32_t* rows, const uint8_t* wy, size_t m) {
    if (n == 0 || m == 0) {
        return true;
    }
    std::vector<uint16_t> pass;
    try {
        pass.resize(8 * n);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Two pass rows, each remembering the source row it holds (-1: none).
    uint16_t* slot[2] = {pass.data(), pass.data() + 4 * n};
    int64_t held[2] = {-1, -1};
    // Returns the pass row for a source row, computing it only when neither slot holds it. avoid
    // names the slot that must survive, since the caller still reads it; -1 protects none. For
    // rising rows the slots swap roles: after rows 0 and 1, a top of 1 is found in slot 1 and row
    // 2 replaces row 0 in slot 0.
    auto get = [&](int64_t row, int avoid) -> const uint16_t* {
        for (int k = 0; k < 2; ++k) {
            if (held[k] == row) {
                return slot[k];
            }
        }
        const int k = avoid == 0 ? 1 : 0;
        LerpColumnsRow(slot[k], src + size_t(row) * srcStride, cols, wx, n);
        held[k] = row;
        return slot[k];
    };
    for (size_t r = 0; r < m; ++r) {
        const int64_t top = rows[r];
        const uint16_t* upper = get(top, -1);
        const int upperSlot = upper == slot[0] ? 0 : 1;
        // With weight 0 the lower row adds nothing, so upper stands in and source row top + 1 is
        // neither read nor computed.
        const uint16_t* lower = wy[r] == 0 ? upper : get(top + 1, upperSlot);
        LerpRowsRow(dst + r * dstStride, upper, lower, wy[r],
                    keep != nullptr ? keep + r * keepStride : nullptr, n);
    }
    return true;
}

}  // namespace vexo::platform::pix
