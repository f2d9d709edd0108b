// CVexoBitmap: loading from files, resources and memory, pixel access, copies, save and
// restore, the transparency mask, the transforms on real bitmaps, and the timing trace.
//
//   (top)                              file types, pixel access, copies, save and
//                                      restore, the mask
//   --- transforms on real bitmaps ---  the timing trace with them
//   --- loading ---                    files and module resources; whole calls against
//                                      the reference on random input
#include "vexo/bitmap/vexo_bitmap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "imagemagick.h"
#include "reference.h"
#include "vexo/core/memory.h"
#include "vexo/platform/dc.h"
#include "vexo/platform/resource.h"
#include "vexo/platform/trace.h"

namespace P = vexo::platform;

namespace {

// Opens the protected helpers to the tests.
class TestBitmap : public CVexoBitmap {
  public:
    using CVexoBitmap::CVexoBitmap;
    using CVexoBitmap::ExtractBitmap;
    using CVexoBitmap::Fill;
    using CVexoBitmap::GetDIBits32;
    using CVexoBitmap::GetFileType;
    using CVexoBitmap::PrepareBitmapInfo32;
};

// A bitmap holding w x h pixels made by f(x, y) as 0xXXRRGGBB words.
template <class F>
void Make(CVexoBitmap& b, int w, int h, F f) {
    P::Bitmap* bm = P::Bitmap::CreateColor(w, h);
    // A fatal assertion returns from Make alone, not from the test that called it, and it needs a
    // function returning void.
    ASSERT_NE(bm, nullptr);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Pixels lie row after row from the top without padding, so (x, y) is word y * w + x.
            bm->Bits32()[y * w + x] = f(x, y);
        }
    }
    // From here b holds the bitmap; the tests do not delete it themselves.
    ASSERT_TRUE(b.Attach(bm));
}

// Fetches the handle anew on each call, because a transform may have replaced the bitmap. b must
// hold a picture and (x, y) must lie inside it.
uint32_t At(const CVexoBitmap& b, int x, int y) {
    const P::Bitmap* bm = b.GetSafeHandle();
    return bm->Bits32()[y * bm->Width() + x];
}

// Returns a copy, so a snapshot taken before an operation stays valid when the bitmap is changed
// or replaced.
std::vector<uint32_t> All(const CVexoBitmap& b) {
    const P::Bitmap* bm = b.GetSafeHandle();
    return std::vector<uint32_t>(bm->Bits32(), bm->Bits32() + bm->PixelCount());
}

// Spreads one number over all four bytes, the spare one included, so lost or swapped channels
// show. For (1, 0) the number is 37 and the word 0x256FBA03; unsigned arithmetic lets larger
// products wrap.
uint32_t Pattern(int x, int y) {
    return uint32_t(x * 37 + y * 11) * 0x01030507u;
}

}  // namespace

TEST(VexoBitmap, GetFileTypeTable) {
    // The rows show that case is ignored, that the extension need not end the name ("a.jpegx" is
    // 2), that .bmp wins over a later .gif, and that a name beginning with its extension (".gif")
    // counts as unknown, 4, like null and the empty string.
    struct Case {
        const char* path;
        int kind;
    } cases[] = {
        {"photo.jpeg", 2}, {"photo.JPG", 2}, {".gif", 4},      {"a.png", 4},
        {"x.bmp", 0},      {"X.BMP.GIF", 0}, {"dir/i.Ico", 1}, {"anim.gif", 3},
        {"jpg", 4},        {"a.jpegx", 2},   {"", 4},          {nullptr, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TestBitmap::GetFileType(c.path), c.kind) << (c.path ? c.path : "null");
    }
}

