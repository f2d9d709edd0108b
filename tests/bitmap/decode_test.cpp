// The picture decoders on real files made by ImageMagick, compared with ImageMagick's own
// decoding, and on broken, truncated and oversized input.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "imagemagick.h"
#include "vexo/bitmap/picture.h"

using vexo::DecodedImage;

namespace {

// The decoded picture drawn over a plain colour (0x00RRGGBB), as ImageMagick flattens.
std::vector<uint32_t> Over(const DecodedImage& img, uint32_t colour) {
    std::vector<uint32_t> px(img.PixelCount(), colour);
    vexo::RenderPicture(img, px.data(), img.width, img.height);
    return px;
}

::testing::AssertionResult Close(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b,
                                 int tolerance) {
    if (a.size() != b.size()) {
        return ::testing::AssertionFailure() << a.size() << " vs " << b.size() << " pixels";
    }
    for (size_t i = 0; i < a.size(); ++i) {
        for (int sh = 0; sh < 24; sh += 8) {
            const int d = int((a[i] >> sh) & 0xFF) - int((b[i] >> sh) & 0xFF);
            if (d > tolerance || d < -tolerance) {
                return ::testing::AssertionFailure()
                       << "pixel " << i << ": " << std::hex << (a[i] & 0xFFFFFF) << " vs "
                       << (b[i] & 0xFFFFFF);
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// Decodes `file` with `decode` and compares it with ImageMagick's decoding of `frame`.
// background: the colour to flatten over, or kOpaque for pictures without transparency.
constexpr uint32_t kOpaque = 0xFFFFFFFF;

template <class Decode>
void ExpectLikeImageMagick(const std::string& file, const std::string& frame, Decode decode,
                           int tolerance, uint32_t background = 0x0000FF) {
    const std::vector<uint8_t> bytes = im::ReadFile(file);
    ASSERT_FALSE(bytes.empty()) << file;
    DecodedImage img;
    ASSERT_TRUE(decode(bytes.data(), bytes.size(), &img)) << file;
    char bg[16] = "";
    if (background != kOpaque) {
        std::snprintf(bg, sizeof bg, "#%06X", background);
    }
    int w = 0, h = 0;
    std::vector<uint32_t> want = im::Pixels(file + frame, bg, &w, &h);
    ASSERT_EQ(img.width, w) << file;
    ASSERT_EQ(img.height, h) << file;
    EXPECT_TRUE(Close(Over(img, background & 0xFFFFFF), want, tolerance)) << file;
    // Every refusal path must hold: each truncation is refused or, for formats whose end
    // carries nothing, still decodes the same size; none may read past the end (ASan).
    for (size_t cut :
         {size_t{0}, size_t{3}, bytes.size() / 4, bytes.size() / 2, bytes.size() - 1}) {
        std::vector<uint8_t> part(bytes.begin(), bytes.begin() + long(cut));
        DecodedImage broken;
        if (decode(part.data(), part.size(), &broken)) {
            EXPECT_GT(cut, bytes.size() / 2) << file << " cut at " << cut;
        }
    }
}

class DecodeFiles : public im::FileTest {};

}  // namespace

TEST_F(DecodeFiles, BmpDepthsAndLayouts) {
    struct Case {
        const char* name;
        const char* args;
    } cases[] = {
        {"p8.bmp", "rose: -resize 97x61! -type Palette -colors 200 -compress None BMP3:"},
        {"p1.bmp", "rose: -resize 45x17! -monochrome -compress None BMP3:"},
        {"p4.bmp", "rose: -resize 33x21! -type Palette -colors 12 -compress None BMP3:"},
        {"rle8.bmp", "rose: -resize 97x61! -type Palette -colors 200 -compress RLE BMP3:"},
        {"rgb24.bmp", "rose: -resize 71x33! -type TrueColor -compress None BMP3:"},
        {"rgb32.bmp",
         "rose: -resize 51x29! -alpha set -channel A -evaluate set 60% +channel "
         "-type TrueColorAlpha BMP:"},
        {"rgb565.bmp", "rose: -resize 31x23! -define bmp:subtype=RGB565 BMP:"},
        {"rgb555.bmp", "rose: -resize 31x23! -define bmp:subtype=RGB555 BMP:"},
    };
    for (const Case& c : cases) {
        const std::string path = Make(c.name, std::string(im::Convert() ? "" : "") + c.args);
        // The colour of a 32-bit pixel is loaded as it stands; its fourth byte is ignored,
        // so compare against ImageMagick's colour channels without flattening.
        const std::vector<uint8_t> bytes = im::ReadFile(path);
        DecodedImage img;
        ASSERT_TRUE(vexo::DecodeBmp(bytes.data(), bytes.size(), &img)) << c.name;
        int w = 0, h = 0;
        std::vector<uint32_t> want = im::Pixels(path, "", &w, &h);
        ASSERT_EQ(img.width, w);
        ASSERT_EQ(img.height, h);
        std::vector<uint32_t> got(img.pixels.get(), img.pixels.get() + img.PixelCount());
        for (auto& p : got) {
            EXPECT_EQ(p >> 24, 0xFFu);
            p &= 0xFFFFFF;
        }
        EXPECT_TRUE(Close(got, want, 0)) << c.name;
    }
}

// ImageMagick writes no 4-bit run-length files: encode one from its plain 4-bit file (with
// a literal run at the start of each row) and check it against ImageMagick's reading.
std::vector<uint8_t> RunLength4(const std::vector<uint8_t>& in) {
    const bool rle = true;
    auto u32 = [&](size_t at) {
        return uint32_t(in[at]) | (uint32_t(in[at + 1]) << 8) | (uint32_t(in[at + 2]) << 16) |
               (uint32_t(in[at + 3]) << 24);
    };
    const int w = int(u32(18)), h = int(u32(22));
    const uint32_t off = u32(10);
    const size_t stride4 = ((w * 4 + 31) / 32) * 4;
    // The headers and the first 16 palette entries.
    std::vector<uint8_t> out(in.begin(), in.begin() + 54 + 16 * 4);
    std::vector<uint8_t> bits;
    for (int r = 0; r < h; ++r) {
        std::vector<uint8_t> row(w);
        for (int x = 0; x < w; ++x) {
            const uint8_t b = in[off + r * stride4 + x / 2];
            row[x] = (x & 1) ? b & 0x0F : b >> 4;
        }
        int x = 0;
        const int lit = std::min(w, 5);  // a literal run of 5 pixels: 3 bytes, padded to 4
        bits.push_back(0), bits.push_back(uint8_t(lit));
        std::vector<uint8_t> nib((lit + 1) / 2, 0);
        for (; x < lit; ++x)
            nib[x / 2] |= uint8_t(row[x] << ((x & 1) ? 0 : 4));
        bits.insert(bits.end(), nib.begin(), nib.end());
        if (nib.size() & 1)
            bits.push_back(0);
        while (x < w) {
            int n = 1;
            while (x + n < w && row[x + n] == row[x] && n < 255)
                ++n;
            bits.push_back(uint8_t(n)), bits.push_back(uint8_t(row[x] << 4 | row[x]));
            x += n;
        }
        bits.push_back(0), bits.push_back(0);  // end of row
    }
    if (rle)
        bits.push_back(0), bits.push_back(1);  // end of picture
    out.resize(54 + 64 + bits.size());
    std::copy(bits.begin(), bits.end(), out.begin() + 54 + 64);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out[at + i] = uint8_t(v >> (8 * i));
    };
    put32(2, uint32_t(out.size()));
    put32(10, 54 + 64);
    out[28] = 4, out[29] = 0;
    put32(30, rle ? 2 : 0);
    put32(34, uint32_t(bits.size()));
    put32(46, 16), put32(50, 0);
    return out;
}

TEST_F(DecodeFiles, BmpFourBitsRunLength) {
    const std::string four =
        Make("src4.bmp", "rose: -resize 29x17! -type Palette -colors 14 -compress None BMP3:");
    const std::vector<uint8_t> in = im::ReadFile(four);
    ASSERT_EQ(in[28], 4);
    const std::string path = im::Temp("rle4.bmp");
    im::WriteFile(path, RunLength4(in));
    ExpectLikeImageMagick(path, "", vexo::DecodeBmp, 0, kOpaque);
}

TEST_F(DecodeFiles, BmpTopDownEqualsBottomUp) {
    const std::string path = Make("flip.bmp", "rose: -resize 23x9! -type TrueColor BMP3:");
    std::vector<uint8_t> up = im::ReadFile(path);
    DecodedImage a, b;
    ASSERT_TRUE(vexo::DecodeBmp(up.data(), up.size(), &a));
    // Reverse the rows and negate the height.
    std::vector<uint8_t> down = up;
    const uint32_t off = up[10] | (up[11] << 8);
    const size_t stride = ((23 * 24 + 31) / 32) * 4;
    for (int r = 0; r < 9; ++r) {
        std::memcpy(&down[off + r * stride], &up[off + (8 - r) * stride], stride);
    }
    const int32_t negative = -9;
    std::memcpy(&down[14 + 8], &negative, 4);
    ASSERT_TRUE(vexo::DecodeBmp(down.data(), down.size(), &b));
    ASSERT_EQ(b.height, 9);
    EXPECT_EQ(0, std::memcmp(a.pixels.get(), b.pixels.get(), a.PixelCount() * 4));
}

TEST_F(DecodeFiles, BmpTruncations) {
    const std::string path = Make("cut.bmp", "rose: -resize 40x30! -type TrueColor BMP3:");
    ExpectLikeImageMagick(path, "", vexo::DecodeBmp, 0, kOpaque);
}

// An icon entry drawn through its AND mask: 24-bit colour, mask bits set on a diagonal
// band (those pixels black, so they show what lies under the icon).
std::vector<uint8_t> MaskedIcon(int w, int h) {
    const size_t stride = ((w * 24 + 31) / 32) * 4, mstride = ((w + 31) / 32) * 4;
    const size_t dib = 40 + stride * h + mstride * h;
    std::vector<uint8_t> f(6 + 16 + dib, 0);
    auto put16 = [&](size_t at, uint16_t v) { f[at] = v & 0xFF, f[at + 1] = v >> 8; };
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            f[at + i] = (v >> (8 * i)) & 0xFF;
    };
    put16(2, 1);
    put16(4, 1);
    f[6] = uint8_t(w), f[7] = uint8_t(h);
    put16(6 + 4, 1), put16(6 + 6, 24);
    put32(6 + 8, uint32_t(dib)), put32(6 + 12, 22);
    const size_t d = 22;
    put32(d, 40), put32(d + 4, w), put32(d + 8, 2 * h), put16(d + 12, 1), put16(d + 14, 24);
    for (int r = 0; r < h; ++r) {  // bottom-up
        const int y = h - 1 - r;
        for (int x = 0; x < w; ++x) {
            uint8_t* px = &f[d + 40 + r * stride + 3 * x];
            const bool masked = (x + y) % 5 == 0;
            px[0] = masked ? 0 : uint8_t(40 + 7 * x);
            px[1] = masked ? 0 : uint8_t(200 - 9 * y);
            px[2] = masked ? 0 : uint8_t(13 * (x ^ y));
            if (masked) {
                f[d + 40 + stride * h + r * mstride + x / 8] |= uint8_t(0x80 >> (x % 8));
            }
        }
    }
    return f;
}

TEST_F(DecodeFiles, IconWithAndMask) {
    const std::string path = im::Temp("masked.ico");
    im::WriteFile(path, MaskedIcon(13, 11));
    ExpectLikeImageMagick(path, "[0]", vexo::DecodeIco, 0);
    ExpectLikeImageMagick(path, "[0]", vexo::DecodePicture, 0, 0x00FF00);
}

TEST_F(DecodeFiles, IconPicksLargestEntryDibOrPng) {
    // 48 and 16 pixel entries as DIBs with alpha; 256 as PNG.
    const std::string dib = Make("multi.ico",
                                 "rose: -alpha set -background none -gravity center "
                                 "-extent 70x70 -define icon:auto-resize=16,48 ICO:");
    const std::vector<uint8_t> bytes = im::ReadFile(dib);
    DecodedImage img;
    ASSERT_TRUE(vexo::DecodeIco(bytes.data(), bytes.size(), &img));
    EXPECT_EQ(img.width, 48);
    int frame = -1;
    for (int i = 0; i < 2 && frame < 0; ++i) {
        int w = 0, h = 0;
        im::Pixels(dib + "[" + std::to_string(i) + "]", "#0000FF", &w, &h);
        if (w == 48)
            frame = i;
    }
    ASSERT_GE(frame, 0);
    ExpectLikeImageMagick(dib, "[" + std::to_string(frame) + "]", vexo::DecodeIco, 1);
    const std::string png = Make("big.ico",
                                 "rose: -alpha set -background none -gravity center "
                                 "-extent 70x70 -resize 256x256 ICO:");
    ExpectLikeImageMagick(png, "[0]", vexo::DecodeIco, 1);
}

TEST_F(DecodeFiles, TransparentGifOverBlue) {
    const std::string plain = Make("t.gif",
                                   "-size 37x23 xc:none -fill orange -draw 'rectangle 0,0 36,10' "
                                   "-fill '#3060C0' -draw 'circle 28,12 30,18' GIF:");
    ExpectLikeImageMagick(plain, "[0]", vexo::DecodeGif, 0);
    const std::vector<uint8_t> bytes = im::ReadFile(plain);
    DecodedImage img;
    ASSERT_TRUE(vexo::DecodeGif(bytes.data(), bytes.size(), &img));
    EXPECT_EQ(img.pixels[20 * 37 + 5] >> 24, 0u);  // outside both shapes
    EXPECT_EQ(img.pixels[5 * 37 + 5] >> 24, 255u);
    const std::string interlaced = Make("ti.gif", "rose: -resize 61x47! -interlace GIF GIF:");
    ExpectLikeImageMagick(interlaced, "[0]", vexo::DecodeGif, 0);
}

TEST_F(DecodeFiles, GifFirstFrameOnly) {
    const std::string anim =
        Make("anim.gif", "-size 20x10 xc:red -size 20x10 xc:lime -loop 0 GIF:");
    ExpectLikeImageMagick(anim, "[0]", vexo::DecodeGif, 0);
}

TEST_F(DecodeFiles, JpegProgressiveBaselineGrey) {
    ExpectLikeImageMagick(
        Make("p.jpg", "rose: -resize 203x121! -interlace Plane -quality 92 JPEG:"), "",
        vexo::DecodeJpeg, 3, kOpaque);
    ExpectLikeImageMagick(Make("b.jpg", "rose: -resize 64x48! -sampling-factor 2x2 JPEG:"), "",
                          vexo::DecodeJpeg, 3);
    ExpectLikeImageMagick(Make("g.jpg", "rose: -colorspace Gray JPEG:"), "", vexo::DecodeJpeg, 3,
                          kOpaque);
}

TEST_F(DecodeFiles, JpegCmyk) {
    ExpectLikeImageMagick(Make("c.jpg", "rose: -colorspace CMYK JPEG:"), "", vexo::DecodeJpeg, 3,
                          kOpaque);
}

// Sizes beyond the limits are refused from the header alone.
TEST(DecodeRefusals, OversizedHeaders) {
    // A BMP claiming 16385 x 1 pixels, 24 bits, with its rows present.
    std::vector<uint8_t> bmp(14 + 40 + 16385 * 3 + 4, 0);
    bmp[0] = 'B', bmp[1] = 'M', bmp[10] = 54, bmp[14] = 40;
    const int32_t w = 16385, h = 1;
    std::memcpy(&bmp[18], &w, 4);
    std::memcpy(&bmp[22], &h, 4);
    bmp[26] = 1, bmp[28] = 24;
    DecodedImage img;
    EXPECT_FALSE(vexo::DecodeBmp(bmp.data(), bmp.size(), &img));
    const int32_t ok = 16384;
    std::memcpy(&bmp[18], &ok, 4);
    EXPECT_TRUE(vexo::DecodeBmp(bmp.data(), bmp.size(), &img));
    // 16384 x 16384 is within each side but far above the pixel limit.
    const int32_t big = 16384;
    std::memcpy(&bmp[22], &big, 4);
    EXPECT_FALSE(vexo::DecodeBmp(bmp.data(), bmp.size(), &img));
    // A GIF logical screen of 20000 x 2.
    std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 0x20, 0x4E, 2, 0, 0,    0, 0, ',', 0,
                                0,   0,   0,   1,   0,   1,   0,    0,    2, 2, 0x44, 1, 0, ';'};
    EXPECT_FALSE(vexo::DecodeGif(gif.data(), gif.size(), &img));
    EXPECT_TRUE(vexo::PictureSizeAllowed(16384, 4096));
    EXPECT_FALSE(vexo::PictureSizeAllowed(16384, 4097));
    EXPECT_FALSE(vexo::PictureSizeAllowed(0, 5));
}

// An icon entry is decoded as the kind it was ranked as: a DIB whose header size has the
// low byte 0x89 (the first byte of the PNG signature) is still a DIB.
TEST(DecodeIcon, DibWhoseFirstByteLooksLikePng) {
    const uint32_t hdr = 0x89;                  // a header with extra bytes after the 40 known ones
    const size_t colour = 2 * 8, mask = 2 * 4;  // 2 x 2, 24 bits; rows padded to 4 bytes
    std::vector<uint8_t> ico(6 + 16 + hdr + colour + mask, 0);
    ico[2] = 1, ico[4] = 1;  // icon, one entry
    ico[6] = 2, ico[7] = 2;  // 2 x 2
    const uint32_t len = uint32_t(ico.size() - 22), off = 22;
    std::memcpy(&ico[14], &len, 4);
    std::memcpy(&ico[18], &off, 4);
    uint8_t* dib = &ico[off];
    const int32_t w = 2, h = 4;  // colour rows and mask rows
    std::memcpy(dib, &hdr, 4);
    std::memcpy(dib + 4, &w, 4);
    std::memcpy(dib + 8, &h, 4);
    dib[12] = 1, dib[14] = 24;
    uint8_t* rows = dib + hdr;  // bottom row first: blue, green, red
    const uint8_t bottom[6] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60};
    const uint8_t top[6] = {0x70, 0x80, 0x90, 0xA0, 0xB0, 0xC0};
    std::memcpy(rows, bottom, 6);
    std::memcpy(rows + 8, top, 6);
    DecodedImage img;
    ASSERT_TRUE(vexo::DecodeIco(ico.data(), ico.size(), &img));
    ASSERT_EQ(img.width, 2);
    ASSERT_EQ(img.height, 2);
    EXPECT_EQ(img.pixels[0] & 0xFFFFFFu, 0x908070u);
    EXPECT_EQ(img.pixels[3] & 0xFFFFFFu, 0x605040u);
}

