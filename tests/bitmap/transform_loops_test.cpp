// The pixel loops: the small cases the transforms are known by, and the fast loops against
// their plain per-pixel forms on random pictures, sizes, offsets and factors.
#include "vexo/bitmap/transform_loops.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "reference.h"

using ref::Pic;
using vexo::RotateYParams;

namespace {

Pic RandomPic(std::mt19937& rng, int w, int h) {
    Pic p(w, h);
    for (auto& px : p.px) {
        uint32_t v = rng();
        std::memcpy(static_cast<void*>(&px), &v, 4);
    }
    return p;
}

::testing::AssertionResult SamePixels(const Pic& a, const Pic& b) {
    if (a.w != b.w || a.h != b.h) {
        return ::testing::AssertionFailure() << "sizes differ";
    }
    for (int y = 0; y < a.h; ++y) {
        for (int x = 0; x < a.w; ++x) {
            if (!(a.at(x, y) == b.at(x, y))) {
                const RGBX &p = a.at(x, y), &q = b.at(x, y);
                return ::testing::AssertionFailure()
                       << "pixel (" << x << ", " << y << "): " << int(p.b) << "," << int(p.g) << ","
                       << int(p.r) << "," << int(p.x) << " vs " << int(q.b) << "," << int(q.g)
                       << "," << int(q.r) << "," << int(q.x);
            }
        }
    }
    return ::testing::AssertionSuccess();
}

RGBX Px(uint8_t b, uint8_t g, uint8_t r, uint8_t x = 0) {
    RGBX p(r, g, b);
    p.x = x;
    return p;
}

// out is bg with pic's blue, green and red copied in at (x0, y0), bg's spare bytes kept.
void ExpectPasted(const Pic& out, const Pic& bg, const Pic& pic, int x0, int y0) {
    for (int y = 0; y < bg.h; ++y) {
        for (int x = 0; x < bg.w; ++x) {
            RGBX want = bg.at(x, y);
            if (x >= x0 && x < x0 + pic.w && y >= y0 && y < y0 + pic.h) {
                ref::CopyRGB(want, pic.at(x - x0, y - y0));
            }
            ASSERT_EQ(out.at(x, y), want) << x << "," << y;
        }
    }
}

}  // namespace

TEST(PixelOps, StretchIdentityKeepsBackgroundSpare) {
    std::mt19937 rng(1);
    Pic pic = RandomPic(rng, 10, 10);
    Pic bg = RandomPic(rng, 40, 40);
    Pic out = bg;
    vexo::StretchPixels(pic.view(), 1, 1, out.view(), 5, 5);
    ExpectPasted(out, bg, pic, 5, 5);
}

TEST(PixelOps, StretchDoublesColumns) {
    Pic pic(2, 1);
    pic.at(0, 0) = Px(1, 2, 3);
    pic.at(1, 0) = Px(4, 5, 6);
    Pic bg(4, 1);
    vexo::StretchPixels(pic.view(), 2, 1, bg.view(), 0, 0);
    EXPECT_EQ(bg.at(0, 0), pic.at(0, 0));
    EXPECT_EQ(bg.at(1, 0), pic.at(0, 0));
    EXPECT_EQ(bg.at(2, 0), pic.at(1, 0));
    EXPECT_EQ(bg.at(3, 0), pic.at(1, 0));
}

TEST(PixelOps, AlphaBlendEnds) {
    std::mt19937 rng(2);
    Pic pic = RandomPic(rng, 8, 6);
    Pic bg = RandomPic(rng, 20, 20);
    Pic opaque = pic;
    vexo::AlphaBlendPixels(opaque.view(), bg.view(), 3, 4, 255);
    EXPECT_TRUE(SamePixels(opaque, pic));
    Pic clear = pic;
    vexo::AlphaBlendPixels(clear.view(), bg.view(), 3, 4, 0);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 8; ++x) {
            RGBX want = pic.at(x, y);
            ref::CopyRGB(want, bg.at(x + 3, y + 4));
            ASSERT_EQ(clear.at(x, y), want);
        }
    }
}

