// Pixel loops of the transforms. Each one hoists what depends on a row or a column only
// (source column tables, per-row weights, per-column projection) out of the inner loop,
// walks rows contiguously where the result allows it, and keeps every arithmetic step in
// the same order and precision as the plain per-pixel formula, so results are identical.
#include "vexo/bitmap/transform_loops.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bitmap/transform_util.h"
#include "vexo/platform/pixel_ops.h"

namespace vexo {

using namespace transform_util;

namespace {

// The scaled picture over `back`, written into dst (back's size; dst may be back itself).
// Rows and columns of dst that the picture does not cover are copied from back unless dst
// is back; every covered pixel takes back's spare byte.
// The covered block [i0, i1) x [j0, j1) of the scaled picture sampled bilinearly into dst
// (at (x, y)), spare bytes from back: destination column i samples source position
// (i + 0.5) / sx - 0.5, kept inside the picture (rows alike). False (nothing drawn) for a
// picture narrower or lower than two pixels, or without memory.
bool StretchSmoothBlock(PixelView src, float sx, float sy, PixelView back, PixelView dst, int x,
                        int y, int64_t i0, int64_t i1, int64_t j0, int64_t j1) {
    if (src.w < 2 || src.h < 2) {
        return false;
    }
    const size_t n = static_cast<size_t>(i1 - i0), m = static_cast<size_t>(j1 - j0);
    std::vector<int32_t> cols, rows;
    std::vector<uint8_t> wx, wy;
    try {
        cols.resize(n);
        wx.resize(n);
        rows.resize(m);
        wy.resize(m);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const double fx = 1.0 / static_cast<double>(sx), fy = 1.0 / static_cast<double>(sy);
    pix::BilinearAxis(cols.data(), wx.data(), n, i0, fx, 0, 0, src.w - 1);
    pix::BilinearAxis(rows.data(), wy.data(), m, j0, fy, 0, 0, src.h - 1);
    return pix::BilinearBlock(Row32(dst, j0 + y) + i0 + x, static_cast<size_t>(dst.w),
                              Row32(back, j0 + y) + i0 + x, static_cast<size_t>(back.w),
                              Row32(src, 0), static_cast<size_t>(src.w), cols.data(), wx.data(), n,
                              rows.data(), wy.data(), m);
}

void StretchOver(PixelView src, float sx, float sy, PixelView back, PixelView dst, int x, int y,
                 SampleQuality quality) {
    const bool inPlace = back.pixels == dst.pixels;
    const int64_t W = TruncOr(static_cast<float>(src.w) * sx, 0);
    const int64_t H = TruncOr(static_cast<float>(src.h) * sy, 0);
    const int64_t i0 = std::max<int64_t>(0, -int64_t{x});
    const int64_t i1 = std::min<int64_t>(W, int64_t{dst.w} - x);
    const int64_t j0 = std::max<int64_t>(0, -int64_t{y});
    const int64_t j1 = std::min<int64_t>(H, int64_t{dst.h} - y);
    const bool covers = i0 < i1 && j0 < j1;
    // Destination rows [r0, r1) and columns [c0, c1) receive the picture.
    const int64_t r0 = covers ? j0 + y : dst.h, r1 = covers ? j1 + y : dst.h;
    const int64_t c0 = covers ? i0 + x : 0, c1 = covers ? i1 + x : 0;
    auto copyBack = [&](int64_t row, int64_t from, int64_t to) {
        if (!inPlace && from < to) {
            std::memcpy(Row32(dst, row) + from, Row32(back, row) + from,
                        static_cast<size_t>(to - from) * 4);
        }
    };
    for (int64_t r = 0; r < r0; ++r) {
        copyBack(r, 0, dst.w);
    }
    for (int64_t r = r1; r < dst.h; ++r) {
        copyBack(r, 0, dst.w);
    }
    if (!covers) {
        return;
    }
    if (quality == SampleQuality::kSmooth &&
        StretchSmoothBlock(src, sx, sy, back, dst, x, y, i0, i1, j0, j1)) {
        for (int64_t r = r0; r < r1; ++r) {
            copyBack(r, 0, c0);
            copyBack(r, c1, dst.w);
        }
        return;
    }
    const float fx = 1 / sx;
    const float fy = 1 / sy;
    // Source column of every destination column; clamped so that a rounding at the far
    // edge cannot step past the last source column.
    std::vector<int32_t> cols(static_cast<size_t>(i1 - i0));
    for (int64_t i = i0; i < i1; ++i) {
        cols[i - i0] = static_cast<int32_t>(
            std::min<int64_t>(TruncOr(fx * static_cast<float>(i), 0), src.w - 1));
    }
    auto sourceRow = [&](int64_t j) {
        return std::min<int64_t>(TruncOr(fy * static_cast<float>(j), 0), src.h - 1);
    };
    // Destination rows come in runs that sample the same source row: the first row of a
    // run gathers the source row, later rows of the run take its colours again (each with
    // its own spare byte from back).
    const size_t n = static_cast<size_t>(i1 - i0);
    for (int64_t j = j0; j < j1;) {
        const uint32_t* s = Row32(src, sourceRow(j));
        uint32_t* first = Row32(dst, j + y) + c0;
        pix::GatherRGBRow(first, Row32(back, j + y) + c0, s, cols.data(), n);
        int64_t k = j + 1;
        for (const int64_t sj = sourceRow(j); k < j1 && sourceRow(k) == sj; ++k) {
            pix::CopyRGBRow(Row32(dst, k + y) + c0, Row32(back, k + y) + c0, first, n);
        }
        for (int64_t r = j; r < k; ++r) {
            copyBack(r + y, 0, c0);
            copyBack(r + y, c1, dst.w);
        }
        j = k;
    }
}

}  // namespace

void StretchPixels(PixelView src, float sx, float sy, PixelView dst, int x, int y) {
    StretchPixels(src, sx, sy, dst, x, y, SampleQuality::kNearest);
}

void StretchPixels(PixelView src, float sx, float sy, PixelView dst, int x, int y,
                   SampleQuality quality) {
    if (!Valid(src) || !Valid(dst)) {
        return;
    }
    StretchOver(src, sx, sy, dst, dst, x, y, quality);
}

void StretchPixelsOver(PixelView src, float sx, float sy, PixelView back, PixelView dst, int x,
                       int y) {
    StretchPixelsOver(src, sx, sy, back, dst, x, y, SampleQuality::kNearest);
}

void StretchPixelsOver(PixelView src, float sx, float sy, PixelView back, PixelView dst, int x,
                       int y, SampleQuality quality) {
    // An empty source still copies back: every pixel of dst is written.
    if (!Valid(back) || dst.pixels == nullptr || dst.w != back.w || dst.h != back.h) {
        return;
    }
    if (!Valid(src)) {
        src = PixelView{};
    }
    StretchOver(src, sx, sy, back, dst, x, y, quality);
}

void AlphaBlendPixels(PixelView pic, PixelView bg, int x, int y, float alpha) {
    if (!Valid(pic) || !Valid(bg)) {
        return;
    }
    const float a = ClampWeight(alpha) / 255;
    const float ia = 1 - a;
    const int64_t i0 = std::max<int64_t>(0, -int64_t{x});
    const int64_t i1 = std::min<int64_t>(pic.w, int64_t{bg.w} - x);
    const int64_t j0 = std::max<int64_t>(0, -int64_t{y});
    const int64_t j1 = std::min<int64_t>(pic.h, int64_t{bg.h} - y);
    if (i0 >= i1) {
        return;
    }
    for (int64_t j = j0; j < j1; ++j) {
        uint32_t* p = Row32(pic, j) + i0;
        const uint32_t* q = Row32(bg, j + y) + x + i0;
        pix::MixRow(p, q, ia, p, a, p, static_cast<size_t>(i1 - i0));
    }
}

void FadingReflectionPixels(PixelView pic, PixelView base, int opacity) {
    if (!Valid(pic) || !Valid(base)) {
        return;
    }
    float w = static_cast<float>(opacity);
    const float dec = static_cast<float>(static_cast<double>(w / base.h) * 1.1);
    const int64_t n = std::min(base.w, pic.w);
    for (int64_t i = 0; i < base.h; ++i) {
        w -= dec;
        if (w < 0) {
            break;
        }
        const int64_t srow = pic.h - i - 1;
        if (srow < 0) {
            break;
        }
        const float a = w / 255;
        const float b = 1 - w / 255;
        uint32_t* d = Row32(base, i);
        pix::MixRow(d, Row32(pic, srow), a, d, b, d, static_cast<size_t>(n));
    }
}

void TractrixPixels(PixelView pic, float a, float b, PixelView dst, int x, int y) {
    if (!Valid(pic) || !Valid(dst)) {
        return;
    }
    const float g = (b - a) / 2;
    const float c = a + g;
    const int64_t j0 = std::max<int64_t>(0, -int64_t{y});
    const int64_t j1 = std::min<int64_t>(pic.h, int64_t{dst.h} - y);
    for (int64_t j = j0; j < j1; ++j) {
        const float jf = static_cast<float>(j);
        const double den = std::exp(static_cast<double>((jf - c) / g)) +
                           std::exp(static_cast<double>((c - jf) / g));
        const int64_t shift = TruncOr(10 / den, 0);
        // Destination columns xd = i - shift, inside the picture and inside dst.
        const int64_t xd0 = std::max<int64_t>({0, -int64_t{x}, -shift});
        const int64_t xd1 =
            std::min<int64_t>({int64_t{pic.w}, int64_t{dst.w} - x, int64_t{pic.w} - shift});
        if (xd0 >= xd1) {
            continue;
        }
        uint32_t* d = Row32(dst, j + y) + x + xd0;
        pix::CopyRGBRow(d, d, Row32(pic, j) + xd0 + shift, static_cast<size_t>(xd1 - xd0));
    }
}

int FillPixels(RGBX* pixels, int w, int h, unsigned long colour) {
    if (pixels == nullptr) {
        return 0;
    }
    if (w <= 0 || h <= 0) {
        return 1;
    }
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    if (colour == 0xFFFFFFFFul || colour == 0x00FFFFFFul) {
        std::memset(static_cast<void*>(pixels), 0xFF, n * sizeof(RGBX));
        return 1;
    }
    if (colour == 0) {
        std::memset(static_cast<void*>(pixels), 0, n * sizeof(RGBX));
        return 1;
    }
    // Doubling block copies: about log2(w) + log2(h) copies instead of a pixel loop.
    pixels[0] = RGBX(colour);
    for (size_t k = 1; k <= static_cast<size_t>(w); k *= 2) {
        std::memcpy(static_cast<void*>(pixels + k), pixels,
                    std::min(k, static_cast<size_t>(w) - k) * sizeof(RGBX));
    }
    const size_t row = static_cast<size_t>(w);
    for (size_t k = 1; k <= static_cast<size_t>(h); k *= 2) {
        std::memcpy(static_cast<void*>(pixels + k * row), pixels,
                    std::min(k, static_cast<size_t>(h) - k) * row * sizeof(RGBX));
    }
    return 1;
}

}  // namespace vexo
