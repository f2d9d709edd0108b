// Clipping: every operation against a per-pixel reference on random rectangles, and
// hostile rectangles that must neither write outside a buffer nor hang.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <random>

#include "support/canvas.h"

using namespace vexo::platform;
using vexo::testing::Canvas;

namespace {

// Per-pixel BitBlt with bounds checks on both sides (colour to colour, SRCCOPY).
void RefCopy(Canvas& dst, Canvas& src, int x, int y, int w, int h, int sx, int sy) {
    // A zero or negative w or h runs no iterations, which is also what the tests expect of BitBlt:
    // success with nothing copied.
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            int dx = x + i, dy = y + j, ssx = sx + i, ssy = sy + j;
            if (dx < 0 || dy < 0 || dx >= dst.bmp->Width() || dy >= dst.bmp->Height())
                continue;
            if (ssx < 0 || ssy < 0 || ssx >= src.bmp->Width() || ssy >= src.bmp->Height())
                continue;
            dst.At(dx, dy) = src.At(ssx, ssy);
        }
}

// The default branch serves kSrcCopy, where the destination plays no part.
uint32_t RefRop(uint32_t d, uint32_t s, uint32_t rop) {
    switch (rop) {
        case kSrcAnd:
            return d & s;
        case kSrcPaint:
            return d | s;
        case kSrcInvert:
            return d ^ s;
        default:
            return s;
    }
}

// Nearest-sample stretch: destination offset i reads source offset i * sw / w, rounded down. With
// sw = 2 and w = 4, offsets 0 to 3 read 0, 0, 1, 1. The offset counts from the unclipped x, so
// clipping drops pixels without shifting which source pixel the others read.
void RefStretch(Canvas& dst, Canvas& src, int x, int y, int w, int h, int sx, int sy, int sw,
                int sh, uint32_t rop = kSrcCopy) {
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            int dx = x + i, dy = y + j;
            int ssx = sx + int(int64_t(i) * sw / w), ssy = sy + int(int64_t(j) * sh / h);
            if (dx < 0 || dy < 0 || dx >= dst.bmp->Width() || dy >= dst.bmp->Height())
                continue;
            if (ssx < 0 || ssy < 0 || ssx >= src.bmp->Width() || ssy >= src.bmp->Height())
                continue;
            dst.At(dx, dy) = RefRop(dst.At(dx, dy), src.At(ssx, ssy), rop);
        }
}

// The filtered SRCCOPY pixel by pixel: the nearest form's pixels, each sampled between the
// four source pixels around its centre, inside the part of the block that lies in src.
void RefSmoothStretch(Canvas& dst, Canvas& src, int x, int y, int w, int h, int sx, int sy, int sw,
                      int sh) {
    const int x0 = std::max(sx, 0), x1 = std::min<int64_t>(int64_t(sx) + sw, src.bmp->Width()) - 1;
    const int y0 = std::max(sy, 0), y1 = std::min<int64_t>(int64_t(sy) + sh, src.bmp->Height()) - 1;
    if (x1 <= x0 || y1 <= y0) {
        RefStretch(dst, src, x, y, w, h, sx, sy, sw, sh);
        return;
    }
    auto tap = [](double p, int lo, int hi, int& t, int& wt) {
        p = std::clamp(p, double(lo), double(hi));
        const double k = std::floor(p);
        t = int(k);
        wt = int((p - k) * 128 + 0.5);
        if (wt >= 128) {
            ++t;
            wt = 0;
        }
        if (t >= hi) {
            t = hi - 1;
            wt = 128;
        }
    };
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            int dx = x + i, dy = y + j;
            int ssx = sx + int(int64_t(i) * sw / w), ssy = sy + int(int64_t(j) * sh / h);
            if (dx < 0 || dy < 0 || dx >= dst.bmp->Width() || dy >= dst.bmp->Height())
                continue;
            if (ssx < 0 || ssy < 0 || ssx >= src.bmp->Width() || ssy >= src.bmp->Height())
                continue;
            int tx, ty, wx, wy;
            tap(sx + (i + 0.5) * (double(sw) / double(w)) - 0.5, x0, x1, tx, wx);
            tap(sy + (j + 0.5) * (double(sh) / double(h)) - 0.5, y0, y1, ty, wy);
            uint32_t out = 0;
            for (int c = 0; c < 32; c += 8) {
                auto b = [&](int px, int py) { return int((src.At(px, py) >> c) & 0xFF); };
                const int sum = b(tx, ty) * (128 - wx) * (128 - wy) +
                                b(tx + 1, ty) * wx * (128 - wy) + b(tx, ty + 1) * (128 - wx) * wy +
                                b(tx + 1, ty + 1) * wx * wy;
                out |= uint32_t((sum + 8192) >> 14) << c;
            }
            dst.At(dx, dy) = out;
        }
}

}  // namespace