TEST(VexoBitmap, BackgroundAndPixelsWithoutPicture) {
    TestBitmap b;
    // Values other than zero, so that a call which writes to its outputs despite having no
    // background would be noticed.
    int x = 7, y = 9;
    EXPECT_EQ(b.GetBackGround(x, y), nullptr);
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 9);
    TestBitmap bg;
    b.SetBackGround(&bg, 3, 4);
    EXPECT_EQ(b.GetBackGround(x, y), &bg);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 4);
    BitmapInfo32 info;
    EXPECT_EQ(b.PrepareBitmapInfo32(info), 0);
    EXPECT_EQ(b.GetDIBits32(), nullptr);
    float l, t, r, bo;
    // Both bitmaps are empty here. Having a background set is not enough: each transform that
    // reports a result returns 0 when there is no picture.
    EXPECT_EQ(b.Stretch(1, 1), 0);
    EXPECT_EQ(b.AlphaBlend(100), 0);
    EXPECT_EQ(b.DaoYin(&bg, true), 0);
    EXPECT_EQ(b.GetRotateYDestSize(l, t, r, bo, 10, 500), 0);
    EXPECT_EQ(b.Rotate_y(10, 500, 255), 0);
    b.TractrixX(0, 10);
    // TractrixX returns nothing, so the handle is what shows that it made no bitmap.
    EXPECT_EQ(b.GetSafeHandle(), nullptr);
}

TEST(VexoBitmap, DibitsAndDescription) {
    TestBitmap b;
    Make(b, 5, 3, Pattern);
    BitmapInfo32 info;
    EXPECT_EQ(b.PrepareBitmapInfo32(info), 3);
    EXPECT_EQ(info.headerSize, 40u);
    EXPECT_EQ(info.width, 5);
    // A negative height in a bitmap header means that the rows run from the top down, matching the
    // order in which the pixels are stored. The image size is 5 * 3 * 4 = 60 bytes.
    EXPECT_EQ(info.height, -3);
    EXPECT_EQ(info.bitCount, 32);
    EXPECT_EQ(info.sizeImage, 60u);
    RGBX* px = b.GetDIBits32();
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(0, std::memcmp(px, All(b).data(), 60));
    // The pixels come back in a buffer of their own, which the caller must release with VEXO_FREE.
    VEXO_FREE(px);
}

TEST(VexoBitmap, FillFiveByThree) {
    RGBX px[15];
    // The colour has red in its lowest byte, while a pixel word has blue there, so the channels
    // must be swapped and not copied as they stand.
    EXPECT_EQ(TestBitmap::Fill(px, {5, 3}, 0x000080FF), 1);  // red 0xFF, green 0x80
    for (const RGBX& p : px) {
        EXPECT_EQ(p.b, 0x00);
        EXPECT_EQ(p.g, 0x80);
        EXPECT_EQ(p.r, 0xFF);
        EXPECT_EQ(p.x, 0x00);
    }
    EXPECT_EQ(TestBitmap::Fill(nullptr, {5, 3}, 0), 0);
}

TEST(VexoBitmap, SaveRestoreAndCopy) {
    CVexoBitmap b;
    Make(b, 6, 4, Pattern);
    const std::vector<uint32_t> before = All(b);
    b.Restore();  // nothing saved yet
    EXPECT_EQ(All(b), before);
    b.Save();
    b.GetSafeHandle()->Bits32()[5] = 0x123456;
    b.Restore();
    EXPECT_EQ(All(b), before);
    // Damages the picture a second time to show that Restore does not use up the saved copy.
    b.GetSafeHandle()->Bits32()[0] = 0xABCDEF;
    b.Restore();  // again
    EXPECT_EQ(All(b), before);
    EXPECT_TRUE(b.CheckInvariants());

    CVexoBitmap copy;
    EXPECT_EQ(copy.CopyImage(static_cast<CVexoBitmap::CBitmap*>(nullptr)), 0);
    EXPECT_EQ(copy.CopyImage(&b), 1);
    EXPECT_EQ(All(copy), before);
    // Writes to the source after the copy was made; a shared bitmap would show the change in both.
    b.GetSafeHandle()->Bits32()[1] = 0;  // independent
    EXPECT_EQ(All(copy), before);
}

