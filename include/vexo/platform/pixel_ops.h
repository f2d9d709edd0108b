// Row-level pixel loops behind the drawing operations, each with a plain reference
// form that the fast form must match exactly. Pixels are 0xXXRRGGBB words.
// Preconditions for all: the pointers cover n pixels; dst and src do not overlap unless
// stated.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vexo/core/export.h"

namespace vexo::platform::pix {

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

// Every pixel of dst becomes px.
VEXO_API void FillRow(uint32_t* dst, size_t n, uint32_t px);

// Blends coverage-weighted colour px into dst: each colour byte becomes
// round((px * c + dst * (255 - c)) / 255) for the coverage byte c; spare byte unchanged.
VEXO_API void CoverRow(uint32_t* dst, const uint8_t* coverage, size_t n, uint32_t px);

}  // namespace vexo::platform::pix
