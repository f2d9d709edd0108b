// Block copies with their raster operations and the colour/mask conversions.
#include <gtest/gtest.h>

#include "support/ascii_pixels.h"
#include "support/canvas.h"

using namespace vexo::platform;
using vexo::testing::AsciiOf;
using vexo::testing::Canvas;
using vexo::testing::Legend;

TEST(BitBlt, ColourRopsCombineAllBitsOfThePixel) {
    // The operands overlap in some bits and not in others, so the four results all differ: AND
    // gives 0x00F0000F, OR gives 0x00FFF0FF and XOR gives 0x000FF0F0.
    struct Case {
        uint32_t rop, expect;
    } cases[] = {{kSrcCopy, 0x00F0F00F},
                 {kSrcAnd, 0x00F0F00F & 0x00FF00FF},
                 {kSrcPaint, 0x00F0F00F | 0x00FF00FF},
                 {kSrcInvert, 0x00F0F00F ^ 0x00FF00FF}};
    for (const Case& c : cases) {
        Canvas src(2, 2), dst(2, 2);
        // The source pixel sits at (1, 1) and the target at (0, 0), so a copy that mixed up the
        // two origins would read a zero and fail.
        src.At(1, 1) = 0x00F0F00F;
        dst.At(0, 0) = 0x00FF00FF;
        ASSERT_TRUE(dst.dc.BitBlt(0, 0, 1, 1, &src.dc, 1, 1, c.rop));
        EXPECT_EQ(dst.At(0, 0), c.expect) << std::hex << c.rop;
        EXPECT_EQ(dst.At(1, 1), 0u);  // outside the block
    }
}

TEST(BitBlt, UnknownRopAndMissingSourceAreRefused) {
    Canvas src(2, 2), dst(2, 2);
    // An operation code outside the supported set makes the call return false instead of falling
    // back to a plain copy.
    EXPECT_FALSE(dst.dc.BitBlt(0, 0, 1, 1, &src.dc, 0, 0, 0x00BB0226));
    EXPECT_FALSE(dst.dc.BitBlt(0, 0, 1, 1, nullptr, 0, 0, kSrcCopy));
    // A context with no canvas behind it is refused on either side of the copy, as source here and
    // as destination in the next check.
    CDrawContext empty;
    EXPECT_FALSE(dst.dc.BitBlt(0, 0, 1, 1, &empty, 0, 0, kSrcCopy));
    EXPECT_FALSE(empty.BitBlt(0, 0, 1, 1, &src.dc, 0, 0, kSrcCopy));
}

// Colour to mask: pixels equal to the source context's background colour become 1.
TEST(BitBlt, ColourToMaskKeysOnTheSourceBackgroundColour) {
    Canvas src(3, 1), mask(3, 1, BitmapFormat::kMask1);
    src.At(0, 0) = ColorToPixel(0xFF00FF);
    // One step away from the key in a single channel is already no match: the comparison is exact,
    // without a tolerance.
    src.At(1, 0) = ColorToPixel(0xFF00FE);
    src.At(2, 0) = ColorToPixel(0xFF00FF) | 0xAB000000u;  // the spare byte is ignored
    // The key is read from the source context, not from the mask's, so it has to be set there
    // before the copy.
    src.dc.SetBkColor(0xFF00FF);
    ASSERT_TRUE(mask.dc.BitBlt(0, 0, 3, 1, &src.dc, 0, 0, kSrcCopy));
    EXPECT_EQ(mask.Bit(0, 0), 1);
    EXPECT_EQ(mask.Bit(1, 0), 0);
    EXPECT_EQ(mask.Bit(2, 0), 1);
}