TEST(VexoBitmap, BitmapMaskOfMagenta) {
    CVexoBitmap b;
    const uint32_t magenta = 0x00FF00FF;  // as a pixel word: red and blue
    // The mask 0xFFFF00 clears blue in the other pixels, so none of them can turn out magenta by
    // accident.
    auto f = [&](int x, int y) { return (x + y) % 3 == 0 ? magenta : Pattern(x, y) & 0xFFFF00u; };
    Make(b, 9, 7, f);
    // No particular colour is named (0xFFFFFFFF), yet the magenta pixels are the ones expected to
    // be marked.
    P::Bitmap* mask = b.CreateBitmapMask(0xFFFFFFFF, 0, 0, 9, 7);
    ASSERT_NE(mask, nullptr);
    ASSERT_TRUE(mask->IsMask());
    for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 9; ++x) {
            // The call has two results: the mask holds 1 at key pixels and 0 elsewhere, and the
            // source picture itself is changed, its key pixels turning black while the others keep
            // their colour.
            const bool key = f(x, y) == magenta;
            EXPECT_EQ(mask->MaskBits()[y * 9 + x], key ? 1 : 0) << x << "," << y;
            EXPECT_EQ(At(b, x, y) & 0xFFFFFF, key ? 0u : f(x, y) & 0xFFFFFF);
        }
    }
    // The mask belongs to the caller and is separate from b.
    P::Bitmap::Delete(mask);
}

TEST(VexoBitmap, NoOpPictureOperations) {
    CVexoBitmap b;
    Make(b, 4, 4, Pattern);
    const std::vector<uint32_t> before = All(b);
    // Nine calls that each return 1 add up to 9. They report success although the pixels stay as
    // they were, as the next check shows.
    EXPECT_EQ(b.ShearImage(3, 0, 0) + b.GrayImage() + b.BlurImage(2) + b.SharpenImage(1) +
                  b.ResizeImage(2) + b.FlipImage(1, 0) + b.NegateImage() + b.ReplaceColor(1, 2) +
                  b.RotateImage(90, 0),
              9);
    EXPECT_EQ(All(b), before);
}

TEST(ImageProcessor, WeightedColourAndCopy) {
    RGBX px[12];
    for (int i = 0; i < 12; ++i) {
        // The three channels run at different rates, so a mix-up between them changes the result.
        // The spare byte of 99 shows whether a computed pixel clears it.
        px[i] = RGBX(uint8_t(10 * i), uint8_t(200 - 7 * i), uint8_t(3 * i));
        px[i].x = 99;
    }
    C32BitImageProcessor proc(1);
    const P::Size size{4, 3};
    // Whole positions give the pixel itself: column 2, row 1 of a picture 4 wide is px[1 * 4 + 2].
    RGBX own = proc.CalcWeightedColor(px, size, 2, 1);
    RGBX want = px[6];
    want.x = 0;
    EXPECT_EQ(own, want);
    EXPECT_EQ(proc.CalcWeightedColor(px, size, -0.5f, 2.7f), px[8]);  // column 0, row 2
    // (1.5, 0.25): the mean of the horizontal and the vertical interpolation.
    RGBX mid = proc.CalcWeightedColor(px, size, 1.5f, 0.25f);
    // Averages two one-way interpolations; the diagonal neighbour has no part, unlike in the usual
    // bilinear form. For red, 10, 20 and 50 give 15 across and 20 down, together 35, and half of
    // that, 17.5, is cut to 17.
    auto mix = [](int p00, int p10, int p01) {
        float v = p00 * (1 - 0.5f) + p10 * 0.5f + p00 * (1 - 0.25f) + p01 * 0.25f;
        return int(v / 2.0);
    };
    EXPECT_EQ(mid.r, mix(px[1].r, px[2].r, px[5].r));
    EXPECT_EQ(mid.g, mix(px[1].g, px[2].g, px[5].g));
    EXPECT_EQ(mid.x, 0);
    // Positions past the picture (the caller's mistake) read the last column or row.
    RGBX last = px[3];
    last.x = 0;
    // 4 is the first column past the end. 1e10 and infinity do not fit in an int, so the position
    // has to be limited before it is converted.
    for (float far : {4.0f, 1e10f, std::numeric_limits<float>::infinity()}) {
        EXPECT_EQ(proc.CalcWeightedColor(px, size, far, 0), last) << far;
    }
    RGBX bottom = px[9];
    bottom.x = 0;
    EXPECT_EQ(proc.CalcWeightedColor(px, size, 1, 1e10f), bottom);
    EXPECT_EQ(proc.CalcDestSize({7, 5}).cx, 7);
    RGBX out[12];
    // The base class changes neither size nor pixels: the output equals the input byte for byte,
    // spare bytes included.
    EXPECT_EQ(proc.ProcessPixels(px, size, out, size), 1);
    EXPECT_EQ(0, std::memcmp(out, px, sizeof px));
}

// --- transforms on real bitmaps ---

