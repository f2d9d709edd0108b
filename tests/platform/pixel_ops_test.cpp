// Each fast row loop against its plain reference.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "vexo/platform/dc.h"
#include "vexo/platform/pixel_ops.h"

using namespace vexo::platform;

namespace {
// Runs each fast row kernel and its plain reference on the same input and requires identical
// output, so the reference defines the right answer. Inputs come from generators with fixed seeds,
// so a failing iteration can be repeated. Where agreement alone would prove little, fixed numbers
// pin the results themselves: rounding in the blend, truncation in the mix, the spare top byte,
// and the clamping of the bilinear axis.
std::vector<uint32_t> RandomRow(std::mt19937& rng, size_t n) {
    std::vector<uint32_t> v(n);
    for (auto& p : v)
        p = uint32_t(rng());
    return v;
}
}  // namespace

TEST(PixelOps, BlendMatchesReferenceForEveryByteValue) {
    // All source/destination byte pairs, for every opacity (the wide form divides by 255
    // another way than the narrow one).
    std::vector<uint32_t> src(65536), dst(65536);
    // The high byte of i is the source value and the low byte the destination, so 65536 pixels
    // hold each pair once; the multiplier copies the byte into all four channels.
    for (uint32_t i = 0; i < 65536; ++i) {
        src[i] = (i >> 8) * 0x01010101u;
        dst[i] = (i & 0xFF) * 0x01010101u;
    }
    for (unsigned a = 0; a < 256; ++a) {
        auto fast = dst, ref = dst;
        pix::BlendRow(fast.data(), src.data(), fast.size(), a);
        pix::BlendRowRef(ref.data(), src.data(), ref.size(), a);
        ASSERT_EQ(fast, ref) << a;
    }
}

// Pins the reference to known values, since the fast form is only compared with it. Source and
// destination weights add up to 255: opacity 128 leaves 127 for the destination.
TEST(PixelOps, BlendReferenceRoundsToNearest) {
    uint32_t d = 0, s = 0x000000FF;
    pix::BlendRowRef(&d, &s, 1, 128);  // 255 * 128 / 255 = 128
    EXPECT_EQ(d, 128u);
    d = 0x000000FF, s = 0;
    pix::BlendRowRef(&d, &s, 1, 128);  // 255 * 127 / 255 = 127
    EXPECT_EQ(d, 127u);
}

TEST(PixelOps, RandomRowsAllOpsMatchReference) {
    std::mt19937 rng(7);
    for (int iter = 0; iter < 200; ++iter) {
        // Lengths run from 0 to 66, so empty rows and leftovers after a wide step are covered too.
        size_t n = rng() % 67;
        auto src = RandomRow(rng, n), dst = RandomRow(rng, n);
        unsigned a = rng() & 0xFF;
        auto f = dst, r = dst;
        pix::BlendRow(f.data(), src.data(), n, a);
        pix::BlendRowRef(r.data(), src.data(), n, a);
        ASSERT_EQ(f, r);
        for (uint32_t rop : {kSrcCopy, kSrcAnd, kSrcPaint, kSrcInvert}) {
            // Each operation starts again from the untouched destination, because the result of
            // and, paint and invert depends on it.
            f = dst, r = dst;
            ASSERT_TRUE(pix::RopRow(f.data(), src.data(), n, rop));
            ASSERT_TRUE(pix::RopRowRef(r.data(), src.data(), n, rop));
            ASSERT_EQ(f, r);
        }
        int dw = 1 + int(rng() % 300), sw = 1 + int(rng() % 300);
        // The row may start part-way into the stretched width. As x0 stays below dw, m is at least
        // 1 and the row ends exactly at dw.
        int x0 = int(rng() % unsigned(dw));
        size_t m = size_t(dw - x0);
        auto srow = RandomRow(rng, size_t(sw));
        std::vector<uint32_t> sf(m), sr(m);
        pix::StretchRow(sf.data(), srow.data(), m, x0, dw, sw);
        pix::StretchRowRef(sr.data(), srow.data(), m, x0, dw, sw);
        ASSERT_EQ(sf, sr) << dw << " " << sw << " " << x0;
    }
    uint32_t x = 0;
    // An unknown operation code must be reported as false by both forms.
    EXPECT_FALSE(pix::RopRow(&x, &x, 1, 0x12345678));
    EXPECT_FALSE(pix::RopRowRef(&x, &x, 1, 0x12345678));
}