TEST(DecodeRefusals, GarbageAndEmpty) {
    std::mt19937 rng(7);
    DecodedImage img;
    EXPECT_FALSE(vexo::DecodePicture(nullptr, 0, &img));
    for (int round = 0; round < 200; ++round) {
        std::vector<uint8_t> junk(size_t(rng() % 300));
        for (auto& b : junk)
            b = uint8_t(rng());
        static const uint8_t heads[][4] = {
            {'B', 'M', 0, 0}, {0xFF, 0xD8, 0xFF, 0xE0}, {'G', 'I', 'F', '8'}, {0, 0, 1, 0}};
        if (junk.size() >= 4) {
            std::memcpy(junk.data(), heads[round % 4], 4);
        }
        vexo::DecodePicture(junk.data(), junk.size(), &img);  // refused or not: no overread
    }
    EXPECT_EQ(vexo::CPicture::FromBytes(reinterpret_cast<const uint8_t*>("BM"), 2), nullptr);
}

TEST(Picture, ReferencesAndPhysicalSize) {
    DecodedImage img;
    ASSERT_TRUE(img.Allocate(100, 37));
    std::fill_n(img.pixels.get(), img.PixelCount(), 0xFF102030u);
    vexo::CPicture* pic = vexo::CPicture::FromImage(std::move(img));
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(pic->HimetricWidth(), 2646);  // 100 px at 96 dpi: 26.4583 mm
    EXPECT_EQ(pic->HimetricHeight(), 979);
    EXPECT_EQ(pic->AddRef(), 2u);
    EXPECT_EQ(pic->Release(), 1u);
    EXPECT_EQ(pic->Release(), 0u);
}
