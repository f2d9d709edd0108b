// The headless window: the rectangles a context reports, PNG snapshots and their
// failures, and text ink inside the reported rectangles.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

#include "vexo/platform/dc.h"
#include "vexo/platform/window.h"

using namespace vexo::platform;

namespace {

// Reads an 8-bit RGB PNG back as 0xXXRRGGBB words with libpng's simplified API.
bool ReadPng(const std::string& path, int& w, int& h, std::vector<uint32_t>& px) {
    // The simplified API wants the struct zeroed and its version set before the first call.
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) {
        return false;
    }
    // Chosen after the header is read and before the pixels are: finish_read converts to this
    // format. Blue comes first in memory, so a little-endian word reads 0xAARRGGBB, one word per
    // pixel, and a row stride of 0 means rows without padding.
    img.format = PNG_FORMAT_BGRA;
    w = int(img.width);
    h = int(img.height);
    px.assign(size_t(w) * h, 0);
    bool ok = png_image_finish_read(&img, nullptr, px.data(), 0, nullptr) != 0;
    // Drops the alpha byte, so that comparisons see colour only.
    for (auto& p : px)
        p &= 0x00FFFFFF;
    return ok;
}

// The process id keeps test processes running at the same time from sharing a file.
std::string TempPath(const char* name) {
    return std::string(::testing::TempDir()) + "/" + name + std::to_string(::getpid()) + ".png";
}

}  // namespace

TEST(HeadlessWindow, ContextReportsChangedRectangles) {
    CHeadlessWindow win(64, 32);
    EXPECT_EQ(win.Width(), 64);
    EXPECT_EQ(win.Height(), 32);
    CDrawContext dc(&win);
    EXPECT_TRUE(dc.IsWindowContext());
    EXPECT_EQ(dc.GetDeviceCaps(DeviceCap::kHorzRes), 64);
    Bitmap* other = Bitmap::CreateColor(2, 2);
    // The null result is the refusal: the bitmap was not taken, so the test still has to delete
    // it.
    EXPECT_EQ(dc.SelectBitmap(other), nullptr);  // a window keeps its framebuffer
    EXPECT_EQ(dc.GetSelectedBitmap(), win.Framebuffer());
    Bitmap::Delete(other);

    dc.FillSolidRect(Rect{-10, 4, 10, 8}, 0x0000FF);
    dc.SetPixel(100, 100, 0);  // outside: no change reported
    auto rects = win.TakeChangedRects();
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].left, 0);
    EXPECT_EQ(rects[0].top, 4);
    EXPECT_EQ(rects[0].right, 10);
    EXPECT_EQ(rects[0].bottom, 8);
    EXPECT_TRUE(win.TakeChangedRects().empty());

    CDrawContext mem;
    Bitmap* src = Bitmap::CreateColor(4, 4);
    mem.SelectBitmap(src);
    // Only columns 62 and 63 of the four lie inside the 64-pixel width, so the reported rectangle
    // is 2 wide.
    dc.BitBlt(62, 30, 4, 4, &mem, 0, 0, kSrcCopy);
    rects = win.TakeChangedRects();
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].right - rects[0].left, 2);
    // Deselected first, so the context does not hold a bitmap that has been deleted.
    mem.SelectBitmap(nullptr);
    Bitmap::Delete(src);
    // The fill and the blit count; the pixel outside does not, and taking the rectangles does not
    // reset the count.
    EXPECT_EQ(win.ChangeCount(), 2);
}

TEST(HeadlessWindow, WritesItsFramebufferAsPng) {
    CHeadlessWindow win(5, 3);
    CDrawContext dc(&win);
    dc.FillSolidRect(0, 0, 5, 3, 0x102030);
    dc.SetPixel(4, 2, 0x0000FF);
    dc.SetPixel(0, 1, 0xFF0000);
    std::string path = TempPath("headless");
    ASSERT_TRUE(win.WritePng(path.c_str()));
    int w = 0, h = 0;
    std::vector<uint32_t> px;
    ASSERT_TRUE(ReadPng(path, w, h, px));
    std::remove(path.c_str());
    ASSERT_EQ(w, 5);
    ASSERT_EQ(h, 3);
    std::vector<uint32_t> expect(15);
    win.Framebuffer()->ReadBits32(expect.data(), expect.size());
    for (auto& p : expect)
        p &= 0x00FFFFFF;
    EXPECT_EQ(px, expect);
    // Index 14 is 4 + 2 * 5, the pixel set at (4, 2); index 5 below is (0, 1).
    EXPECT_EQ(PixelToColor(px[14]), 0x0000FFu);
    EXPECT_EQ(PixelToColor(px[5]), 0xFF0000u);
}

TEST(HeadlessWindow, PngFailuresReportFalse) {
    CHeadlessWindow win(2, 2);
    EXPECT_FALSE(win.WritePng("/nonexistent-dir/x.png"));
    EXPECT_FALSE(win.WritePng(nullptr));
    EXPECT_FALSE(WriteBitmapPng(nullptr, "x.png"));
    // Sizes below 1 are raised to 1, so even this window has a framebuffer.
    CHeadlessWindow clamped(-5, 0);
    EXPECT_EQ(clamped.Width(), 1);
    EXPECT_EQ(clamped.Height(), 1);
}

// Every pixel text paints on a window lies inside a rectangle the window heard about.
TEST(HeadlessWindow, TextChangesCoverAllInk) {
    CHeadlessWindow win(120, 40);
    CDrawContext dc(&win);
    LogFont lf;
    lf.height = -20;
    lf.italic = true;
    dc.SelectFont(Font::Create(lf));
    dc.SetTextColor(0xFFFFFF);
    // With no background painted, the pixels that differ from black are the glyphs' own.
    dc.SetBkMode(kTransparent);
    Rect box{3, 2, 117, 38};
    dc.DrawText("fjord Wolf", -1, &box, kDtSingleLine | kDtCenter);
    dc.TextOut(0, 20, "jaw", -1);
    auto rects = win.TakeChangedRects();
    ASSERT_FALSE(rects.empty());
    const uint32_t* px = win.Framebuffer()->Bits32();
    int ink = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 120; ++x) {
            if ((px[y * 120 + x] & 0xFFFFFF) == 0)
                continue;
            ++ink;
            bool covered = false;
            // Right and bottom are exclusive: a rectangle from 3 to 5 covers columns 3 and 4.
            for (const Rect& r : rects)
                covered |= x >= r.left && x < r.right && y >= r.top && y < r.bottom;
            EXPECT_TRUE(covered) << x << "," << y;
        }
    // Without this, a text call that painted nothing would pass the loop above.
    EXPECT_GT(ink, 20);
}