// Mask to colour: 0 gives the destination's text colour, 1 its background colour.
TEST(BitBlt, MaskToColourUsesTheDestinationColours) {
    Canvas mask(2, 1, BitmapFormat::kMask1), dst(2, 1);
    // Only the second bit is set; the first stays 0 from the canvas's creation, so one copy covers
    // both colours.
    mask.Bit(1, 0) = 1;
    dst.dc.SetTextColor(0x0000FF);
    dst.dc.SetBkColor(0x00FF00);
    ASSERT_TRUE(dst.dc.BitBlt(0, 0, 2, 1, &mask.dc, 0, 0, kSrcCopy));
    EXPECT_EQ(PixelToColor(dst.At(0, 0)), 0x0000FFu);
    EXPECT_EQ(PixelToColor(dst.At(1, 0)), 0x00FF00u);
}

TEST(BitBlt, MaskToMaskRops) {
    // Taken column by column, s and d run through the four pairs 00, 01, 10 and 11, so each row of
    // expected output is the full truth table of its operation.
    const uint8_t s[4] = {0, 0, 1, 1}, d[4] = {0, 1, 0, 1};
    struct Case {
        uint32_t rop;
        uint8_t out[4];
    } cases[] = {{kSrcCopy, {0, 0, 1, 1}},
                 {kSrcAnd, {0, 0, 0, 1}},
                 {kSrcPaint, {0, 1, 1, 1}},
                 {kSrcInvert, {0, 1, 1, 0}}};
    for (const Case& c : cases) {
        // The copy overwrites dst, so each operation gets fresh canvases with the same starting
        // bits.
        Canvas src(4, 1, BitmapFormat::kMask1), dst(4, 1, BitmapFormat::kMask1);
        for (int i = 0; i < 4; ++i) {
            src.Bit(i, 0) = s[i];
            dst.Bit(i, 0) = d[i];
        }
        ASSERT_TRUE(dst.dc.BitBlt(0, 0, 4, 1, &src.dc, 0, 0, c.rop));
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(dst.Bit(i, 0), c.out[i]) << std::hex << c.rop;
    }
}

// The colour-key sequence the library's transparent drawing uses: build the mask from a
// key colour, blacken the key pixels with SRCINVERT, then AND the mask and OR the picture
// onto the destination.
TEST(BitBlt, ColourKeySequenceShowsTheDestinationThroughKeyPixels) {
    const uint32_t key = ColorToPixel(0xFF00FF);
    Canvas pic(3, 2), mask(3, 2, BitmapFormat::kMask1), dst(3, 2);
    const uint32_t picture[6] = {key, 0x00112233, key, 0x00445566, key, 0x00FFFFFF};
    for (int i = 0; i < 6; ++i)
        pic.At(i % 3, i / 3) = picture[i];
    for (int i = 0; i < 6; ++i)
        dst.At(i % 3, i / 3) = 0x00A0B0C0 + uint32_t(i);

    // GetPixel returns a colour, which is what SetBkColor takes, so no ColorToPixel is needed
    // here. The corner pixel holds the key, and the mask copy below turns each pixel of that
    // colour into 1.
    pic.dc.SetBkColor(pic.dc.GetPixel(0, 0));
    ASSERT_TRUE(mask.dc.BitBlt(0, 0, 3, 2, &pic.dc, 0, 0, kSrcCopy));
    // The mask is widened with pic's own colours: 1 becomes the background colour, still the key,
    // and 0 becomes the text colour, here black. XOR then gives key ^ key = 0 for key pixels and
    // leaves the others as they were. Changing the background colour between the two copies would
    // break this.
    ASSERT_TRUE(pic.dc.BitBlt(0, 0, 3, 2, &mask.dc, 0, 0, kSrcInvert));
    for (int i = 0; i < 6; ++i) {
        uint32_t expect = picture[i] == key ? 0u : picture[i];
        // Only the three colour bytes are compared; the spare top byte is left out.
        EXPECT_EQ(pic.At(i % 3, i / 3) & 0x00FFFFFFu, expect) << i;
    }
    // Here the mask widens with dst's untouched colours, 1 to white and 0 to black, so AND keeps
    // dst under key pixels and clears it elsewhere. The OR needs those cleared pixels, so it must
    // come second. Pixel 1 goes from 0x00A0B0C1 to 0 and then to 0x00112233; pixel 2 keeps
    // 0x00A0B0C2, as the picture is 0 there.
    ASSERT_TRUE(dst.dc.BitBlt(0, 0, 3, 2, &mask.dc, 0, 0, kSrcAnd));
    ASSERT_TRUE(dst.dc.BitBlt(0, 0, 3, 2, &pic.dc, 0, 0, kSrcPaint));
    for (int i = 0; i < 6; ++i) {
        uint32_t expect = picture[i] == key ? 0x00A0B0C0 + uint32_t(i) : picture[i];
        EXPECT_EQ(dst.At(i % 3, i / 3), expect) << i;
    }
}