TEST(PixelOps, FadingReflectionRowWeights) {
    // Picture white, base black: row k carries 255 * weight / 255 = the weight itself.
    Pic pic(4, 10), base(4, 10);
    for (auto& p : pic.px)
        p = Px(255, 255, 255);
    vexo::FadingReflectionPixels(pic.view(), base.view(), 150);
    for (int k = 1; k <= 9; ++k) {
        const int want = static_cast<int>(255 * ((150 - 16.5f * k) / 255));
        EXPECT_NEAR(base.at(0, k - 1).g, want, 1) << "row " << k;
        EXPECT_EQ(base.at(3, k - 1).x, 0);
    }
    EXPECT_EQ(base.at(0, 9), Px(0, 0, 0));  // its weight would be negative
}

TEST(PixelOps, TractrixRowTenMovesFive) {
    std::mt19937 rng(3);
    Pic pic = RandomPic(rng, 30, 60);
    Pic dst(30, 60);
    vexo::TractrixPixels(pic.view(), 0, 20, dst.view(), 0, 0);
    for (int x = 0; x < 25; ++x) {
        RGBX want;
        ref::CopyRGB(want, pic.at(x + 5, 10));
        EXPECT_EQ(dst.at(x, 10), want);
    }
    for (int x = 25; x < 30; ++x) {
        EXPECT_EQ(dst.at(x, 10), RGBX());  // nothing moved there
    }
    for (int x = 0; x < 30; ++x) {
        RGBX want;
        ref::CopyRGB(want, pic.at(x, 59));
        EXPECT_EQ(dst.at(x, 59), want);
    }
}

TEST(PixelOps, RotateYDestSizeAtZero) {
    RotateYParams p;
    p.d = 1000;
    float l, t, r, b;
    vexo::RotateYDestSize(64, 48, p, l, t, r, b);
    EXPECT_FLOAT_EQ(l, 0);
    EXPECT_FLOAT_EQ(t, 0);
    EXPECT_FLOAT_EQ(r, 64);
    EXPECT_FLOAT_EQ(b, 48);
    p.ox = 32;
    p.oy = 24;
    p.oz = 500;  // half the eye distance: twice as large about the origin
    vexo::RotateYDestSize(64, 48, p, l, t, r, b);
    EXPECT_FLOAT_EQ(l, -32);
    EXPECT_FLOAT_EQ(t, -24);
    EXPECT_FLOAT_EQ(r, 96);
    EXPECT_FLOAT_EQ(b, 72);
}

TEST(PixelOps, RotateYAtZeroCopies) {
    std::mt19937 rng(4);
    Pic pic = RandomPic(rng, 16, 12);
    Pic bg = RandomPic(rng, 40, 30);
    Pic out = bg;
    RotateYParams p;
    p.d = 1000;
    p.bgX = 7;
    p.bgY = 5;
    vexo::RotateYPixels(pic.view(), out.view(), p);
    ExpectPasted(out, bg, pic, 7, 5);
}

TEST(PixelOps, RotateYReflectionFirstRow) {
    // White picture over black: the strip under a column of height 20 (n = 9 rows) starts
    // at weight (150 - 150 / n) / 400.
    Pic pic(4, 20), bg(10, 60);
    for (auto& px : pic.px)
        px = Px(255, 255, 255);
    RotateYParams p;
    p.d = 1000;
    p.reflect = true;
    vexo::RotateYPixels(pic.view(), bg.view(), p);
    const int n = static_cast<int>(19 * 0.5f);
    const float v = 150 - 150.0f / n;
    EXPECT_EQ(bg.at(0, 20).g, static_cast<int>(255 * (v / 400)));
    EXPECT_EQ(bg.at(0, 19 + n).g, 0);  // the strip ends after n - 1 rows
    EXPECT_GT(bg.at(0, 19 + n - 1).g, 0);
}