TEST(VexoBitmapTransforms, StretchOntoBackground) {
    CVexoBitmap pic, bg;
    Make(pic, 10, 10, Pattern);
    // The spare byte 0xAA and a colour unique to each position reveal both a lost spare byte and a
    // background pixel read from the wrong place.
    Make(bg, 40, 40, [](int x, int y) { return 0xAA000000u | uint32_t(x * 40 + y); });
    const std::vector<uint32_t> back = All(bg);
    pic.SetBackGround(&bg, 5, 5);
    EXPECT_EQ(pic.Stretch(1, 1), 1);
    // With a background, the result takes the background's size, 40, and no longer the picture's
    // own 10.
    ASSERT_EQ(pic.GetSafeHandle()->Width(), 40);
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x) {
            uint32_t want = back[y * 40 + x];
            if (x >= 5 && x < 15 && y >= 5 && y < 15) {
                // Inside the pasted square the colour comes from the picture, but the top byte
                // remains the background's.
                want = (want & 0xFF000000u) | (Pattern(x - 5, y - 5) & 0xFFFFFFu);
            }
            ASSERT_EQ(At(pic, x, y), want);
        }
    }
    EXPECT_EQ(All(bg), back);  // the background itself is untouched
    // Without a background: the scaled picture alone.
    CVexoBitmap alone;
    Make(alone, 2, 1, [](int x, int) { return x ? 0x0000FFu : 0xFF0000u; });
    EXPECT_EQ(alone.ZoomIn(2), 1);
    EXPECT_EQ(alone.GetSafeHandle()->Width(), 4);
    // Each pixel is repeated across and down, so 2 x 1 becomes 4 x 2 and the two rows are equal.
    EXPECT_EQ(All(alone), (std::vector<uint32_t>{0xFF0000, 0xFF0000, 0x0000FF, 0x0000FF, 0xFF0000,
                                                 0xFF0000, 0x0000FF, 0x0000FF}));
}

TEST(VexoBitmapTransforms, StretchAloneRefusesSizesNoPictureMayHave) {
    // Without a background the result's size comes from the factors: huge, infinite or
    // NaN factors (and sizes past the limit) leave the picture as it was.
    const float inf = std::numeric_limits<float>::infinity();
    for (float f : {1e30f, inf, -inf, std::nanf(""), 16385.0f, 0.0f}) {
        CVexoBitmap pic;
        Make(pic, 2, 1, Pattern);
        const std::vector<uint32_t> before = All(pic);
        // A refused size still returns 1, so the result alone does not tell a caller whether
        // anything was scaled. With 16385 the width would be 2 * 16385 = 32770 here, and the
        // height 16385 in the next call.
        EXPECT_EQ(pic.Stretch(f, 1), 1) << f;
        EXPECT_EQ(pic.Stretch(1, f), 1) << f;
        EXPECT_EQ(All(pic), before) << f;
        EXPECT_EQ(pic.GetSafeHandle()->Width(), 2) << f;
    }
}

TEST(VexoBitmapTransforms, AlphaBlendEnds) {
    CVexoBitmap pic, bg;
    Make(pic, 6, 5, Pattern);
    Make(bg, 20, 20, [](int x, int y) { return uint32_t(x * 3 + y * 100); });
    const std::vector<uint32_t> before = All(pic);
    EXPECT_EQ(pic.AlphaBlend(255), 0);  // no background yet
    EXPECT_EQ(All(pic), before);
    pic.SetBackGround(&bg, 2, 3);
    EXPECT_EQ(pic.AlphaBlend(255), 1);
    // Full alpha keeps the picture whole, top bytes included, so the blend at 0 below starts from
    // the original pixels.
    EXPECT_EQ(All(pic), before);
    EXPECT_EQ(pic.AlphaBlend(0), 1);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 6; ++x) {
            // The picture is blended with the part of the background it covers, so its (0, 0) is
            // compared with (2, 3). The top byte is left out of the comparison.
            EXPECT_EQ(At(pic, x, y) & 0xFFFFFF, At(bg, x + 2, y + 3) & 0xFFFFFF);
        }
    }
}