TEST(BitBlt, OverlappingCopyWithinOneBitmap) {
    Canvas c(6, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            c.At(x, y) = uint32_t(y * 6 + x);
    // Moving down and right, a plain top-left to bottom-right loop would read pixels it had
    // already written: (2, 2) would receive the value of (0, 0) by way of (1, 1). The right value
    // at (2, 2) is that of the old (1, 1), which is 7.
    ASSERT_TRUE(c.dc.BitBlt(1, 1, 5, 5, &c.dc, 0, 0, kSrcCopy));
    for (int y = 1; y < 6; ++y)
        for (int x = 1; x < 6; ++x)
            EXPECT_EQ(c.At(x, y), uint32_t((y - 1) * 6 + x - 1));
    // The opposite direction needs the opposite walking order, so both are tested. The first copy
    // left y * 6 + x at (x + 1, y + 1), and this one brings those values back to their first
    // places.
    ASSERT_TRUE(c.dc.BitBlt(0, 0, 5, 5, &c.dc, 1, 1, kSrcCopy));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(c.At(x, y), uint32_t(y * 6 + x));
}

// Stretched copies and blends whose source and destination overlap in one bitmap read
// the source as it was before the call: the same as from a separate copy of it.
TEST(StretchBlt, OverlappingStretchAndBlendWithinOneBitmap) {
    // The target rectangle comes first, then the source. Some reach over the edge of the 12 by 12
    // bitmap, such as a target starting at x = -3 or a source of rows 4 to 14, and the calls must
    // still succeed. The cases grow, shrink and keep the size.
    struct Case {
        int x, y, w, h, sx, sy, sw, sh;
    } cases[] = {
        {2, 3, 9, 7, 0, 0, 4, 5}, {-3, 1, 12, 5, 1, 2, 6, 6},  {1, 1, 5, 5, 0, 0, 5, 5},
        {0, 0, 4, 4, 3, 3, 9, 8}, {5, -2, 7, 9, -1, 4, 3, 11}, {0, 0, 12, 12, 0, 0, 12, 12},
    };
    // A fixed seed gives the same pictures in each run, so a failing case can be repeated.
    std::mt19937 rng(17);
    for (const Case& k : cases) {
        for (int op = 0; op < 2; ++op) {
            Canvas self(12, 12), ref(12, 12), copy(12, 12);
            self.Random(rng);
            const std::vector<uint32_t> start = self.Snapshot();
            // ref and copy both start as duplicates of self. The reference call reads from copy
            // and writes to ref, so it differs from the tested call only in that source and target
            // share no memory.
            ref.bmp->WriteBits32(start.data(), start.size());
            copy.bmp->WriteBits32(start.data(), start.size());
            if (op == 0) {
                ASSERT_TRUE(self.dc.StretchBlt(k.x, k.y, k.w, k.h, &self.dc, k.sx, k.sy, k.sw, k.sh,
                                               kSrcCopy));
                ASSERT_TRUE(ref.dc.StretchBlt(k.x, k.y, k.w, k.h, &copy.dc, k.sx, k.sy, k.sw, k.sh,
                                              kSrcCopy));
            } else {
                ASSERT_TRUE(
                    self.dc.AlphaBlend(k.x, k.y, k.w, k.h, &self.dc, k.sx, k.sy, k.sw, k.sh, 100));
                ASSERT_TRUE(
                    ref.dc.AlphaBlend(k.x, k.y, k.w, k.h, &copy.dc, k.sx, k.sy, k.sw, k.sh, 100));
            }
            EXPECT_EQ(self.Snapshot(), ref.Snapshot()) << "case " << &k - cases << " op " << op;
        }
    }
}

TEST(BitBlt, WindowOriginShiftsLogicalCoordinates) {
    Canvas src(4, 4), dst(4, 4);
    src.At(0, 0) = 7;
    dst.dc.SetWindowOrg(10, 20);  // logical (10, 20) is device (0, 0)
    ASSERT_TRUE(dst.dc.BitBlt(12, 21, 1, 1, &src.dc, 0, 0, kSrcCopy));
    EXPECT_EQ(dst.At(2, 1), 7u);
    // The source has an origin of its own: logical (0, 0) now means device (1, 1). Device (0, 0)
    // still holds 7, so reading 7 instead of 9 would show that the origin was ignored.
    src.dc.SetWindowOrg(-1, -1);
    src.At(1, 1) = 9;
    ASSERT_TRUE(dst.dc.BitBlt(10, 20, 1, 1, &src.dc, 0, 0, kSrcCopy));
    EXPECT_EQ(dst.At(0, 0), 9u);
}

TEST(StretchBlt, NearestNeighbourFillsExactlyTheTarget) {
    Canvas src(10, 10), dst(50, 30);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            src.At(x, y) = uint32_t(0x010000 * y + x + 1);
    // Each source pixel covers 4 columns and 2 rows. Target (44, 24), the last one inside, maps to
    // ((44 - 5) / 4, (24 - 5) / 2) = (9, 9). Source values start at 1, so a painted pixel can't be
    // mistaken for the zero surround.
    ASSERT_TRUE(dst.dc.StretchBlt(5, 5, 40, 20, &src.dc, 0, 0, 10, 10, kSrcCopy));
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 50; ++x) {
            bool inside = x >= 5 && x < 45 && y >= 5 && y < 25;
            uint32_t expect = inside ? src.At((x - 5) / 4, (y - 5) / 2) : 0u;
            ASSERT_EQ(dst.At(x, y), expect) << x << "," << y;
        }
}

