// Bitmaps: refused sizes, fresh pixels, masks, clones, and CPlatformBitmap's handle and
// its deletion while selected.
#include <gtest/gtest.h>

#include "support/canvas.h"
#include "vexo/platform/bitmap.h"
#include "vexo/platform/dc.h"

using namespace vexo::platform;

// Sides are bounded at 16384 and the area separately: 16384 x 4096 passes and one more row fails.
// Zero sizes are valid. Two INT32_MIN sides have a positive product, so an area check alone would
// not refuse them.
TEST(Bitmap, CreateRefusesBadSizes) {
    struct Case {
        int w, h;
        bool ok;
    } cases[] = {{0, 0, true},        {1, 1, true},         {-1, 5, false},
                 {5, -1, false},      {16384, 1, true},     {16385, 1, false},
                 {16384, 4096, true}, {16384, 4097, false}, {INT32_MIN, INT32_MIN, false}};
    for (const Case& c : cases) {
        Bitmap* b = Bitmap::CreateColor(c.w, c.h);
        EXPECT_EQ(b != nullptr, c.ok) << c.w << "x" << c.h;
        // Delete also receives the null of a refused create.
        Bitmap::Delete(b);
    }
}

// Six elements cover 3 x 2 pixels in both formats, so a mask has one element per pixel here. The
// accessor of the other format returns null.
TEST(Bitmap, NewBitmapsAreBlackAndMasksZero) {
    Bitmap* c = Bitmap::CreateColor(3, 2);
    Bitmap* m = Bitmap::CreateMask(3, 2);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(c->Bits32()[i], 0u);
        EXPECT_EQ(m->MaskBits()[i], 0u);
    }
    EXPECT_EQ(c->MaskBits(), nullptr);
    EXPECT_EQ(m->Bits32(), nullptr);
    Bitmap::Delete(c);
    Bitmap::Delete(m);
}

// Grey 0x80 turns white and 0x7F black, so the split lies at the middle of the range. A count
// below the bitmap's four pixels is refused for reads and writes alike.
TEST(Bitmap, MaskReadsAsBlackAndWhiteAndWritesByNearestColour) {
    Bitmap* m = Bitmap::CreateMask(4, 1);
    uint32_t in[4] = {0x00FFFFFF, 0x00000000, 0x00808080, 0x007F7F7F};
    ASSERT_TRUE(m->WriteBits32(in, 4));
    uint32_t out[4];
    ASSERT_TRUE(m->ReadBits32(out, 4));
    EXPECT_EQ(out[0], 0x00FFFFFFu);
    EXPECT_EQ(out[1], 0u);
    EXPECT_EQ(out[2], 0x00FFFFFFu);
    EXPECT_EQ(out[3], 0u);
    EXPECT_FALSE(m->ReadBits32(out, 3));
    EXPECT_FALSE(m->WriteBits32(in, 3));
    Bitmap::Delete(m);
}

TEST(Bitmap, CloneIsIndependent) {
    Bitmap* a = Bitmap::CreateColor(2, 2);
    a->Bits32()[3] = 0x123456;
    Bitmap* b = a->Clone();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Bits32()[3], 0x123456u);
    a->Bits32()[3] = 0;
    EXPECT_EQ(b->Bits32()[3], 0x123456u);
    Bitmap::Delete(a);
    Bitmap::Delete(b);
}

TEST(PlatformBitmap, AttachDetachDescribe) {
    CPlatformBitmap w;
    BitmapDesc d;
    EXPECT_EQ(w.GetBitmap(&d), 0);
    EXPECT_FALSE(w.Attach(nullptr));
    Bitmap* b = Bitmap::CreateColor(7, 3);
    ASSERT_TRUE(w.Attach(b));
    Bitmap* other = Bitmap::CreateColor(1, 1);
    EXPECT_FALSE(w.Attach(other));  // already holds one
    // A refused Attach takes no ownership, so the caller still has to free the bitmap.
    Bitmap::Delete(other);
    ASSERT_NE(w.GetBitmap(&d), 0);
    EXPECT_EQ(d.width, 7);
    EXPECT_EQ(d.height, 3);
    EXPECT_EQ(d.bitsPerPixel, 32);
    // 7 pixels of 4 bytes give 28. The mask below reports 1 bit per pixel: 17 bits need 3 bytes,
    // padded to 4.
    EXPECT_EQ(d.widthBytes, 28);
    EXPECT_EQ(w.Detach(), b);
    EXPECT_EQ(w.GetSafeHandle(), nullptr);
    Bitmap::Delete(b);
    ASSERT_TRUE(w.CreateMaskBitmap(17, 2));
    ASSERT_NE(w.GetBitmap(&d), 0);
    EXPECT_EQ(d.bitsPerPixel, 1);
    EXPECT_EQ(d.widthBytes, 4);
    ASSERT_TRUE(w.CreateCompatibleBitmap(nullptr, 5, 6));  // replaces the mask
    EXPECT_FALSE(w.GetSafeHandle()->IsMask());
    EXPECT_FALSE(w.CreateCompatibleBitmap(nullptr, -5, 6));
    EXPECT_NE(w.GetSafeHandle(), nullptr);  // a refused create keeps the old one
}

// The display deletes a bitmap's pixel store before the context it is selected into.
TEST(PlatformBitmap, DeleteWhileSelectedIsDeferredToTheContext) {
    auto* dc = new CDrawContext;
    auto* w = new CPlatformBitmap;
    ASSERT_TRUE(w->CreateCompatibleBitmap(dc, 4, 4));
    dc->SelectBitmap(w);
    EXPECT_EQ(w->GetSafeHandle()->SelectCount(), 1);
    delete w;  // the context still draws into it
    EXPECT_TRUE(dc->CheckInvariants());
    EXPECT_TRUE(dc->GetSelectedBitmap()->CheckInvariants());
    EXPECT_TRUE(dc->FillSolidRect(0, 0, 4, 4, 0xFF));
    EXPECT_EQ(dc->GetPixel(1, 1), 0xFFu);
    delete dc;  // frees it now (ASan checks both orders)
}

TEST(PlatformBitmap, ReselectionCountsOnce) {
    Bitmap* b = Bitmap::CreateColor(2, 2);
    {
        CDrawContext a, c;
        a.SelectBitmap(b);
        a.SelectBitmap(b);
        c.SelectBitmap(b);
        // The count is of contexts, not of calls: a selected b twice but adds one, and c adds the
        // other.
        EXPECT_EQ(b->SelectCount(), 2);
        EXPECT_EQ(a.SelectBitmap(nullptr), b);
        EXPECT_EQ(b->SelectCount(), 1);
    }
    // Leaving the block destroyed c, which released its selection, so the bitmap can be deleted
    // here.
    EXPECT_EQ(b->SelectCount(), 0);
    Bitmap::Delete(b);
}
