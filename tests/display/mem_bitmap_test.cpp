// Memory bitmaps and CMemDC: coordinates, the cached context, copies, clones and flips.
#include <gtest/gtest.h>

#include "vexo/display/mem_bitmap.h"
#include "vexo/platform/window.h"

using vexo::platform::Bitmap;
using vexo::platform::CDrawContext;
using vexo::platform::CHeadlessWindow;

namespace {

// Takes coordinates within the picture, not on the screen, and drops the top byte so that only the
// colour is compared. Nothing checks the range, so x and y must lie inside the bitmap.
uint32_t At(CVexoBitmap* b, int x, int y) {
    Bitmap* h = b->GetSafeHandle();
    return h->Bits32()[size_t(y) * h->Width() + x] & 0xFFFFFF;
}

// Pixel (x, y) of a source pattern: distinct for every position of a 100 x 100 picture.
uint32_t Pattern(int x, int y) {
    // Pixel (10, 20) becomes 0x0A14, so a failed comparison tells which source pixel arrived. Both
    // coordinates must stay below 256 to keep their own byte.
    return uint32_t(x << 8 | y);
}

void FillPattern(CVexoBitmap* b) {
    Bitmap* h = b->GetSafeHandle();
    for (int y = 0; y < h->Height(); ++y)
        for (int x = 0; x < h->Width(); ++x)
            h->Bits32()[size_t(y) * h->Width() + x] = Pattern(x, y);
}

}  // namespace

TEST(MemBitmap, ConstructionAndCoordinates) {
    CMemBitmap empty;
    EXPECT_EQ(empty.alpha, 255);
    EXPECT_EQ(empty.GetBMP()->GetSafeHandle(), nullptr);
    EXPECT_TRUE(empty.cachedFree);

    CDrawContext screen;
    WRect rc(30, 40, 16, 8);
    rc.z = 3;
    CMemBitmap b(&screen, &rc);
    EXPECT_EQ(b.PixelWidth(), 16);
    EXPECT_EQ(b.PixelHeight(), 8);
    EXPECT_EQ(b.ByteSize(), 16u * 8 * 4);
    WRect out;
    b.GetRect(&out);
    EXPECT_EQ(out.z, 3);
    int x = 35, y = 47;
    b.ScreenToClient(x, y);
    // Both overloads change their arguments in place by taking off the bitmap's position: 35 - 30
    // = 5 and 47 - 40 = 7.
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 7);
    WRect r(31, 42, 9, 9);
    r.z = 5;
    b.ScreenToClient(&r);
    EXPECT_EQ(r.x, 1);
    EXPECT_EQ(r.y, 2);
    EXPECT_EQ(r.w, 9);
    // Only x and y are shifted: the rectangle keeps its own z of 5 and does not take the bitmap's
    // 3.
    EXPECT_EQ(r.z, 5);

    WRect bad(0, 0, -1, 5);  // a refused size leaves an empty store
    CMemBitmap none(&screen, &bad);
    EXPECT_EQ(none.PixelWidth(), 0);
}

TEST(MemBitmap, CachedContextIsReusedAndANestedOneIsTemporary) {
    WRect rc(0, 0, 4, 4);
    CMemBitmap b(nullptr, &rc);
    CDrawContext* first = b.CreateMemDC();
    // The first context has not been released yet, so this call cannot hand it out again and has
    // to supply another one on the same picture.
    CDrawContext* second = b.CreateMemDC();
    EXPECT_NE(first, second);
    EXPECT_EQ(first->GetSelectedBitmap(), b.GetBMP()->GetSafeHandle());
    EXPECT_EQ(second->GetSelectedBitmap(), b.GetBMP()->GetSafeHandle());
    b.ReleaseMemDC(second);
    b.ReleaseMemDC(first);
    EXPECT_EQ(b.CreateMemDC(), first);
    b.ReleaseMemDC(first);
}

TEST(MemBitmap, CachedContextFollowsAReplacedPicture) {
    WRect rc(0, 0, 4, 4);
    CMemBitmap b(nullptr, &rc);
    // Taking and releasing a context once leaves one cached with the old picture selected, which
    // is the state the later CreateMemDC must cope with.
    b.ReleaseMemDC(b.CreateMemDC());
    b.GetBMP()->Stretch(2.0f, 2.0f);  // swaps in a new platform bitmap
    CDrawContext* dc = b.CreateMemDC();
    EXPECT_EQ(dc->GetSelectedBitmap(), b.GetBMP()->GetSafeHandle());
    b.ReleaseMemDC(dc);
}