TEST(StretchBlt, DoublesAndShrinks) {
    Canvas src(2, 1), wide(4, 1), narrow(1, 1);
    src.At(0, 0) = 0xA;
    src.At(1, 0) = 0xB;
    ASSERT_TRUE(wide.dc.StretchBlt(0, 0, 4, 1, &src.dc, 0, 0, 2, 1, kSrcCopy));
    EXPECT_EQ(wide.Snapshot(), (std::vector<uint32_t>{0xA, 0xA, 0xB, 0xB}));
    // Shrinking picks one source pixel, the first here, and does not average 0xA with 0xB.
    ASSERT_TRUE(narrow.dc.StretchBlt(0, 0, 1, 1, &src.dc, 0, 0, 2, 1, kSrcCopy));
    EXPECT_EQ(narrow.At(0, 0), 0xAu);
    // A negative target width is refused rather than taken as mirroring, and so is an empty
    // source.
    EXPECT_FALSE(wide.dc.StretchBlt(0, 0, -4, 1, &src.dc, 0, 0, 2, 1, kSrcCopy));
    EXPECT_FALSE(wide.dc.StretchBlt(0, 0, 4, 1, &src.dc, 0, 0, 0, 1, kSrcCopy));
}

TEST(StretchBlt, MaskSourceConvertsLikeBitBlt) {
    Canvas mask(1, 1, BitmapFormat::kMask1), dst(2, 2);
    mask.Bit(0, 0) = 1;
    // The set bit takes the destination's background colour, and the stretch spreads it over all
    // four pixels.
    dst.dc.SetBkColor(0x123456);
    ASSERT_TRUE(dst.dc.StretchBlt(0, 0, 2, 2, &mask.dc, 0, 0, 1, 1, kSrcCopy));
    for (uint32_t p : dst.Snapshot())
        EXPECT_EQ(PixelToColor(p), 0x123456u);
}