TEST(Clip, SmoothStretchMatchesPerPixelReference) {
    std::mt19937 rng(12);
    auto r = [&](int lo, int hi) { return lo + int(rng() % unsigned(hi - lo + 1)); };
    for (int iter = 0; iter < 300; ++iter) {
        Canvas src(r(1, 40), r(1, 40)), a(r(1, 40), r(1, 40)), b(a.bmp->Width(), a.bmp->Height());
        src.Random(rng);
        a.Random(rng);
        b.bmp->WriteBits32(a.Snapshot().data(), a.bmp->PixelCount());
        const int x = r(-50, 50), y = r(-50, 50), w = r(1, 60), h = r(1, 60);
        const int sx = r(-20, 30), sy = r(-20, 30), sw = r(1, 50), sh = r(1, 50);
        ASSERT_TRUE(
            a.dc.StretchBlt(x, y, w, h, &src.dc, sx, sy, sw, sh, kSrcCopy, SampleQuality::kSmooth));
        RefSmoothStretch(b, src, x, y, w, h, sx, sy, sw, sh);
        ASSERT_EQ(a.Snapshot(), b.Snapshot()) << iter;
        // Other operations stay nearest-neighbour.
        ASSERT_TRUE(a.dc.StretchBlt(x, y, w, h, &src.dc, sx, sy, sw, sh, kSrcInvert,
                                    SampleQuality::kSmooth));
        RefStretch(b, src, x, y, w, h, sx, sy, sw, sh, kSrcInvert);
        ASSERT_EQ(a.Snapshot(), b.Snapshot()) << "invert " << iter;
    }
}

// Bitmap b starts as a copy of a and then receives the reference form of each operation, so the
// two must stay equal through the whole chain. The blends and raster operations therefore work on
// the result of the previous step, and a step added for one bitmap needs its counterpart on the
// other. The fixed seed makes a failing iteration repeatable.
TEST(Clip, RandomBlockCopiesMatchPerPixelReference) {
    std::mt19937 rng(11);
    // Both ends are included: r(-5, 60) has 66 possible values.
    auto r = [&](int lo, int hi) { return lo + int(rng() % unsigned(hi - lo + 1)); };
    for (int iter = 0; iter < 300; ++iter) {
        Canvas src(r(1, 40), r(1, 40)), a(r(1, 40), r(1, 40)), b(a.bmp->Width(), a.bmp->Height());
        src.Random(rng);
        a.Random(rng);
        b.bmp->WriteBits32(a.Snapshot().data(), a.bmp->PixelCount());
        // Positions reach past every side of bitmaps that are at most 40 wide and high, and sizes
        // may be zero or negative, so some copies are wholly clipped or empty.
        int x = r(-50, 50), y = r(-50, 50), w = r(-5, 60), h = r(-5, 60);
        int sx = r(-50, 50), sy = r(-50, 50);
        ASSERT_TRUE(a.dc.BitBlt(x, y, w, h, &src.dc, sx, sy, kSrcCopy));
        RefCopy(b, src, x, y, w, h, sx, sy);
        ASSERT_EQ(a.Snapshot(), b.Snapshot()) << iter;

        int sw = r(1, 50), sh = r(1, 50);
        // Sizes start at 1 for the stretches, and source and destination sizes are drawn
        // independently, so both enlarging and shrinking occur.
        w = r(1, 60), h = r(1, 60);
        ASSERT_TRUE(a.dc.StretchBlt(x, y, w, h, &src.dc, sx, sy, sw, sh, kSrcCopy));
        RefStretch(b, src, x, y, w, h, sx, sy, sw, sh);
        ASSERT_EQ(a.Snapshot(), b.Snapshot()) << "stretch " << iter;

        for (uint32_t rop : {kSrcAnd, kSrcPaint, kSrcInvert}) {
            ASSERT_TRUE(a.dc.StretchBlt(x, y, w, h, &src.dc, sx, sy, sw, sh, rop));
            RefStretch(b, src, x, y, w, h, sx, sy, sw, sh, rop);
            ASSERT_EQ(a.Snapshot(), b.Snapshot()) << "stretch rop " << rop << " " << iter;
        }

        // A blend at 255 is a (scaled) copy with the same clipping.
        ASSERT_TRUE(a.dc.AlphaBlend(x, y, w, h, &src.dc, sx, sy, sw, sh, 255));
        RefStretch(b, src, x, y, w, h, sx, sy, sw, sh);
        ASSERT_EQ(a.Snapshot(), b.Snapshot()) << "blend " << iter;
    }
}