TEST(VexoBitmapTransforms, DaoYinKeepsBase) {
    CVexoBitmap pic, base;
    Make(pic, 8, 12, [](int, int) { return 0xFFFFFFu; });
    Make(base, 8, 10, [](int, int) { return 0u; });
    EXPECT_EQ(pic.DaoYin(&base, true), 1);
    // The result takes the base's height, 10, and not the picture's 12.
    EXPECT_EQ(pic.GetSafeHandle()->Height(), 10);
    // The first row's weight is 150 - 16.5 = 133.5, and white over black gives that weight cut to
    // 133. For the tenth row it would be 150 - 165 = -15, so the base shows there unchanged.
    EXPECT_EQ(At(pic, 0, 0) & 0xFF, uint32_t(255 * ((150 - 16.5f) / 255)));
    EXPECT_EQ(At(pic, 0, 9), 0u);
    EXPECT_EQ(All(base), std::vector<uint32_t>(80, 0u));
}

TEST(VexoBitmapTransforms, RotateYReplacesBackground) {
    CVexoBitmap pic, bg;
    Make(pic, 12, 8, Pattern);
    Make(bg, 30, 30, [](int, int) { return 0x00102030u; });
    float l, t, r, b;
    // The size can be asked for before a background is set, while the drawing call below returns 0
    // without one.
    EXPECT_EQ(pic.GetRotateYDestSize(l, t, r, b, 0, 1000), 1);
    EXPECT_FLOAT_EQ(r, 12);
    EXPECT_EQ(pic.Rotate_y(0, 1000, 255), 0);  // needs a background
    pic.SetBackGround(&bg, 4, 6);
    EXPECT_EQ(pic.Rotate_y(0, 1000, 255), 1);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 12; ++x) {
            // Unlike Stretch, the turn puts its result in the background. That one's spare byte is
            // 0 and is kept, hence the mask on the pattern.
            ASSERT_EQ(At(bg, x + 4, y + 6), Pattern(x, y) & 0xFFFFFF);
        }
    }
    EXPECT_EQ(At(bg, 3, 6), 0x00102030u);
    // Turned, with the reflection: something is drawn below the picture's rows.
    pic.reflect = true;
    // The centre of the 12 x 8 picture, so that it turns about its own middle.
    pic.SetOrig(6, 4, 0);
    EXPECT_EQ(pic.Rotate_y_fixed(30, 500, 255), 1);
    // The flat drawing above covered rows 6 to 13, so row 15 still had the background's colour
    // until this call.
    EXPECT_NE(At(bg, 8, 6 + 9), 0x00102030u);
}

TEST(VexoBitmapTransforms, TractrixWithoutBackground) {
    CVexoBitmap pic;
    // Colours start at 1, so a 0 in the result can mark a place to which no pixel was moved.
    Make(pic, 30, 40, [](int x, int) { return uint32_t(x + 1); });
    pic.TractrixX(0, 20);
    // Row 10 is shifted by five columns: column 0 now shows column 5, whose value is 6. Column 29
    // would need column 34, which does not exist, and row 39 lies past the moved part and stays
    // put.
    EXPECT_EQ(At(pic, 0, 10), 6u);
    EXPECT_EQ(At(pic, 29, 10), 0u);
    EXPECT_EQ(At(pic, 7, 39), 8u);
}

namespace {
std::vector<std::string> gTrace;

// "... CImageAlpha::ProcessPixels took <digits>.<three digits> seconds\n"
bool IsTimingLine(const std::string& line) {
    const std::string head = "CImageAlpha::ProcessPixels took ", tail = " seconds\n";
    const size_t at = line.find(head);
    // The length is checked before anything is cut out. It guarantees that head and tail do not
    // overlap, so the unsigned subtraction for the figure's length cannot wrap round.
    if (at == std::string::npos || line.size() < at + head.size() + tail.size() ||
        line.compare(line.size() - tail.size(), tail.size(), tail) != 0) {
        return false;
    }
    const std::string figure =
        line.substr(at + head.size(), line.size() - tail.size() - at - head.size());
    const size_t dot = figure.find('.');
    // Wants at least one digit before the point and exactly three after it: in "0.012" the point
    // is at 1 and the length is 1 + 4 = 5. The last two conditions rule out other characters and a
    // second point.
    return dot != std::string::npos && dot > 0 && figure.size() == dot + 4 &&
           figure.find_first_not_of("0123456789.") == std::string::npos &&
           figure.find('.', dot + 1) == std::string::npos;
}
void CollectTrace(const char* line, void*) {
    // Copies the text into a string, so nothing depends on how long the hook's pointer stays
    // valid.
    gTrace.emplace_back(line);
}
}  // namespace