// The kernels of the bitmap transforms: gathers through column tables, colour copies that
// keep a spare byte, and the single-precision mix, each on random rows against its plain
// form, also in place (dst the same row as an input).
TEST(PixelOps, TransformKernelsMatchReference) {
    std::mt19937 rng(8);
    // Besides ordinary blends, some pairs are negative or add up to more than 1, pushing channels
    // outside 0 to 255: with 2 and 3, two channels of 200 give 1000. Both forms must bring such
    // values back to a byte alike.
    const float weights[][2] = {{0.5f, 0.5f},  {0.0f, 1.0f},   {1.0f, 0.0f}, {0.3f, 0.7f},
                                {0.99f, 0.2f}, {-0.5f, 1.5f},  {2.0f, 3.0f}, {1e-7f, 0.9999999f},
                                {-3, -4},      {65536, -65536}};
    for (int iter = 0; iter < 300; ++iter) {
        size_t n = rng() % 70;
        size_t sw = 1 + rng() % 90;
        auto src = RandomRow(rng, sw), spare = RandomRow(rng, n), rgb = RandomRow(rng, n);
        auto keep = RandomRow(rng, n);
        std::vector<int32_t> cols(n);
        // Column entries must index the source row; sw is at least 1, so the remainder is defined
        // and stays below sw.
        for (auto& c : cols)
            c = int32_t(rng() % sw);
        std::vector<uint32_t> f(n), r(n);
        pix::GatherRow(f.data(), src.data(), cols.data(), n);
        pix::GatherRowRef(r.data(), src.data(), cols.data(), n);
        ASSERT_EQ(f, r) << "gather " << iter;

        pix::CopyRGBRow(f.data(), spare.data(), rgb.data(), n);
        pix::CopyRGBRowRef(r.data(), spare.data(), rgb.data(), n);
        ASSERT_EQ(f, r) << "copy " << iter;
        // Checks the reference against the formula itself: top byte from spare, colour from rgb.
        for (size_t i = 0; i < n; ++i)
            ASSERT_EQ(r[i], (spare[i] & 0xFF000000u) | (rgb[i] & 0x00FFFFFFu));
        // In place, the spare row is also the destination, so each pixel's top byte has to be read
        // before it is overwritten.
        f = spare, r = spare;
        pix::CopyRGBRow(f.data(), f.data(), rgb.data(), n);
        pix::CopyRGBRowRef(r.data(), r.data(), rgb.data(), n);
        ASSERT_EQ(f, r) << "copy in place " << iter;

        pix::GatherRGBRow(f.data(), spare.data(), src.data(), cols.data(), n);
        pix::GatherRGBRowRef(r.data(), spare.data(), src.data(), cols.data(), n);
        ASSERT_EQ(f, r) << "gather rgb " << iter;
        f = spare, r = spare;
        pix::GatherRGBRow(f.data(), f.data(), src.data(), cols.data(), n);
        pix::GatherRGBRowRef(r.data(), r.data(), src.data(), cols.data(), n);
        ASSERT_EQ(f, r) << "gather rgb in place " << iter;

        // Ten weight pairs taken in turn over 300 rounds, so each is used 30 times.
        const auto& w = weights[iter % std::size(weights)];
        pix::MixRow(f.data(), spare.data(), w[0], rgb.data(), w[1], keep.data(), n);
        pix::MixRowRef(r.data(), spare.data(), w[0], rgb.data(), w[1], keep.data(), n);
        ASSERT_EQ(f, r) << "mix " << iter << " weights " << w[0] << " " << w[1];
        f = rgb, r = rgb;  // the transforms' in-place form: dst is both an input and keep
        pix::MixRow(f.data(), spare.data(), w[0], f.data(), w[1], f.data(), n);
        pix::MixRowRef(r.data(), spare.data(), w[0], r.data(), w[1], r.data(), n);
        ASSERT_EQ(f, r) << "mix in place " << iter;
    }
}

TEST(PixelOps, MixReferenceTruncatesAndKeepsTheSpareByte) {
    const uint32_t a = 0x11C86403, b = 0x22000000 | 0x0A0A0A, keep = 0x7F000000;
    uint32_t d = 0;
    // 0.5 * 0xC8 + 0.5 * 0x0A = 105; 0.5 * 0x64 + 5 = 55; 0.5 * 3 + 5 = 6.5 -> 6.
    pix::MixRowRef(&d, &a, 0.5f, &b, 0.5f, &keep, 1);
    // The channels 105, 55 and 6 are 0x69, 0x37 and 0x06; the top byte is 0x7F from keep, not 0x11
    // or 0x22 from the inputs.
    EXPECT_EQ(d, 0x7F693706u);
}