// Source and destination overlap inside one bitmap: columns 1 to 8, rows 0 to 8 go to columns 2 to
// 18, rows 3 to 17. The reference reads from orig, which is never written, so a stretch that
// picked up its own fresh output as source would differ.
TEST(Clip, StretchWithinOneBitmapUsesTheOriginalPixels) {
    std::mt19937 rng(5);
    Canvas c(20, 20), ref(20, 20), orig(20, 20);
    c.Random(rng);
    orig.bmp->WriteBits32(c.Snapshot().data(), 400);
    ref.bmp->WriteBits32(c.Snapshot().data(), 400);
    ASSERT_TRUE(c.dc.StretchBlt(2, 3, 17, 15, &c.dc, 1, 0, 8, 9, kSrcCopy));
    RefStretch(ref, orig, 2, 3, 17, 15, 1, 0, 8, 9);
    EXPECT_EQ(c.Snapshot(), ref.Snapshot());
    // The same check for AlphaBlend: the source square 5 to 14 and the destination 0 to 9 share 5
    // to 9. A copy taken before the call serves as the source of the expected picture.
    Canvas before(20, 20), expect(20, 20);
    before.bmp->WriteBits32(c.Snapshot().data(), 400);
    expect.bmp->WriteBits32(c.Snapshot().data(), 400);
    ASSERT_TRUE(c.dc.AlphaBlend(0, 0, 10, 10, &c.dc, 5, 5, 10, 10, 255));
    RefCopy(expect, before, 0, 0, 10, 10, 5, 5);
    EXPECT_EQ(c.Snapshot(), expect.Snapshot());
}

TEST(Clip, HostileRectanglesWriteNothingOutside) {
    const int vals[] = {INT_MIN, INT_MIN + 1, -100000, -1, 0, 1, 3, 100000, INT_MAX - 1, INT_MAX};
    Canvas src(8, 8), dst(8, 8), mask(8, 8, BitmapFormat::kMask1);
    std::mt19937 rng(3);
    src.Random(rng);
    auto pick = [&] { return vals[rng() % (sizeof vals / sizeof vals[0])]; };
    for (int iter = 0; iter < 3000; ++iter) {
        int x = pick(), y = pick(), w = pick(), h = pick(), sx = pick(), sy = pick();
        int sw = pick(), sh = pick();
        dst.dc.BitBlt(x, y, w, h, &src.dc, sx, sy, kSrcInvert);
        dst.dc.BitBlt(x, y, w, h, &mask.dc, sx, sy, kSrcAnd);
        mask.dc.BitBlt(x, y, w, h, &src.dc, sx, sy, kSrcCopy);
        dst.dc.StretchBlt(x, y, w, h, &src.dc, sx, sy, sw, sh, kSrcCopy);
        dst.dc.StretchBlt(x, y, w, h, &src.dc, sx, sy, sw, sh, kSrcCopy, SampleQuality::kSmooth);
        dst.dc.AlphaBlend(x, y, w, h, &src.dc, sx, sy, sw, sh, 77);
        dst.dc.FillSolidRect(Rect{x, y, w, h}, 0x123456);
        dst.dc.SetPixel(x, y, 1);
        dst.dc.MoveTo(x, y);
        dst.dc.LineTo(w, h);
        dst.dc.SetWindowOrg(sx, sy);
        dst.dc.BitBlt(x, y, w, h, &src.dc, 0, 0, kSrcCopy);
        dst.dc.MoveTo(x, y);
        dst.dc.LineTo(w, h);
        dst.dc.SetWindowOrg(0, 0);
    }
    EXPECT_TRUE(dst.dc.CheckInvariants());
    EXPECT_TRUE(mask.dc.CheckInvariants());
    // The sanitizer build checks every access.
}

