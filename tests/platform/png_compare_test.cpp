// The golden-picture helper of the tests: a fault here would let wrong pictures pass.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/png_compare.h"

using vexo::testing::DiffImages;
using vexo::testing::Image;

namespace {

// Fills every pixel with px, so a test can then change a single pixel and know that nothing else
// differs. The product is taken in size_t, not in int.
Image Solid(int w, int h, uint32_t px) {
    Image img;
    img.width = w;
    img.height = h;
    img.pixels.assign(size_t(w) * size_t(h), px);
    return img;
}

}  // namespace

TEST(PngCompare, DiffCountsPixelsBeyondTheTolerance) {
    // A pixel counts as differing only when a channel is off by more than the tolerance, while
    // maxDelta reports the largest distance even when it is allowed. In the last row, green 0xFF
    // against 0x40 is 191 apart, one beyond the tolerance of 190.
    struct Case {
        uint32_t changed;  // the pixel at (2, 1) of a 0x404040 picture
        int tolerance;
        int64_t differing;
        int maxDelta;
    };
    const Case cases[] = {
        {0x404040, 0, 0, 0},      // identical
        {0x404043, 3, 0, 3},      // blue off by 3, allowed
        {0x404043, 2, 1, 3},      // blue off by 3, beyond 2
        {0x3D4040, 2, 1, 3},      // red below
        {0x40FF40, 190, 1, 191},  // green far off
    };
    for (const Case& c : cases) {
        Image a = Solid(4, 3, 0x404040), b = Solid(4, 3, 0x404040);
        // Rows lie one after another, so (2, 1) in a picture 4 wide is index 1 * 4 + 2 = 6.
        a.pixels[1 * 4 + 2] = c.changed;
        auto d = DiffImages(a, b, c.tolerance);
        EXPECT_TRUE(d.sameSize);
        EXPECT_EQ(d.differing, c.differing) << std::hex << c.changed;
        EXPECT_EQ(d.maxDelta, c.maxDelta) << std::hex << c.changed;
        if (c.differing) {
            EXPECT_EQ(d.firstX, 2);
            EXPECT_EQ(d.firstY, 1);
        }
    }
    // Both pictures hold 12 pixels, so comparing the pixel counts would not tell them apart. Even
    // the widest tolerance, 255, must not excuse a different shape.
    EXPECT_FALSE(DiffImages(Solid(4, 3, 0), Solid(3, 4, 0), 255).sameSize);
}

TEST(PngCompare, GoldenRoundTripAndFailurePictures) {
    // The process id keeps test processes that run at the same time from overwriting each other's
    // files.
    const std::string golden =
        ::testing::TempDir() + "vexo_golden_" + std::to_string(::getpid()) + ".png";
    Image img = Solid(5, 4, 0x102030);
    img.pixels[7] = 0xFFEEDD;
    ASSERT_TRUE(vexo::testing::WritePngFile(golden, img));
    Image back;
    ASSERT_TRUE(vexo::testing::ReadPngFile(golden, &back));
    EXPECT_EQ(back.pixels, img.pixels);
    EXPECT_TRUE(vexo::testing::MatchesGolden(img, golden));

    Image wrong = img;
    // Blue goes from 0x30 to 0x31, a distance of 1, so the same picture passes with tolerance 1
    // and fails with 0.
    wrong.pixels[3] = 0x102031;
    EXPECT_TRUE(vexo::testing::MatchesGolden(wrong, golden, 1));
    // This failing comparison has to come before the reads below, which expect its difference
    // picture and its copy of the actual picture on disk.
    auto r = vexo::testing::MatchesGolden(wrong, golden, 0);
    EXPECT_FALSE(r);
    EXPECT_NE(std::string(r.message()).find("1 pixels differ"), std::string::npos) << r.message();
    // The difference picture marks exactly the faulty pixel.
    Image diff;
    ASSERT_TRUE(vexo::testing::ReadPngFile(vexo::testing::FailurePath(golden, ".diff.png"), &diff));
    EXPECT_EQ(diff.pixels[3], 0xFF0000u);
    EXPECT_NE(diff.pixels[2], 0xFF0000u);
    Image actual;
    ASSERT_TRUE(
        vexo::testing::ReadPngFile(vexo::testing::FailurePath(golden, ".actual.png"), &actual));
    EXPECT_EQ(actual.pixels, wrong.pixels);

    // A golden file that does not exist is a failure, not a picture to accept unseen.
    EXPECT_FALSE(vexo::testing::MatchesGolden(img, golden + ".missing"));
    EXPECT_FALSE(vexo::testing::ReadPngFile(golden + ".missing", &back));
    for (const char* suffix : {"", ".diff.png", ".actual.png"}) {
        std::string p =
            std::string(suffix).empty() ? golden : vexo::testing::FailurePath(golden, suffix);
        std::remove(p.c_str());
    }
    // The comparison against the missing golden file may leave its own actual picture, under a
    // path the loop above does not cover.
    std::remove(vexo::testing::FailurePath(golden + ".missing", ".actual.png").c_str());
}