TEST(PixelOps, FillCases) {
    struct Case {
        unsigned long colour;
        RGBX want;
    } cases[] = {
        {0x000080FFul, Px(0x00, 0x80, 0xFF, 0)},
        {0x00FFFFFFul, Px(0xFF, 0xFF, 0xFF, 0xFF)},
        {0xFFFFFFFFul, Px(0xFF, 0xFF, 0xFF, 0xFF)},
        {0, Px(0, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        for (auto [w, h] : {std::pair{5, 3}, {1, 1}, {7, 9}, {64, 1}, {1, 33}}) {
            Pic p(w, h);
            for (auto& px : p.px)
                px = Px(9, 9, 9, 9);
            ASSERT_EQ(vexo::FillPixels(p.px.data(), w, h, c.colour), 1);
            for (const RGBX& px : p.px) {
                ASSERT_EQ(px, c.want) << std::hex << c.colour << " " << w << "x" << h;
            }
        }
    }
    EXPECT_EQ(vexo::FillPixels(nullptr, 5, 3, 0x123456), 0);
}

// Random cases against the plain forms, including pictures that stick out of the
// background on any side (the fast loops clip; so does the reference).
TEST(PixelOps, RandomAgainstReference) {
    std::mt19937 rng(5);
    auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto real = [&](float lo, float hi) {
        return std::uniform_real_distribution<float>(lo, hi)(rng);
    };
    int rotatedSomething = 0;
    for (int round = 0; round < 300; ++round) {
        Pic pic = RandomPic(rng, uni(1, 40), uni(1, 40));
        Pic bg = RandomPic(rng, uni(1, 90), uni(1, 90));
        const int bx = uni(-10, 50), by = uni(-10, 50);
        {
            float sx = real(0.1f, 3), sy = real(0.1f, 3);
            Pic a = bg, b = bg;
            vexo::StretchPixels(pic.view(), sx, sy, a.view(), bx, by);
            ref::Stretch(pic, sx, sy, b, bx, by);
            ASSERT_TRUE(SamePixels(a, b)) << "stretch " << round;
            // Onto a copy of the background made in the same pass: every pixel of the
            // (garbage-filled) result is written.
            std::mt19937 garbage(static_cast<unsigned>(round));
            Pic over = RandomPic(garbage, bg.w, bg.h);
            vexo::StretchPixelsOver(pic.view(), sx, sy, bg.view(), over.view(), bx, by);
            ASSERT_TRUE(SamePixels(over, b)) << "stretch over " << round;
        }
        {
            float al = real(0, 255);
            Pic a = pic, b = pic;
            vexo::AlphaBlendPixels(a.view(), bg.view(), bx, by, al);
            ref::AlphaBlend(b, bg, bx, by, al);
            ASSERT_TRUE(SamePixels(a, b)) << "blend " << round;
        }
        {
            Pic a = bg, b = bg;
            int op = uni(0, 255);
            vexo::FadingReflectionPixels(pic.view(), a.view(), op);
            ref::FadingReflection(pic, b, op);
            ASSERT_TRUE(SamePixels(a, b)) << "fading reflection " << round;
        }
        {
            float ta = real(-20, 40), tb = real(-20, 60);
            Pic a = bg, b = bg;
            vexo::TractrixPixels(pic.view(), ta, tb, a.view(), bx, by);
            ref::Tractrix(pic, ta, tb, b, bx, by);
            ASSERT_TRUE(SamePixels(a, b)) << "tractrix " << round;
        }
        {
            RotateYParams p;
            p.angle = uni(0, 3) == 0 ? 0 : real(-85, 85);
            p.d = real(200, 2000);
            p.ox = static_cast<float>(uni(0, pic.w));
            p.oy = static_cast<float>(uni(0, pic.h));
            p.oz = real(-100, 100);
            p.alpha = uni(0, 1) ? 255 : uni(0, 255);
            p.reflect = uni(0, 1);
            p.reflectLength = real(0.2f, 1);
            p.bgX = bx;
            p.bgY = by;
            float l1, t1, r1, b1, l2, t2, r2, b2;
            vexo::RotateYDestSize(pic.w, pic.h, p, l1, t1, r1, b1);
            ref::DestSize(pic.w, pic.h, p, l2, t2, r2, b2);
            ASSERT_EQ(l1, l2);
            ASSERT_EQ(t1, t2);
            ASSERT_EQ(r1, r2);
            ASSERT_EQ(b1, b2);
            Pic a = bg, b = bg;
            vexo::RotateYPixels(pic.view(), a.view(), p);
            ref::RotateY(pic, b, p);
            ASSERT_TRUE(SamePixels(a, b)) << "rotate " << round << " angle " << p.angle;
            rotatedSomething += a.px != bg.px;
        }
    }
    EXPECT_GT(rotatedSomething, 150);  // the cases do draw
}

// Degenerate factors must neither crash nor write outside the buffers (ASan watches).
TEST(PixelOps, DegenerateFactorsStayInside) {
    std::mt19937 rng(6);
    Pic pic = RandomPic(rng, 13, 11);
    Pic bg = RandomPic(rng, 17, 19);
    const float odd[] = {0.0f, -1.0f, 1e-30f, 1e30f, INFINITY, -INFINITY, NAN};
    for (float f : odd) {
        vexo::StretchPixels(pic.view(), f, f, bg.view(), 2, 3);
        vexo::StretchPixels(pic.view(), 1, f, bg.view(), -5, -5);
        vexo::AlphaBlendPixels(pic.view(), bg.view(), -3, 2, f);
        vexo::TractrixPixels(pic.view(), f, f, bg.view(), 1, 1);
        vexo::TractrixPixels(pic.view(), 0, f, bg.view(), 1, 1);
        RotateYParams p;
        p.angle = 30;
        p.d = f;
        p.oz = 10;
        p.reflect = true;
        vexo::RotateYPixels(pic.view(), bg.view(), p);
        p.d = 10;  // the origin on the eye
        p.angle = f;
        vexo::RotateYPixels(pic.view(), bg.view(), p);
        p.angle = 0;
        p.reflectLength = f;
        vexo::RotateYPixels(pic.view(), bg.view(), p);
        // Origins no picture reaches, with and without a turn.
        for (float angle : {0.0f, 30.0f}) {
            RotateYParams q;
            q.angle = angle;
            q.d = 1000;
            q.reflect = true;
            q.ox = f;
            vexo::RotateYPixels(pic.view(), bg.view(), q);
            q.ox = 0;
            q.oy = f;
            vexo::RotateYPixels(pic.view(), bg.view(), q);
        }
    }
    Pic tall(3, 50);
    vexo::FadingReflectionPixels(pic.view(), tall.view(), 150);
    SUCCEED();
}

// Larger pictures, so that the turn's blocks of columns and long reflections are reached.
TEST(PixelOps, RotateYLargeAgainstReference) {
    std::mt19937 rng(8);
    auto real = [&](float lo, float hi) {
        return std::uniform_real_distribution<float>(lo, hi)(rng);
    };
    for (int round = 0; round < 12; ++round) {
        Pic pic = RandomPic(rng, 90 + round * 7, 70 + round * 3);
        Pic bg = RandomPic(rng, 260, 240);
        RotateYParams p;
        p.angle = round == 0 ? 0 : real(-80, 80);
        p.d = real(300, 1500);
        p.ox = pic.w / 2.0f;
        p.oy = pic.h / 2.0f;
        p.oz = real(-50, 50);
        p.alpha = round % 3 == 0 ? 200 : 255;
        p.reflect = round % 2 == 0;
        p.bgX = static_cast<int>(real(-30, 120));
        p.bgY = static_cast<int>(real(-30, 100));
        Pic a = bg, b = bg;
        vexo::RotateYPixels(pic.view(), a.view(), p);
        ref::RotateY(pic, b, p);
        ASSERT_TRUE(SamePixels(a, b)) << "round " << round << " angle " << p.angle;
        EXPECT_NE(a.px, bg.px);
    }
}

// An origin far from the picture: neighbouring columns then round to the same destination
// column, and the turn must draw them one after the other as the plain form does.
TEST(PixelOps, RotateYFarOriginAgainstReference) {
    std::mt19937 rng(9);
    for (float angle : {0.0f, 0.001f}) {
        for (bool reflect : {false, true}) {
            Pic pic = RandomPic(rng, 24, 18);
            Pic bg = RandomPic(rng, 60, 60);
            RotateYParams p;
            p.angle = angle;
            p.d = 1000;
            p.ox = 3.0e7f;
            p.reflect = reflect;
            p.bgX = 3;
            p.bgY = 2;
            Pic a = bg, b = bg;
            vexo::RotateYPixels(pic.view(), a.view(), p);
            ref::RotateY(pic, b, p);
            ASSERT_TRUE(SamePixels(a, b)) << angle << " " << reflect;
            EXPECT_NE(a.px, bg.px) << "nothing drawn";
        }
    }
}

// Origins at or behind the eye's plane turn the picture upside down: the source row then
// falls as the destination row grows, which the turn's row ranges must handle as the plain
// form does. Most such cases draw nothing at all (the first row is already past the
// picture); the ones near the eye's plane draw columns of both kinds.
TEST(PixelOps, RotateYOriginBeyondTheEyeAgainstReference) {
    std::mt19937 rng(10);
    struct Case {
        float angle, ozOverD;
    } cases[] = {{0, 1.5f},   {0, 3},       {30, 1.2f},  {-40, 0.95f}, {60, 2},    {-10, 1.05f},
                 {10, 1.05f}, {-20, 1.02f}, {25, 1.01f}, {-5, 1.1f},   {15, 0.99f}};
    int drew = 0;
    for (const Case& k : cases) {
        for (bool reflect : {false, true}) {
            Pic pic = RandomPic(rng, 70, 50);
            Pic bg = RandomPic(rng, 200, 180);
            RotateYParams p;
            p.angle = k.angle;
            p.d = 400;
            p.oz = k.ozOverD * p.d;
            p.ox = 35;
            p.oy = 25;
            p.reflect = reflect;
            p.bgX = 60;
            p.bgY = 50;
            Pic a = bg, b = bg;
            vexo::RotateYPixels(pic.view(), a.view(), p);
            ref::RotateY(pic, b, p);
            ASSERT_TRUE(SamePixels(a, b)) << k.angle << " " << k.ozOverD << " " << reflect;
            drew += a.px != bg.px;
        }
    }
    EXPECT_GE(drew, 6);  // three of the cases draw (upside down, or partly so)
}

// A reflection far longer than the background: it ends at the background's bottom edge
// (the plain form stops there too), without walking the rest of its length.
TEST(PixelOps, RotateYLongReflectionEndsAtTheBackground) {
    std::mt19937 rng(11);
    for (float length : {2.0f, 1.0e4f, 1.0e7f}) {
        Pic pic = RandomPic(rng, 40, 100);
        Pic bg = RandomPic(rng, 80, 160);
        RotateYParams p;
        p.angle = 20;
        p.d = 800;
        p.ox = 20;
        p.oy = 50;
        p.reflect = true;
        p.reflectLength = length;  // 1e7 * 100 rows: a fade of about 1e9 rows
        p.bgX = 10;
        p.bgY = 5;
        Pic a = bg, b = bg;
        vexo::RotateYPixels(pic.view(), a.view(), p);
        ref::RotateY(pic, b, p);
        ASSERT_TRUE(SamePixels(a, b)) << length;
        EXPECT_NE(a.at(30, 150), bg.at(30, 150)) << length;  // reflected down to the edge
    }
}