// The diagonal is 2^32 - 1 steps long but crosses only 16 pixels of the bitmap. Walking it step by
// step would take far too long, so the clipping must skip to the visible part and still hit each
// (i, i) exactly.
TEST(Clip, LongHostileLineVisitsOnlyTheBitmap) {
    Canvas c(16, 16);
    c.dc.SelectPenColor(0xFFFFFF);
    c.dc.MoveTo(INT_MIN, INT_MIN);
    ASSERT_TRUE(c.dc.LineTo(INT_MAX, INT_MAX));  // finishes at once
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(c.dc.GetPixel(i, i), 0xFFFFFFu) << i;
    // Now the device coordinates themselves leave the int range: x starts at INT_MAX - INT_MIN =
    // 4294967295. Only success is checked for this line.
    c.dc.SetWindowOrg(INT_MIN, INT_MAX);
    c.dc.MoveTo(INT_MAX, INT_MIN);
    EXPECT_TRUE(c.dc.LineTo(INT_MIN, INT_MAX));
}

// A WRect holds position and size, a Rect holds edges. For x = INT_MAX - 5 and w = 10 the right
// edge is INT_MAX + 5: EdgesOf keeps that value in 64 bits, while ToRect clamps it to INT_MAX.
// Negative sizes are not normalised, so right may come out left of left.
TEST(Clip, RectangleConversionsKeepEdgesIn64Bits) {
    struct Case {
        WRect w;
        RectEdges edges;
        Rect rect;  // saturated
    } cases[] = {
        {WRect(1, 2, 3, 4), {1, 2, 4, 6}, Rect{1, 2, 4, 6}},
        {WRect(-5, -6, 0, 0), {-5, -6, -5, -6}, Rect{-5, -6, -5, -6}},
        {WRect(INT_MAX - 5, 0, 10, 1),
         {INT_MAX - 5, 0, int64_t{INT_MAX} + 5, 1},
         Rect{INT_MAX - 5, 0, INT_MAX, 1}},
        {WRect(INT_MIN, INT_MIN, -1, -1),
         {INT_MIN, INT_MIN, int64_t{INT_MIN} - 1, int64_t{INT_MIN} - 1},
         Rect{INT_MIN, INT_MIN, INT_MIN, INT_MIN}},
    };
    for (const Case& c : cases) {
        const RectEdges e = EdgesOf(c.w);
        EXPECT_EQ(e.left, c.edges.left);
        EXPECT_EQ(e.right, c.edges.right);
        EXPECT_EQ(e.bottom, c.edges.bottom);
        const Rect r = ToRect(c.w);
        EXPECT_EQ(r.left, c.rect.left);
        EXPECT_EQ(r.right, c.rect.right);
        EXPECT_EQ(r.bottom, c.rect.bottom);
    }
    // Back to x, y, w, h: widths that do not fit an int saturate.
    const WRect back = ToWRect(Rect{INT_MIN, -3, INT_MAX, 7});
    // The true width is INT_MAX - INT_MIN = 4294967295, so it saturates, while the height 7 - (-3)
    // = 10 fits.
    EXPECT_EQ(back.x, INT_MIN);
    EXPECT_EQ(back.w, INT_MAX);
    EXPECT_EQ(back.h, 10);
    const WRect same = ToWRect(Rect{4, 5, 10, 20});
    EXPECT_EQ(same.w, 6);
    EXPECT_EQ(same.h, 15);
}

TEST(Clip, FillAtTheEndOfTheIntRangeUsesTheTrueRightEdge) {
    // x + w passes INT_MAX: the fill's right edge is INT_MAX + 5, 15 on the device.
    Canvas c(20, 2);
    // Device x is logical x minus this origin, so the fill starts at (INT_MAX - 5) - (INT_MAX -
    // 10) = 5. A right edge saturated to INT_MAX would end it at column 10 instead of 15.
    c.dc.SetWindowOrg(INT_MAX - 10, 0);
    ASSERT_TRUE(c.dc.FillSolidRect(INT_MAX - 5, 0, 10, 1, 0xFFFFFF));
    // With the origin back at zero, the x given to GetPixel is the device column.
    c.dc.SetWindowOrg(0, 0);
    for (int x = 0; x < 20; ++x) {
        EXPECT_EQ(c.dc.GetPixel(x, 0), x >= 5 && x < 15 ? 0xFFFFFFu : 0u) << x;
    }
}