TEST(VexoBitmapTransforms, TimingTraceLines) {
    gTrace.clear();
    P::SetTraceHook(CollectTrace, nullptr);
    CVexoBitmap pic, bg;
    Make(pic, 8, 8, Pattern);
    Make(bg, 20, 20, Pattern);
    pic.SetBackGround(&bg, 1, 1);
    pic.AlphaBlend(100);
    pic.Stretch(1, 1);
    pic.DaoYin(&bg, false);
    pic.TractrixX(0, 4);
    pic.Rotate_y(10, 500, 255);  // no trace
    pic.Rotate_y_fixed(10, 500, 255);
    // The hook is removed before the assertions, since a failing ASSERT leaves the test at once
    // and would keep it installed for the tests that follow.
    P::SetTraceHook(nullptr, nullptr);
    EXPECT_TRUE(pic.CheckInvariants());
    EXPECT_TRUE(bg.CheckInvariants());
    // AlphaBlend, Stretch, DaoYin, TractrixX and Rotate_y_fixed give one line each; Rotate_y gives
    // none.
    ASSERT_EQ(gTrace.size(), 5u);
    // The figure itself depends on the machine's load; its form does not.
    for (const std::string& line : gTrace) {
        EXPECT_TRUE(IsTimingLine(line)) << line;
    }
}

// --- loading ---

class VexoBitmapLoad : public im::FileTest {};

TEST_F(VexoBitmapLoad, TransparentGifShowsTheColour) {
    // Inside a fixture test, Make is the fixture's own, which hides the template above: it writes
    // a file and returns its path. Columns 0 to 7 are red and 8 to 15 transparent, so (2, 2) and
    // (12, 2) probe one half each.
    const std::string gif =
        Make("load.gif", "-size 16x12 xc:none -fill red -draw 'rectangle 0,0 7,11' GIF:");
    CVexoBitmap blue(0xFF0000);  // 0x00BBGGRR: pure blue
    ASSERT_EQ(blue.LoadImageA(gif.c_str(), 0xFFFFFFFF), 1);
    EXPECT_EQ(At(blue, 2, 2), 0xFF0000u);  // red as a pixel word
    EXPECT_EQ(At(blue, 12, 2), 0x0000FFu);
    EXPECT_EQ(blue.LoadImageA(gif.c_str(), 0xFFFFFFFF), 0);  // already holds a picture
    CVexoBitmap none(0xFFFFFFFF);
    ASSERT_EQ(none.LoadImageA(gif.c_str(), 0xFFFFFFFF), 1);
    EXPECT_EQ(At(none, 12, 2), 0u);  // as the new bitmap was created
    CVexoBitmap green;
    // Here the colour comes with the call, not the constructor. Green reads the same in both byte
    // orders.
    ASSERT_EQ(green.LoadImageA(gif.c_str(), 0x00FF00), 1);
    EXPECT_EQ(At(green, 12, 2), 0x00FF00u);
}

TEST_F(VexoBitmapLoad, BmpAtOwnSizeIgnoresColour) {
    const std::string bmp = Make("load.bmp", "rose: -resize 21x13! -type TrueColor BMP3:");
    CVexoBitmap b;
    ASSERT_EQ(b.LoadImageA(bmp.c_str(), 0x00FF00), 1);
    EXPECT_EQ(b.GetSafeHandle()->Width(), 21);
    EXPECT_EQ(b.GetSafeHandle()->Height(), 13);
    int w = 0, h = 0;
    // ImageMagick decodes the same file independently, and whole words are compared. The green
    // passed above must not appear, as this file has no transparent parts.
    const std::vector<uint32_t> want = im::Pixels(bmp, "", &w, &h);
    EXPECT_EQ(All(b), want);
    CVexoBitmap missing;
    EXPECT_EQ(missing.LoadImageA(im::Temp("nothing.bmp").c_str(), 0), 0);
    EXPECT_EQ(CVexoBitmap::LoadImageFile("picture.png", 0), nullptr);
}