TEST(AlphaBlend, ConstantOpacityOverTheDestination) {
    // The result is 100 + (200 - 100) * alpha / 255 in whole numbers: alpha 51 gives exactly 120,
    // and 128 gives 150.2, stored as 150. The ends, 0 and 255, must return the destination and the
    // source unchanged.
    struct Case {
        uint8_t alpha;
        uint8_t expect;  // per byte for source 200 over destination 100
    } cases[] = {{0, 100}, {255, 200}, {128, 150}, {51, 120}};
    for (const Case& c : cases) {
        Canvas src(2, 1), dst(2, 1);
        src.At(0, 0) = src.At(1, 0) = 0xC8C8C8C8;
        dst.At(0, 0) = dst.At(1, 0) = 0x64646464;
        ASSERT_TRUE(dst.dc.AlphaBlend(0, 0, 2, 1, &src.dc, 0, 0, 2, 1, c.alpha));
        // Repeats the expected byte in all four places, for example 120 as 0x78787878, because the
        // spare byte is blended like the colour bytes.
        uint32_t e = c.expect * 0x01010101u;
        EXPECT_EQ(dst.At(0, 0), e) << int(c.alpha);
        EXPECT_EQ(dst.At(1, 0), e) << int(c.alpha);
    }
}

TEST(AlphaBlend, ScalesWhenSizesDifferAndRefusesMasks) {
    Canvas src(1, 1), dst(3, 2), mask(1, 1, BitmapFormat::kMask1);
    src.At(0, 0) = 0x00FFFFFF;
    ASSERT_TRUE(dst.dc.AlphaBlend(0, 0, 3, 2, &src.dc, 0, 0, 1, 1, 255));
    for (uint32_t p : dst.Snapshot())
        EXPECT_EQ(p, 0x00FFFFFFu);
    // Unlike StretchBlt, the blend does not convert a mask source; it returns false.
    EXPECT_FALSE(dst.dc.AlphaBlend(0, 0, 1, 1, &mask.dc, 0, 0, 1, 1, 128));
}

TEST(Fill, SolidFillAndPixelAccess) {
    Canvas c(4, 3);
    ASSERT_TRUE(c.dc.FillSolidRect(Rect{1, 1, 3, 3}, 0x0080FF));
    EXPECT_EQ(c.At(1, 1), 0x00FF8000u);  // bytes blue 0x00, green 0x80, red 0xFF
    EXPECT_EQ(c.dc.GetPixel(2, 2), 0x0080FFu);
    EXPECT_EQ(c.dc.GetPixel(0, 0), 0u);
    // Column 4 is the first one past a width of 4. Reading outside the bitmap gives kNoColor,
    // which differs from the 0 of an unpainted pixel.
    EXPECT_EQ(c.dc.GetPixel(4, 0), kNoColor);
    EXPECT_EQ(c.dc.GetPixel(-1, 0), kNoColor);
    EXPECT_EQ(c.dc.SetPixel(3, 2, 0x010203), 0x010203u);
    EXPECT_EQ(c.dc.GetPixel(3, 2), 0x010203u);
    // SetPixel returns the colour it was given when the point is inside; row 3 lies below a height
    // of 3, so it reports kNoColor.
    EXPECT_EQ(c.dc.SetPixel(3, 3, 0x010203), kNoColor);
    Canvas m(2, 1, BitmapFormat::kMask1);
    m.dc.FillSolidRect(0, 0, 1, 1, 0xFFFFFF);
    EXPECT_EQ(m.dc.GetPixel(0, 0), 0xFFFFFFu);
    EXPECT_EQ(m.dc.GetPixel(1, 0), 0u);
}