TEST(MemBitmap, CopyBitmapCutsTheOverlap) {
    WRect big(0, 0, 100, 100), small(10, 20, 30, 30);
    CMemBitmap src(nullptr, &big), dst(nullptr, &small);
    FillPattern(src.GetBMP());
    // Both rectangles are screen positions, so the target's corner at (10, 20) receives source
    // pixel (10, 20), and its last pixel (29, 29) receives (39, 49).
    dst.CopyBitmap(&src);
    EXPECT_EQ(At(dst.GetBMP(), 0, 0), Pattern(10, 20));
    EXPECT_EQ(At(dst.GetBMP(), 29, 29), Pattern(39, 49));
}

TEST(MemBitmap, CloneHoldsOnlyTheRegion) {
    WRect big(50, 50, 100, 100);
    CMemBitmap src(nullptr, &big);
    FillPattern(src.GetBMP());
    // The region counts from the picture's own corner: the bitmap's place at (50, 50) plays no
    // part. The caller owns the clone and deletes it.
    CVexoBitmap* c = src.CloneBmp(10, 20, 5, 6);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetSafeHandle()->Width(), 5);
    EXPECT_EQ(c->GetSafeHandle()->Height(), 6);
    EXPECT_EQ(At(c, 0, 0), Pattern(10, 20));
    EXPECT_EQ(At(c, 4, 5), Pattern(14, 25));
    delete c;
    // Partly outside the picture: the outside is black.
    c = src.CloneBmp(98, 0, 4, 1);
    ASSERT_NE(c, nullptr);
    // The clone starts at column 98, so its column 1 is the picture's last, 99, and column 2
    // already lies outside.
    EXPECT_EQ(At(c, 1, 0), Pattern(99, 0));
    EXPECT_EQ(At(c, 2, 0), 0u);
    delete c;
    EXPECT_EQ(src.CloneBmp(0, 0, 0, 5), nullptr);
}

TEST(MemBitmap, FlipResetsTheSizeToThePicture) {
    WRect rc(7, 8, 12, 9);
    CMemBitmap b(nullptr, &rc);
    FillPattern(b.GetBMP());
    // The size is spoilt on purpose, so 12 by 9 can only come back from the picture itself.
    b.rect.w = 1;
    b.rect.h = 1;
    b.FlipBmp(5);
    EXPECT_EQ(b.rect.w, 12);
    EXPECT_EQ(b.rect.h, 9);
    EXPECT_EQ(b.rect.x, 7);
    EXPECT_EQ(At(b.GetBMP(), 3, 4), Pattern(3, 4));  // the shear changes nothing
}

TEST(MemDC, PaintsOffScreenAndCopiesOnDestruction) {
    CHeadlessWindow win(40, 30);
    CDrawContext target(&win);
    // Must be set before the CMemDC is made, since its constructor fills the off-screen picture
    // with this colour.
    target.SetBkColor(0x00FF00);  // green
    const vexo::platform::Rect r{10, 5, 30, 25};
    {
        CMemDC mem(&target, &r);
        // Filled with the target's background colour, at the same logical position.
        EXPECT_EQ(mem->GetPixel(10, 5), 0x00FF00u);
        mem->FillSolidRect(12, 7, 2, 2, 0x0000FF);
        EXPECT_EQ(target.GetPixel(12, 7), 0u);  // nothing reached the window yet
        // Empties the window's list of changes, so the single rectangle found after the block must
        // come from the copy that the destructor makes.
        win.TakeChangedRects();
    }
    EXPECT_EQ(target.GetPixel(12, 7), 0x0000FFu);
    EXPECT_EQ(target.GetPixel(10, 5), 0x00FF00u);
    EXPECT_EQ(target.GetPixel(9, 5), 0u);  // outside the rectangle
    const auto rects = win.TakeChangedRects();
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].left, 10);
    EXPECT_EQ(rects[0].bottom, 25);
}