TEST_F(VexoBitmapLoad, JpegAndIconFiles) {
    // Plane interlacing makes a progressive JPEG. Its lossy pixels are not compared, just the size
    // of the built-in rose picture, 70 x 46.
    const std::string jpg = Make("load.jpg", "rose: -interlace Plane JPEG:");
    CVexoBitmap j;
    ASSERT_EQ(j.LoadImageA(jpg.c_str(), 0xFFFFFFFF), 1);
    EXPECT_EQ(j.GetSafeHandle()->Width(), 70);
    EXPECT_EQ(j.GetSafeHandle()->Height(), 46);
    const std::string ico = Make("load.ico",
                                 "-size 16x16 xc:none -fill lime "
                                 "-draw 'rectangle 0,0 7,15' ICO:");
    CVexoBitmap i(0xFF0000);
    ASSERT_EQ(i.LoadImageA(ico.c_str(), 0xFFFFFFFF), 1);
    EXPECT_EQ(At(i, 2, 2), 0x00FF00u);
    // The icon's right half is transparent and shows the colour given to the constructor.
    EXPECT_EQ(At(i, 12, 2), 0x0000FFu);
}

TEST_F(VexoBitmapLoad, FromModuleResources) {
    const std::string gif = Make("res.gif",
                                 "-size 10x6 xc:none -fill red "
                                 "-draw 'rectangle 0,0 4,5' GIF:");
    const std::vector<uint8_t> bytes = im::ReadFile(gif);
    P::ModuleHandle module = P::GetModuleByName("vexo-bitmap-test");
    ASSERT_TRUE(
        P::RegisterResource(module, P::MakeIntResource(101), "GIF", bytes.data(), bytes.size()));
    int size = 0;
    // With a null buffer the call just reports the size, so a caller can ask first and then
    // allocate.
    EXPECT_EQ(CVexoBitmap::GetResource(P::MakeIntResource(101), "GIF", module, nullptr, size), 1);
    EXPECT_EQ(size, int(bytes.size()));
    std::vector<uint8_t> small(bytes.size() - 1);
    // One byte too few: the call must return 0 and not deliver a shortened resource.
    int smallSize = int(small.size());
    EXPECT_EQ(
        CVexoBitmap::GetResource(P::MakeIntResource(101), "GIF", module, small.data(), smallSize),
        0);
    EXPECT_EQ(CVexoBitmap::GetResource(P::MakeIntResource(102), "GIF", module, nullptr, size), 0);

    CVexoBitmap b(0xFF0000);
    ASSERT_EQ(b.LoadImageA(0x10065u /* low 16 bits: 101 */, "GIF", module, 0xFFFFFFFF), 1);
    EXPECT_EQ(At(b, 1, 1), 0xFF0000u);
    EXPECT_EQ(At(b, 8, 1), 0x0000FFu);
    CVexoBitmap none;
    EXPECT_EQ(none.LoadImageA(103, "GIF", module, 0), 0);

    std::vector<uint8_t> copy = bytes;
    vexo::CPicture* picture = CVexoBitmap::LoadFromBuffer(copy.data(), int(copy.size()));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->Width(), 10);
    P::Bitmap* rendered = TestBitmap::ExtractBitmap(picture, 0x00FF00);
    // A result of 0 means the last reference is gone. The rendered bitmap is read afterwards, so
    // it must not depend on the picture.
    EXPECT_EQ(picture->Release(), 0u);
    ASSERT_NE(rendered, nullptr);
    // Word 8 is column 8 of the first row, in the transparent half, so it takes the colour passed
    // to ExtractBitmap.
    EXPECT_EQ(rendered->Bits32()[8], 0x00FF00u);
    P::Bitmap::Delete(rendered);
    EXPECT_EQ(CVexoBitmap::LoadFromBuffer(copy.data(), 0), nullptr);
    EXPECT_EQ(TestBitmap::ExtractBitmap(nullptr, 0), nullptr);
    P::UnregisterResource(module, P::MakeIntResource(101), "GIF");
}