// Lines: one pixel wide, the end point not painted.
TEST(LineTo, EndPointIsNotPainted) {
    // The start is painted and the end is not, so a line and its reverse cover different pixels. A
    // line whose two ends coincide paints nothing.
    struct Case {
        int x0, y0, x1, y1;
        std::vector<std::pair<int, int>> painted;
    } cases[] = {
        {1, 2, 5, 2, {{1, 2}, {2, 2}, {3, 2}, {4, 2}}},
        {5, 2, 1, 2, {{5, 2}, {4, 2}, {3, 2}, {2, 2}}},
        {3, 0, 3, 3, {{3, 0}, {3, 1}, {3, 2}}},
        {3, 3, 3, 0, {{3, 3}, {3, 2}, {3, 1}}},
        {0, 0, 4, 4, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {4, 0, 0, 4, {{4, 0}, {3, 1}, {2, 2}, {1, 3}}},
        {2, 2, 2, 2, {}},
    };
    for (const Case& c : cases) {
        Canvas cv(7, 7);
        cv.dc.SelectPenColor(0x0000FF);
        cv.dc.MoveTo(c.x0, c.y0);
        ASSERT_TRUE(cv.dc.LineTo(c.x1, c.y1));
        // The current position moves to the end point although that pixel is unpainted, so a
        // following LineTo starts there and paints it.
        EXPECT_EQ(cv.dc.GetCurrentPosition().x, c.x1);
        EXPECT_EQ(cv.dc.GetCurrentPosition().y, c.y1);
        // An equal count together with each listed pixel being painted proves that the painted set
        // is exactly the listed one.
        int count = 0;
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 7; ++x)
                count += cv.dc.GetPixel(x, y) == 0x0000FFu;
        EXPECT_EQ(count, int(c.painted.size())) << c.x0 << "," << c.y0 << "->" << c.x1;
        for (auto [x, y] : c.painted)
            EXPECT_EQ(cv.dc.GetPixel(x, y), 0x0000FFu) << x << "," << y;
    }
}

TEST(LineTo, ShallowLineStepsOnce) {
    Canvas cv(10, 3);
    cv.dc.SelectPenColor(0xFFFFFF);
    cv.dc.MoveTo(0, 0);
    cv.dc.LineTo(8, 2);
    // Every column 0..7 has exactly one painted pixel, rows never go back.
    int lastRow = 0;
    for (int x = 0; x < 8; ++x) {
        int rows = 0, row = -1;
        for (int y = 0; y < 3; ++y)
            if (cv.dc.GetPixel(x, y) == 0xFFFFFFu)
                ++rows, row = y;
        EXPECT_EQ(rows, 1) << x;
        EXPECT_GE(row, lastRow);
        lastRow = row;
    }
    EXPECT_EQ(cv.dc.GetPixel(8, 2), 0u);
    // The line falls 2 rows over 8 columns, a quarter row for each column, and halves go to the
    // next row: x = 2 lies at 0.5 and is drawn in row 1, x = 6 lies at 1.5 and is drawn in row 2.
    EXPECT_EQ(AsciiOf(cv, {{'.', 0}, {'#', 0xFFFFFF}}),
              "##........\n"
              "..####....\n"
              "......##..\n");
}

TEST(BitBlt, CopiesAPictureToAnOffsetAndClipsItAtTheEdge) {
    const Legend kInk = {{'.', 0}, {'r', 0xFF0000}, {'g', 0x00FF00}, {'b', 0x0000FF}};
    Canvas src(3, 2), dst(4, 3);
    ASSERT_TRUE(vexo::testing::Paint(src, "rgb\nbgr\n", kInk));
    // From column 2 only two of the three columns fit a width of 4, so the last letter of each row
    // is dropped. Clipping is not a failure: the call still returns true.
    ASSERT_TRUE(dst.dc.BitBlt(2, 1, 3, 2, &src.dc, 0, 0, kSrcCopy));
    EXPECT_EQ(AsciiOf(dst, kInk),
              "....\n"
              "..rg\n"
              "..bg\n");
}