TEST(PixelOps, OverlappingCopyBehavesLikeMemmove) {
    std::mt19937 rng(9);
    auto buf = RandomRow(rng, 100);
    // The destination is pixels 40 to 89 of 100, so shifts from -40 to 10 keep the source inside
    // the buffer and overlapping it. Both signs matter: a source lying before the destination is
    // spoilt by a plain forward copy, one lying after it by a backward copy.
    for (int shift : {-40, -7, -1, 1, 5, 10}) {
        auto f = buf, r = buf;
        uint32_t* fd = f.data() + 40;
        uint32_t* rd = r.data() + 40;
        ASSERT_TRUE(pix::RopRow(fd, fd + shift, 50, kSrcCopy));
        ASSERT_TRUE(pix::RopRowRef(rd, rd + shift, 50, kSrcCopy));
        ASSERT_EQ(f, r) << shift;
    }
}

TEST(PixelOps, CoverRowKeepsTheSpareByte) {
    uint32_t d[3] = {0xAA000000, 0xAA000000, 0xAAFFFFFF};
    const uint8_t c[3] = {0, 255, 128};
    // Coverage 0 leaves the pixel, 255 replaces its colour. At 128 over white, red stays 255 while
    // green and blue fall to 255 * 127 / 255 = 127, or 0x7F.
    pix::CoverRow(d, c, 3, 0x00FF0000);
    EXPECT_EQ(d[0], 0xAA000000u);
    EXPECT_EQ(d[1], 0xAAFF0000u);
    EXPECT_EQ(d[2], 0xAAFF7F7Fu);
}

TEST(PixelOps, BilinearPassesMatchReference) {
    std::mt19937 rng(21);
    for (int iter = 0; iter < 300; ++iter) {
        const size_t width = 2 + rng() % 60, n = rng() % 67;
        auto src = RandomRow(rng, width);
        std::vector<int32_t> cols(n);
        std::vector<uint8_t> wx(n);
        for (size_t i = 0; i < n; ++i) {
            // Stops at width - 2 so that the right-hand neighbour of each tap is still in the row;
            // this is why width starts at 2.
            cols[i] = int32_t(rng() % (width - 1));
            // Weights run from 0 to 128 inclusive, 128 being the full weight.
            wx[i] = uint8_t(rng() % 129);
        }
        std::vector<uint16_t> fast(4 * n), ref(4 * n);
        pix::LerpColumnsRow(fast.data(), src.data(), cols.data(), wx.data(), n);
        pix::LerpColumnsRowRef(ref.data(), src.data(), cols.data(), wx.data(), n);
        ASSERT_EQ(fast, ref) << iter;
        std::vector<uint16_t> lower(4 * n);
        // The largest value is 255 * 128 = 32640, a full channel at full weight, which is the
        // range of the first pass's output.
        for (auto& v : lower)
            v = uint16_t(rng() % 32641);
        const unsigned wy = rng() % 129;
        auto keep = RandomRow(rng, n);
        // The keep row is optional, so the second pass is compared both without one and with one.
        for (const uint32_t* k :
             {static_cast<const uint32_t*>(nullptr), static_cast<const uint32_t*>(keep.data())}) {
            std::vector<uint32_t> f(n), r(n);
            pix::LerpRowsRow(f.data(), fast.data(), lower.data(), wy, k, n);
            pix::LerpRowsRowRef(r.data(), fast.data(), lower.data(), wy, k, n);
            ASSERT_EQ(f, r) << iter;
        }
    }
}

// The axis table clamps into the range and never names a tap past its end.
TEST(PixelOps, BilinearAxisStaysInside) {
    std::vector<int32_t> idx(64);
    std::vector<uint8_t> w(64);
    // Quarter steps from -8 reach from about -2 to about 14, well past 3 and 9 on both sides. The
    // low end clamps to tap 3 with weight 0, the high end to tap 8 with weight 128, which is
    // wholly its neighbour 9.
    pix::BilinearAxis(idx.data(), w.data(), 64, -8, 0.25, 0, 3, 9);
    for (size_t i = 0; i < 64; ++i) {
        ASSERT_GE(idx[i], 3);
        ASSERT_LE(idx[i], 8);
        ASSERT_LE(w[i], 128);
    }
    EXPECT_EQ(idx[0], 3);
    EXPECT_EQ(w[0], 0);
    EXPECT_EQ(idx[63], 8);
    EXPECT_EQ(w[63], 128);
    // Unit scale at the centres: every tap exact, weight 0.
    pix::BilinearAxis(idx.data(), w.data(), 10, 0, 1.0, 0, 0, 20);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(idx[size_t(i)], i);
        EXPECT_EQ(w[size_t(i)], 0);
    }
}
