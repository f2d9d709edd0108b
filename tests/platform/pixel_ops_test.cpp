// Each fast row loop against its plain reference.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "vexo/platform/dc.h"
#include "vexo/platform/pixel_ops.h"

using namespace vexo::platform;

namespace {
std::vector<uint32_t> RandomRow(std::mt19937& rng, size_t n) {
    std::vector<uint32_t> v(n);
    for (auto& p : v)
        p = uint32_t(rng());
    return v;
}
}  // namespace

TEST(PixelOps, BlendMatchesReferenceForEveryByteValue) {
    // All source/destination byte pairs, for a spread of opacities.
    std::vector<uint32_t> src(65536), dst(65536);
    for (uint32_t i = 0; i < 65536; ++i) {
        src[i] = (i >> 8) * 0x01010101u;
        dst[i] = (i & 0xFF) * 0x01010101u;
    }
    for (unsigned a : {0u, 1u, 2u, 100u, 127u, 128u, 129u, 200u, 254u, 255u}) {
        auto fast = dst, ref = dst;
        pix::BlendRow(fast.data(), src.data(), fast.size(), a);
        pix::BlendRowRef(ref.data(), src.data(), ref.size(), a);
        ASSERT_EQ(fast, ref) << a;
    }
}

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
        size_t n = rng() % 67;
        auto src = RandomRow(rng, n), dst = RandomRow(rng, n);
        unsigned a = rng() & 0xFF;
        auto f = dst, r = dst;
        pix::BlendRow(f.data(), src.data(), n, a);
        pix::BlendRowRef(r.data(), src.data(), n, a);
        ASSERT_EQ(f, r);
        for (uint32_t rop : {kSrcCopy, kSrcAnd, kSrcPaint, kSrcInvert}) {
            f = dst, r = dst;
            ASSERT_TRUE(pix::RopRow(f.data(), src.data(), n, rop));
            ASSERT_TRUE(pix::RopRowRef(r.data(), src.data(), n, rop));
            ASSERT_EQ(f, r);
        }
        int dw = 1 + int(rng() % 300), sw = 1 + int(rng() % 300);
        int x0 = int(rng() % unsigned(dw));
        size_t m = size_t(dw - x0);
        auto srow = RandomRow(rng, size_t(sw));
        std::vector<uint32_t> sf(m), sr(m);
        pix::StretchRow(sf.data(), srow.data(), m, x0, dw, sw);
        pix::StretchRowRef(sr.data(), srow.data(), m, x0, dw, sw);
        ASSERT_EQ(sf, sr) << dw << " " << sw << " " << x0;
    }
    uint32_t x = 0;
    EXPECT_FALSE(pix::RopRow(&x, &x, 1, 0x12345678));
    EXPECT_FALSE(pix::RopRowRef(&x, &x, 1, 0x12345678));
}

TEST(PixelOps, OverlappingCopyBehavesLikeMemmove) {
    std::mt19937 rng(9);
    auto buf = RandomRow(rng, 100);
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
    pix::CoverRow(d, c, 3, 0x00FF0000);
    EXPECT_EQ(d[0], 0xAA000000u);
    EXPECT_EQ(d[1], 0xAAFF0000u);
    EXPECT_EQ(d[2], 0xAAFF7F7Fu);
}
