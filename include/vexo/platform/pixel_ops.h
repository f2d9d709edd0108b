// The pixel vocabulary of the library and the one home of its row kernels: the loops
// behind the drawing operations of the platform layer and behind the bitmap transforms.
// Each kernel with a fast form has a plain reference form beside it (suffix Ref) that the
// fast form matches exactly; tests hold them equal on random rows.
//
// A pixel is one 32-bit word 0xXXRRGGBB: in memory the bytes blue, green, red and a
// spare byte (the bitmap subsystem's RGBX is the same four bytes as a struct). Pictures
// are rows of such words, top row first, without gaps.
//
// Preconditions for all kernels: the pointers cover n pixels; dst and src do not overlap
// unless stated.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vexo/core/export.h"

namespace vexo::platform::pix {

// A pixel word that may be read or written through any pointer (RGBX arrays, bytes)
// without breaking the aliasing rules.
using PixelWord = uint32_t __attribute__((__may_alias__));

inline constexpr uint32_t kSpareMask = 0xFF000000u;  // the spare byte of a pixel word
inline constexpr uint32_t kColorMask = 0x00FFFFFFu;  // blue, green and red

// Blue, green and red of s with the spare byte of d: what "copying a pixel" means for
// the bitmap transforms, which keep the destination's spare byte.
constexpr uint32_t KeepSpare(uint32_t d, uint32_t s) {
    return (d & kSpareMask) | (s & kColorMask);
}

// Every byte of dst becomes round((src * alpha + dst * (255 - alpha)) / 255).
VEXO_API void BlendRow(uint32_t* dst, const uint32_t* src, size_t n, unsigned alpha);
VEXO_API void BlendRowRef(uint32_t* dst, const uint32_t* src, size_t n, unsigned alpha);

// dst = dst op src for the four raster operations (SRCCOPY may overlap like memmove).
// False for another rop.
VEXO_API bool RopRow(uint32_t* dst, const uint32_t* src, size_t n, uint32_t rop);
VEXO_API bool RopRowRef(uint32_t* dst, const uint32_t* src, size_t n, uint32_t rop);

// dst[i] = src[(x0 + i) * sw / dw] for i < n with sample positions from column x0 of
// a dw-wide destination spanning sw source pixels (nearest neighbour). sw, dw > 0.
VEXO_API void StretchRow(uint32_t* dst, const uint32_t* src, size_t n, int x0, int dw, int sw);
VEXO_API void StretchRowRef(uint32_t* dst, const uint32_t* src, size_t n, int x0, int dw, int sw);

// dst[i] = src[cols[i]] for i < n (a gather through a column table; the table's entries
// index src).
VEXO_API void GatherRow(uint32_t* dst, const uint32_t* src, const int32_t* cols, size_t n);
VEXO_API void GatherRowRef(uint32_t* dst, const uint32_t* src, const int32_t* cols, size_t n);

// dst[i] = KeepSpare(spare[i], rgb[i]) for i < n. dst may be spare or rgb itself (the
// same row), but must not overlap them otherwise.
VEXO_API void CopyRGBRow(uint32_t* dst, const uint32_t* spare, const uint32_t* rgb, size_t n);
VEXO_API void CopyRGBRowRef(uint32_t* dst, const uint32_t* spare, const uint32_t* rgb, size_t n);

// dst[i] = KeepSpare(spare[i], src[cols[i]]) for i < n; dst may be spare itself.
VEXO_API void GatherRGBRow(uint32_t* dst, const uint32_t* spare, const uint32_t* src,
                           const int32_t* cols, size_t n);
VEXO_API void GatherRGBRowRef(uint32_t* dst, const uint32_t* spare, const uint32_t* src,
                              const int32_t* cols, size_t n);

// Weighted mix in single precision: blue, green and red of dst[i] become
// trunc(a * wa + b * wb) of the bytes of a[i] and b[i], summed in that order and kept
// modulo 256 as a byte cast keeps it; the spare byte comes from keep[i]. dst may alias
// any input at the same index. Weights must be finite and small enough for the sums to
// fit an int (at most 65536 in magnitude).
VEXO_API void MixRow(uint32_t* dst, const uint32_t* a, float wa, const uint32_t* b, float wb,
                     const uint32_t* keep, size_t n);
VEXO_API void MixRowRef(uint32_t* dst, const uint32_t* a, float wa, const uint32_t* b, float wb,
                        const uint32_t* keep, size_t n);

// Bilinear sampling in two passes, with weights in steps of 1/128 (w is the weight of the
// second tap, 0..128). Every byte of a result is
//   (p00 (128 - wx) (128 - wy) + p10 wx (128 - wy) + p01 (128 - wx) wy + p11 wx wy + 8192) >> 14
// for the taps p00, p10 (left and right in the upper row) and p01, p11 (the lower row).

// The sample positions along one axis: entry i (i < n) samples the centre of destination
// pixel first + i, origin + (first + i + 0.5) * scale - 0.5 in source pixels (computed in
// that order, in double), clamped into [lo, hi]; idx[i] is the tap before it and w[i] the
// weight of the tap after it (idx[i] + 1 <= hi is always a valid tap). Precondition:
// lo < hi.
VEXO_API void BilinearAxis(int32_t* idx, uint8_t* w, size_t n, int64_t first, double scale,
                           double origin, int lo, int hi);

// The horizontal pass: out[4 i + c] = byte c of src[cols[i]] * (128 - wx[i]) + byte c of
// src[cols[i] + 1] * wx[i], for the four bytes c of a pixel (at most 32640 each).
VEXO_API void LerpColumnsRow(uint16_t* out, const uint32_t* src, const int32_t* cols,
                             const uint8_t* wx, size_t n);
VEXO_API void LerpColumnsRowRef(uint16_t* out, const uint32_t* src, const int32_t* cols,
                                const uint8_t* wx, size_t n);

// The vertical pass over two rows of the horizontal one: every byte of dst[i] becomes
// (upper * (128 - wy) + lower * wy + 8192) >> 14, the spare byte from keep[i] unless keep is
// null (then it is sampled like the others). wy <= 128. dst may be keep itself.
VEXO_API void LerpRowsRow(uint32_t* dst, const uint16_t* upper, const uint16_t* lower, unsigned wy,
                          const uint32_t* keep, size_t n);
VEXO_API void LerpRowsRowRef(uint32_t* dst, const uint16_t* upper, const uint16_t* lower,
                             unsigned wy, const uint32_t* keep, size_t n);

// A scaled block from the two passes: destination row r (dst + r * dstStride, n pixels)
// samples source rows rows[r] and rows[r] + 1 (src + row * srcStride) with weight wy[r],
// columns as cols and wx say; the spare byte comes from keep's row r (keep + r * keepStride)
// unless keep is null. Each source row's horizontal pass is made once for the rows that
// share it. False (nothing written) when the pass rows cannot be allocated. dst rows may
// be keep's rows, but must not overlap src.
VEXO_API bool BilinearBlock(uint32_t* dst, size_t dstStride, const uint32_t* keep,
                            size_t keepStride, const uint32_t* src, size_t srcStride,
                            const int32_t* cols, const uint8_t* wx, size_t n, const int32_t* rows,
                            const uint8_t* wy, size_t m);

// The two kernels below are plain loops with no separate fast form.

// Every pixel of dst becomes px.
VEXO_API void FillRow(uint32_t* dst, size_t n, uint32_t px);

// Blends coverage-weighted colour px into dst: each colour byte becomes
// round((px * c + dst * (255 - c)) / 255) for the coverage byte c; spare byte unchanged.
VEXO_API void CoverRow(uint32_t* dst, const uint8_t* coverage, size_t n, uint32_t px);

}  // namespace vexo::platform::pix