// The whole calls on real bitmaps against the plain per-pixel forms, on random pictures,
// backgrounds, offsets and factors. Rotate_y draws on the background in place unless a
// drawing context holds it; both ways give the same pixels, and a context that holds the
// old bitmap keeps seeing the old pixels.
TEST(VexoBitmapTransforms, RandomWholeCallsAgainstReference) {
    std::mt19937 rng(12);
    auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto real = [&](float lo, float hi) {
        return std::uniform_real_distribution<float>(lo, hi)(rng);
    };
    auto randomPic = [&](int w, int h) {
        ref::Pic p(w, h);
        for (auto& px : p.px) {
            const uint32_t v = rng();
            std::memcpy(static_cast<void*>(&px), &v, 4);
        }
        return p;
    };
    auto load = [](CVexoBitmap& b, const ref::Pic& p) {
        Make(b, p.w, p.h, [&](int x, int y) {
            uint32_t v;
            std::memcpy(&v, &p.at(x, y), 4);
            return v;
        });
    };
    auto same = [](const CVexoBitmap& b, const ref::Pic& p) {
        // The sizes are compared first, because memcmp reads as many words as the reference has
        // and could run past a smaller bitmap.
        return b.GetSafeHandle()->Width() == p.w && b.GetSafeHandle()->Height() == p.h &&
               std::memcmp(b.GetSafeHandle()->Bits32(), p.px.data(), p.px.size() * 4) == 0;
    };
    int turned = 0;
    for (int round = 0; round < 60; ++round) {
        const ref::Pic pic = randomPic(uni(1, 50), uni(1, 50));
        const ref::Pic back = randomPic(uni(1, 120), uni(1, 120));
        // Offsets from -10 to 60 over backgrounds of 1 to 120 pixels let the picture stick out on
        // any side or miss the background altogether.
        const int bx = uni(-10, 60), by = uni(-10, 60);
        {
            CVexoBitmap p, bg;
            load(p, pic);
            load(bg, back);
            p.SetBackGround(&bg, bx, by);
            const float sx = real(0.2f, 3), sy = real(0.2f, 3);
            ASSERT_EQ(p.Stretch(sx, sy), 1);
            ref::Pic want = back;
            ref::Stretch(pic, sx, sy, want, bx, by);
            ASSERT_TRUE(same(p, want)) << "stretch " << round;
            ASSERT_TRUE(same(bg, back)) << "the background is left alone";
        }
        {
            CVexoBitmap p, bg;
            load(p, pic);
            load(bg, back);
            p.SetBackGround(&bg, bx, by);
            const float ox = static_cast<float>(uni(0, pic.w));
            const float oy = static_cast<float>(uni(0, pic.h));
            const float oz = real(-50, 50);
            p.SetOrig(ox, oy, oz);
            p.reflect = uni(0, 1) != 0;
            const float angle = uni(0, 3) == 0 ? 0 : real(-80, 80), d = real(200, 1500);
            const int alpha = uni(0, 1) ? 255 : uni(0, 255);
            // Odd rounds let a drawing context hold the background's bitmap, so both ways of
            // drawing get 30 rounds.
            const bool held = round % 2 == 1;
            P::CDrawContext dc;
            P::BitmapHandle before = bg.GetSafeHandle();
            if (held) {
                dc.SelectBitmap(before);
            }
            ASSERT_EQ(p.Rotate_y(angle, d, alpha), 1);
            // Repeats for the reference what was set on p and passed to Rotate_y. Fields not set
            // here, such as reflectLength, keep their defaults, so those must agree with what
            // Rotate_y uses.
            vexo::RotateYParams rp;
            rp.angle = angle;
            rp.d = d;
            rp.ox = ox;
            rp.oy = oy;
            rp.oz = oz;
            rp.alpha = alpha;
            rp.reflect = p.reflect;
            rp.bgX = bx;
            rp.bgY = by;
            ref::Pic want = back;
            ref::RotateY(pic, want, rp);
            ASSERT_TRUE(same(bg, want)) << "rotate " << round;
            turned += want.px != back.px;
            // The handle stays the same exactly when no context holds the bitmap. Otherwise the
            // background gets a new one, and the context is checked to still see the old pixels.
            EXPECT_EQ(bg.GetSafeHandle() == before, !held) << round;
            if (held) {
                const P::Bitmap* old = dc.GetSelectedBitmap();
                EXPECT_EQ(0, std::memcmp(old->Bits32(), back.px.data(), back.px.size() * 4));
                dc.SelectBitmap(nullptr);
            }
        }
    }
    // Comparisons alone would also pass if neither form drew anything, so the rounds in which the
    // reference changed the background are counted.
    EXPECT_GT(turned, 20);  // the cases do draw (about half of them)
}
