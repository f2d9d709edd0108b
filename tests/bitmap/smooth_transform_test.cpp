// The filtered (bilinear) scaling and turn: the fast loops against their plain per-pixel
// forms on random pictures, factors, origins and offsets, and the cases they are known by
// (an unscaled or unturned picture is copied exactly; a turned picture's edge blends).
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "smooth_reference.h"
#include "vexo/bitmap/transform_cache.h"
#include "vexo/bitmap/transform_loops.h"
#include "vexo/bitmap/vexo_bitmap.h"
#include "vexo/platform/sample_quality.h"

using ref::Pic;
using vexo::RotateYParams;
using vexo::SampleQuality;

namespace {

// Runs the library's smooth loops and the plain forms in ref on equal copies of one background and
// compares the results pixel by pixel. RandomPic fills all four bytes of a pixel, the spare one
// too, from a generator with a fixed seed, so a failing round comes back on the next run of the
// same build. Other tests check cases whose answer is known beforehand, or only that odd numbers
// do no harm. The last one changes the process-wide default quality, which it also expects to find
// at kNearest, so it has to put it back.
Pic RandomPic(std::mt19937& rng, int w, int h) {
    Pic p(w, h);
    for (auto& px : p.px) {
        uint32_t v = rng();
        std::memcpy(static_cast<void*>(&px), &v, 4);
    }
    return p;
}

::testing::AssertionResult SamePixels(const Pic& a, const Pic& b) {
    // The range comes from a alone, so b must be at least as large. The first difference in row
    // order ends the search and is reported as two hex words.
    for (int y = 0; y < a.h; ++y) {
        for (int x = 0; x < a.w; ++x) {
            if (!(a.at(x, y) == b.at(x, y))) {
                return ::testing::AssertionFailure()
                       << "pixel (" << x << ", " << y << "): " << std::hex << ref::Word(a.at(x, y))
                       << " vs " << ref::Word(b.at(x, y));
            }
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(SmoothTransforms, StretchAgainstReference) {
    std::mt19937 rng(11);
    auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto real = [&](float lo, float hi) {
        return std::uniform_real_distribution<float>(lo, hi)(rng);
    };
    for (int round = 0; round < 300; ++round) {
        // Two pixels each way is the least the reference can take: it reads a tap and its right
        // and lower neighbours, and in a one-pixel picture the clamped tap would become -1.
        Pic pic = RandomPic(rng, uni(2, 40), uni(2, 40));
        Pic bg = RandomPic(rng, uni(1, 90), uni(1, 90));
        // Offsets from -10 to 50 against backgrounds of 1 to 90 pixels give pictures cut at each
        // side as well as ones that miss the background entirely.
        const int bx = uni(-10, 50), by = uni(-10, 50);
        const float sx = real(0.1f, 4), sy = real(0.1f, 4);
        Pic a = bg, b = bg;
        vexo::StretchPixels(pic.view(), sx, sy, a.view(), bx, by, SampleQuality::kSmooth);
        ref::StretchSmooth(pic, sx, sy, b, bx, by);
        ASSERT_TRUE(SamePixels(a, b)) << "stretch " << round;
        // StretchPixelsOver must write the whole of over, including bg's pixels around the
        // picture, so any garbage left behind shows up against b. The separate generator leaves
        // the sequence of rng unchanged.
        std::mt19937 garbage(static_cast<unsigned>(round));
        Pic over = RandomPic(garbage, bg.w, bg.h);
        vexo::StretchPixelsOver(pic.view(), sx, sy, bg.view(), over.view(), bx, by,
                                SampleQuality::kSmooth);
        ASSERT_TRUE(SamePixels(over, b)) << "stretch over " << round;
    }
}

TEST(SmoothTransforms, UnscaledStretchCopiesAndThinPicturesFallBack) {
    std::mt19937 rng(12);
    Pic pic = RandomPic(rng, 23, 17), bg = RandomPic(rng, 40, 30);
    Pic a = bg, b = bg;
    // At factor 1 the sampling position (i + 0.5) * 1 - 0.5 is exactly i, so the second tap has
    // weight 0 and filtering has nothing to mix.
    vexo::StretchPixels(pic.view(), 1, 1, a.view(), 3, 4, SampleQuality::kSmooth);
    vexo::StretchPixels(pic.view(), 1, 1, b.view(), 3, 4, SampleQuality::kNearest);
    EXPECT_TRUE(SamePixels(a, b));
    // One pixel wide: nothing to sample between, so the nearest form draws it.
    Pic thin = RandomPic(rng, 1, 9);
    a = bg, b = bg;
    vexo::StretchPixels(thin.view(), 3, 2, a.view(), 0, 0, SampleQuality::kSmooth);
    vexo::StretchPixels(thin.view(), 3, 2, b.view(), 0, 0, SampleQuality::kNearest);
    EXPECT_TRUE(SamePixels(a, b));
}

TEST(SmoothTransforms, RotateAgainstReference) {
    std::mt19937 rng(13);
    auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto real = [&](float lo, float hi) {
        return std::uniform_real_distribution<float>(lo, hi)(rng);
    };
    int drew = 0;
    for (int round = 0; round < 400; ++round) {
        const bool large = round % 20 == 0;  // long columns and reflections
        Pic pic =
            RandomPic(rng, large ? uni(60, 200) : uni(1, 40), large ? uni(60, 150) : uni(1, 40));
        Pic bg =
            RandomPic(rng, large ? uni(150, 400) : uni(1, 90), large ? uni(150, 400) : uni(1, 90));
        RotateYParams p;
        // A random real is hardly ever exactly 0, so the unturned branch is chosen on purpose in
        // about a quarter of the rounds. The limit of 85 degrees keeps the picture from standing
        // edge-on.
        p.angle = uni(0, 3) == 0 ? 0 : real(-85, 85);
        p.d = real(200, 2000);
        p.ox = uni(0, 1) ? static_cast<float>(uni(0, pic.w)) : real(-5, float(pic.w) + 5);
        p.oy = uni(0, 1) ? static_cast<float>(uni(0, pic.h)) : real(-5, float(pic.h) + 5);
        // With d at least 200, oz / d stays within 0.5 either way, so 1 - q lies between 0.5 and
        // 1.5 and the origin is in front of the eye.
        p.oz = real(-100, 100);
        // Values outside 0 to 255 check the clamp: -20 must act as 0 and 280 as 255.
        p.alpha = uni(0, 1) ? 255 : uni(-20, 280);
        p.reflect = uni(0, 1);
        // Above 1 the fade asks for more rows than the column has, which brings in the reference's
        // cap at last - first + 1.
        p.reflectLength = real(0.2f, 1.5f);
        p.reflectAlpha = uni(0, 255);
        p.bgX = uni(-10, 50);
        p.bgY = uni(-10, 50);
        Pic a = bg, b = bg;
        vexo::RotateYPixels(pic.view(), a.view(), p, SampleQuality::kSmooth);
        ref::RotateYSmooth(pic, b, p);
        ASSERT_TRUE(SamePixels(a, b)) << "rotate " << round << " angle " << p.angle;
        // Counts the rounds that changed the background, because two untouched copies would match
        // as well and prove nothing.
        drew += a.px != bg.px;
    }
    EXPECT_GT(drew, 150);  // the cases do draw
}

TEST(SmoothTransforms, UnturnedPictureIsCopiedExactly) {
    std::mt19937 rng(14);
    Pic pic = RandomPic(rng, 31, 19), bg = RandomPic(rng, 50, 40);
    // Without a turn or scaling the origin cancels out, left = -ox + ox = 0, so each of these must
    // put the picture at (6, 8). 3.3 and 7.7 have no exact binary form: a position of 4.9999999
    // has to round to weight 128 and move on to tap 5 with weight 0, not blend.
    for (auto [ox, oy] : {std::pair{0.0f, 0.0f}, {15.0f, 9.0f}, {3.3f, 7.7f}}) {
        RotateYParams p;
        p.d = 1000;
        p.ox = ox;
        p.oy = oy;
        p.bgX = 6;
        p.bgY = 8;
        Pic a = bg;
        vexo::RotateYPixels(pic.view(), a.view(), p, SampleQuality::kSmooth);
        for (int y = 0; y < a.h; ++y) {
            for (int x = 0; x < a.w; ++x) {
                const bool inside = pic.in(x - 6, y - 8);
                // Starting from the background's pixel keeps its spare byte in the expected value,
                // as only the three colours are copied over it.
                RGBX want = bg.at(x, y);
                if (inside) {
                    ref::CopyRGB(want, pic.at(x - 6, y - 8));
                }
                ASSERT_EQ(a.at(x, y), want) << x << "," << y << " origin " << ox << "," << oy;
            }
        }
    }
}

// A white picture turned over black: the nearest form has only black or white pixels,
// the filtered one has greys along the slanted edges and none inside.
TEST(SmoothTransforms, TurnedEdgesBlend) {
    Pic pic(40, 30), bg(80, 60);
    for (auto& px : pic.px)
        px = ref::Pixel(0x00FFFFFF);
    for (auto& px : bg.px)
        px = ref::Pixel(0);
    RotateYParams p;
    p.angle = 40;
    p.d = 300;
    p.ox = 20;
    p.oy = 15;
    p.bgX = 20;
    p.bgY = 15;
    // One channel is enough, since white over black keeps all three equal. A value other than 0 or
    // 255 can only come from mixing.
    auto greys = [](const Pic& q) {
        int n = 0;
        for (const RGBX& px : q.px)
            n += px.g != 0 && px.g != 255;
        return n;
    };
    Pic nearest = bg, smooth = bg;
    vexo::RotateYPixels(pic.view(), nearest.view(), p, SampleQuality::kNearest);
    vexo::RotateYPixels(pic.view(), smooth.view(), p, SampleQuality::kSmooth);
    EXPECT_EQ(greys(nearest), 0);
    EXPECT_GT(greys(smooth), 40);         // the top and bottom edges, at least
    EXPECT_EQ(smooth.at(40, 30).g, 255);  // the middle is the picture's own colour
}

// Degenerate factors neither crash nor write outside the buffers (ASan watches).
TEST(SmoothTransforms, DegenerateFactorsStayInside) {
    std::mt19937 rng(15);
    Pic pic = RandomPic(rng, 13, 11), bg = RandomPic(rng, 17, 19);
    // Zero, negative, tiny, huge, infinite and NaN inputs each break the arithmetic in their own
    // way; NaN, for one, makes every ordered comparison false, so it slips past a check written as
    // a rejection.
    const float odd[] = {0.0f, -1.0f, 1e-30f, 1e30f, INFINITY, -INFINITY, NAN};
    for (float f : odd) {
        vexo::StretchPixels(pic.view(), f, f, bg.view(), 2, 3, SampleQuality::kSmooth);
        vexo::StretchPixels(pic.view(), 1, f, bg.view(), -5, -5, SampleQuality::kSmooth);
        RotateYParams p;
        p.angle = 30;
        p.d = f;
        p.oz = 10;
        p.reflect = true;
        vexo::RotateYPixels(pic.view(), bg.view(), p, SampleQuality::kSmooth);
        // With oz also 10, oz / d is 1 and 1 - q is 0, so the unturned scale d / (d - oz) divides
        // by zero.
        p.d = 10;  // the origin on the eye
        p.angle = f;
        vexo::RotateYPixels(pic.view(), bg.view(), p, SampleQuality::kSmooth);
        p.angle = 0;
        p.reflectLength = f;
        vexo::RotateYPixels(pic.view(), bg.view(), p, SampleQuality::kSmooth);
        for (float angle : {0.0f, 30.0f}) {
            // A fresh set of parameters with a usable distance, so that the odd origin is tested
            // by itself and not hidden by an earlier exit.
            RotateYParams q;
            q.angle = angle;
            q.d = 1000;
            q.reflect = true;
            q.ox = f;
            vexo::RotateYPixels(pic.view(), bg.view(), q, SampleQuality::kSmooth);
            q.ox = 0;
            q.oy = f;
            q.oz = f;
            vexo::RotateYPixels(pic.view(), bg.view(), q, SampleQuality::kSmooth);
        }
    }
    SUCCEED();
}

// The process-wide quality reaches the bitmap's own transforms, and a cached projection
// made one way is not shown for the other.
TEST(SmoothTransforms, DefaultQualityAndCacheKey) {
    namespace P = vexo::platform;
    EXPECT_EQ(P::GetDefaultSampleQuality(), SampleQuality::kNearest);
    std::mt19937 rng(16);
    Pic src = RandomPic(rng, 20, 10);
    // The quality is set before Stretch, which takes no such argument and has to pick up the
    // default. The pixels are copied out while b is still alive.
    auto stretched = [&](SampleQuality q) {
        P::SetDefaultSampleQuality(q);
        CVexoBitmap b;
        P::Bitmap* bm = P::Bitmap::CreateColor(20, 10);
        std::memcpy(bm->Bits32(), src.px.data(), src.px.size() * 4);
        b.Attach(bm);
        b.Stretch(2.5f, 1.5f);
        const P::Bitmap* out = b.GetSafeHandle();
        return std::vector<uint32_t>(out->Bits32(), out->Bits32() + out->PixelCount());
    };
    const auto nearest = stretched(SampleQuality::kNearest);
    const auto smooth = stretched(SampleQuality::kSmooth);
    // Put back before the first ASSERT below, which would leave the function on failure and let
    // the smooth setting leak into later tests in this process.
    P::SetDefaultSampleQuality(SampleQuality::kNearest);
    // 20 * 2.5 by 10 * 1.5 pixels. The picture covers them all, so the black start shows only in
    // the spare byte, which the comparison masks off.
    Pic want(50, 15);
    for (auto& px : want.px)
        px = ref::Pixel(0);
    ref::StretchSmooth(src, 2.5f, 1.5f, want, 0, 0);
    ASSERT_EQ(smooth.size(), want.px.size());
    for (size_t i = 0; i < smooth.size(); ++i)
        ASSERT_EQ(smooth[i] & 0xFFFFFF, ref::Word(want.px[i]) & 0xFFFFFF) << i;
    // Guards against a default that is ignored, where both calls would give the same picture.
    EXPECT_NE(nearest, smooth);

    CTransformBitmapCache cache;
    auto* e = new CTransformBitmap;
    e->rect = WRect(0, 0, 30, 20);
    e->angle = 30;
    e->viewDistance = 500;
    e->pictureBytes = 1;
    cache.AddCache(e);
    CTransformBitmap probe;
    probe.rect = e->rect;
    probe.angle = 30;
    probe.viewDistance = 500;
    probe.quality = SampleQuality::kSmooth;
    // The probe agrees with the entry in rectangle, angle and distance, so only the quality can
    // make it miss, and both ways of looking up must say so.
    EXPECT_FALSE(cache.GetCache(&probe));
    EXPECT_FALSE(cache.GetCacheByWalk(&probe));
    // The same probe has to hit once the quality is back, which shows that no other field caused
    // the misses.
    probe.quality = SampleQuality::kNearest;
    EXPECT_TRUE(cache.GetCache(&probe));
    probe.picture = nullptr;
    EXPECT_TRUE(cache.CheckInvariants());
}

}  // namespace
