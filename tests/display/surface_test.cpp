// Frame surfaces: records and flags, exclusion, moves and transforms of drawn records,
// saved pictures and backgrounds.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "display_fixture.h"
#include "vexo/display/frame_surface.h"

using vexo::display::testing::PixelAt;
using vexo::display::testing::Rec;
using vexo::display::testing::Records;
using vexo::display::testing::ScreenFixture;

namespace vexo::display::testing {
// Lives in the same namespace as the helpers so that argument-dependent lookup from inside gtest
// can find it; a failed comparison then shows rectangles and ops, not raw bytes.
std::ostream& operator<<(std::ostream& os, const Rec& r) {
    return os << "(" << r.x << "," << r.y << "," << r.w << "," << r.h << " op " << r.op << ")";
}
}  // namespace vexo::display::testing

namespace {

void AddRecord(CFrameSurface& s, WRect r, unsigned op, bool background = false) {
    s.AddDirtyRect(&r, -1, nullptr, /*toHead=*/false, /*plusOffset=*/true, background);
    s.GetDirtyTable()->last->SetDrawOp(op);
}

}  // namespace

TEST(FrameSurface, ConstructionAndRecords) {
    ScreenFixture f;
    WRect rc(10, 20, 30, 40);
    CFrameSurface s(&f.buffer, &rc);
    WRect out;
    s.GetRect(&out);
    EXPECT_TRUE(CRectOp::IsRectSame(&out, &rc));
    EXPECT_EQ(s.GetAlpha(), 255);
    EXPECT_FALSE(s.IsMemorySurface());
    EXPECT_FALSE(s.GetViewPort(&out));
    EXPECT_EQ(s.GetScreenCDC(), &f.screen);
    EXPECT_EQ(s.GetSurfaceBitmap()->PixelWidth(), 30);

    s.SetAlpha(128);
    s.AddDirtyRect(&rc, -1, nullptr, /*toHead=*/false, /*plusOffset=*/true, /*background=*/false);
    SDL_Rect* r = s.GetDirtyTable()->last;
    EXPECT_EQ(r->alpha, 128);
    EXPECT_EQ(r->bitmap, s.GetSurfaceBitmap());
    EXPECT_EQ(r->GetDrawOp(), 2u);
    EXPECT_TRUE(r->IsPlusOffset());
    CMemBitmap other;
    s.AddDirtyRect(&rc, 40, &other, /*toHead=*/true, /*plusOffset=*/false, /*background=*/true);
    r = s.GetDirtyTable()->first;
    EXPECT_EQ(r->alpha, 40);
    EXPECT_EQ(r->bitmap, &other);
    EXPECT_TRUE(r->IsBackGround());

    s.RemoveBackGroundDirtyRect();
    EXPECT_EQ(s.GetDirtyTable()->GetCount(), 1);
    s.RemoveRect(s.GetSurfaceBitmap());
    EXPECT_EQ(s.GetDirtyTable()->GetCount(), 0);

    CMemBitmap* mine = new CMemBitmap;
    CMemBitmap* old = s.SetSurfaceBitmap(mine);
    EXPECT_EQ(s.GetSurfaceBitmap(), mine);
    delete s.SetSurfaceBitmap(old);
}

TEST(FrameSurface, FlagsOfBothKinds) {
    ScreenFixture f;
    WRect rc(0, 0, 8, 8);
    CFrameSurface off(&f.buffer, &rc);
    off.EndPaint();
    EXPECT_TRUE(off.IsUpdated());
    EXPECT_FALSE(off.IsPaintFinished());
    EXPECT_FALSE(off.IsRemove());
    EXPECT_FALSE(off.IsDestroy());
    // For this kind of surface, removal and destruction both hinge on the paint-finished flag;
    // EndPaint alone does not set it.
    off.SetPainFinish(true);
    EXPECT_TRUE(off.IsRemove());
    EXPECT_TRUE(off.IsDestroy());

    CMemoryFrameSurface mem(&f.buffer, &rc);
    EXPECT_TRUE(mem.IsMemorySurface());
    // Set first, so that the false after EndPaint proves the flag was cleared and not merely never
    // set.
    mem.SetUpdated(true);
    mem.EndPaint();
    EXPECT_FALSE(mem.IsUpdated());  // waits until someone marks it
    mem.SetPainFinish(true);
    EXPECT_TRUE(mem.IsPaintFinished());
    EXPECT_FALSE(mem.IsRemove());
    EXPECT_FALSE(mem.IsDestroy());
    int x = 0, y = 0;
    mem.SetBitBltOffset(3, -4);
    mem.GetBitBltOffset(x, y);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, -4);
}

TEST(FrameSurface, ExcludeRect) {
    struct Case {
        const char* name;
        std::vector<Rec> in;
        WRect ex;
        std::vector<Rec> out;
    };
    // Op 2 is persistent and op 0 one-shot. Excluding a rectangle turns op 2 into op 1, keeping
    // its geometry, and adds an op 0 record for each part left uncovered: 20x10 cut from x = 10
    // leaves {0, 0, 10, 10, 0}. An op 0 record is replaced by its leftover parts, or vanishes if
    // fully covered; cutting the middle from 30x30 leaves eight 10x10 pieces. Op 1 records stay as
    // they are.
    const std::vector<Case> cases = {
        {"covers a persistent record",
         {{10, 10, 10, 10, 2}},
         {0, 0, 50, 50},
         {{10, 10, 10, 10, 1}}},
        {"covers a one-shot record",
         {{10, 10, 10, 10, 0}, {0, 0, 1, 1, 2}},
         {0, 0, 50, 50},
         {{0, 0, 1, 1, 1}}},
        {"meets nothing",
         {{0, 0, 10, 10, 2}, {20, 0, 5, 5, 2}},
         {100, 100, 5, 5},
         {{0, 0, 10, 10, 1}, {0, 0, 10, 10, 0}, {20, 0, 5, 5, 1}, {20, 0, 5, 5, 0}}},
        {"middle of a one-shot record, neighbours kept",
         {{0, 0, 1, 1, 2}, {0, 0, 30, 30, 0}, {40, 40, 1, 1, 1}},
         {10, 10, 10, 10},
         {{0, 0, 1, 1, 1},
          {0, 0, 1, 1, 0},
          {0, 0, 10, 10, 0},
          {0, 10, 10, 10, 0},
          {0, 20, 10, 10, 0},
          {10, 0, 10, 10, 0},
          {20, 0, 10, 10, 0},
          {20, 10, 10, 10, 0},
          {20, 20, 10, 10, 0},
          {10, 20, 10, 10, 0},
          {40, 40, 1, 1, 1}}},
        {"edge of a persistent record",
         {{0, 0, 20, 10, 2}},
         {10, 0, 20, 10},
         {{0, 0, 20, 10, 1}, {0, 0, 10, 10, 0}}},
    };
    ScreenFixture f;
    for (const auto& c : cases) {
        WRect rc(0, 0, 50, 50);
        // The operation rewrites the table, so every case needs a fresh surface.
        CFrameSurface s(&f.buffer, &rc);
        for (const auto& r : c.in)
            AddRecord(s, WRect(r.x, r.y, r.w, r.h), r.op);
        s.ReCalSurfaceByExcludeRect(&c.ex);
        EXPECT_TRUE(s.CheckInvariants()) << c.name;
        EXPECT_EQ(Records(s), c.out) << c.name;
    }
}

TEST(FrameSurface, MoveShiftsDrawnRecordsOnly) {
    ScreenFixture f;
    WRect rc(100, 100, 20, 20);
    CFrameSurface s(&f.buffer, &rc);
    AddRecord(s, WRect(100, 100, 20, 20), 2);
    AddRecord(s, WRect(90, 90, 40, 40), 2, true);
    // Move takes an absolute position. From (100, 100) the shift is (+10, +20), applied to the
    // drawn record and the bitmap's rect, while the background record stays at (90, 90).
    s.Move(110, 120);
    WRect out;
    s.GetRect(&out);
    EXPECT_EQ(out.x, 110);
    EXPECT_EQ(out.y, 120);
    EXPECT_EQ(s.GetSurfaceBitmap()->rect.x, 110);
    const std::vector<Rec> want = {{110, 120, 20, 20, 2}, {90, 90, 40, 40, 2}};
    EXPECT_EQ(Records(s), want);
}

TEST(FrameSurface, AggregateAndTransformsTouchDrawnRecordsOnce) {
    ScreenFixture f;
    WRect rc(0, 0, 10, 10);
    CFrameSurface s(&f.buffer, &rc);
    AddRecord(s, WRect(0, 0, 5, 5), 2);
    AddRecord(s, WRect(5, 5, 5, 5), 2);
    CMemBitmap bg(nullptr, &rc);
    s.AddDirtyRect(&rc, 255, &bg, /*toHead=*/true, /*plusOffset=*/false, /*background=*/true);
    s.Aggregate();
    const std::vector<Rec> want = {{0, 0, 10, 10, 2}, {0, 0, 10, 10, 2}};
    EXPECT_EQ(Records(s), want);
    s.Stretch(2.0f, 3.0f);
    EXPECT_EQ(s.GetSurfaceBitmap()->PixelWidth(), 20);
    EXPECT_EQ(s.GetSurfaceBitmap()->PixelHeight(), 30);
    EXPECT_EQ(bg.PixelWidth(), 10);  // background records are left alone
    const std::vector<Rec> stretched = {{0, 0, 10, 10, 2}, {0, 0, 20, 30, 2}};
    EXPECT_EQ(Records(s), stretched);
    s.GetSurfaceBitmap()->rect.w = 1;
    EXPECT_EQ(s.FilpSurface(3.7f), nullptr);
    EXPECT_EQ(s.GetDirtyTable()->last->w, 20);
}

TEST(FrameSurface, SaveAndRestoreThePictures) {
    ScreenFixture f;
    WRect rc(0, 0, 4, 4);
    CFrameSurface s(&f.buffer, &rc);
    // Fill colours have red in the low byte, while PixelAt returns red in the high byte, so
    // 0x0000FF reads back as 0xFF0000.
    s.FillRect(&rc, 0x0000FF);
    s.Save();
    s.FillRect(&rc, 0x00FF00);
    s.Restore();
    EXPECT_EQ(PixelAt(s.GetSurfaceBitmap(), 1, 1), 0xFF0000u);  // red as 0xRRGGBB
}

TEST(FrameSurface, Backgrounds) {
    ScreenFixture f(100, 100);
    f.screen.FillSolidRect(0, 0, 100, 100, 0x00FF00);
    // A single red pixel on green serves as a position marker: screen (20, 20) is (10, 10) in a
    // picture starting at (10, 10), and (5, 5) in one starting at (15, 15).
    f.screen.FillSolidRect(20, 20, 1, 1, 0x0000FF);
    WRect rc(0, 0, 100, 100);
    CFrameSurface s(&f.buffer, &rc);
    WRect a(0, 0, 100, 100), b(10, 10, 20, 20);
    CMemBitmap* bgA = s.AddBackGround(&a, nullptr);  // what the window shows
    CMemBitmap* bgB = s.AddBackGround(&b, nullptr);
    EXPECT_EQ(s.backgroundCount, 2);
    EXPECT_EQ(PixelAt(bgB, 10, 10), 0xFF0000u);

    // Spans 90 to 110 and so sticks out past the 100-pixel background; partial cover yields null.
    WRect half(90, 90, 20, 20);
    EXPECT_EQ(s.GetBestFitBackGround(&half), nullptr);
    WRect inner(15, 15, 10, 10);
    // The result is a separate bitmap cut to the requested rectangle, and the caller must delete
    // it.
    CMemBitmap* fit = s.GetBestFitBackGround(&inner);
    ASSERT_NE(fit, nullptr);
    EXPECT_EQ(fit->rect.x, 15);
    EXPECT_EQ(PixelAt(fit, 5, 5), 0xFF0000u);
    EXPECT_EQ(PixelAt(fit, 0, 0), 0x00FF00u);
    delete fit;

    s.MergeBackGroundBmp();  // A contains B: A goes, B stays
    EXPECT_EQ(s.backgroundCount, 1);
    EXPECT_EQ(s.backgroundFirst, bgB);
    EXPECT_EQ(s.backgroundLast, bgB);
    // Merging only takes bgA off the list, so the test still has to delete it.
    delete bgA;
    delete bgB;
}

TEST(FrameSurface, MergeBackGroundsKeepsApartOnesAndDropsEqualOnes) {
    ScreenFixture f(50, 50);
    WRect rc(0, 0, 50, 50);
    CFrameSurface s(&f.buffer, &rc);
    WRect a(0, 0, 10, 10), b(20, 20, 10, 10), c(20, 20, 10, 10);
    CMemBitmap* ba = s.AddBackGround(&a, nullptr);
    CMemBitmap* bb = s.AddBackGround(&b, nullptr);
    CMemBitmap* bc = s.AddBackGround(&c, nullptr);
    s.MergeBackGroundBmp();
    // a and b are apart (prev stays a); a and c apart too; so nothing is dropped.
    EXPECT_EQ(s.backgroundCount, 3);
    // On `s` the equal pair b and c both survive because a separate one precedes them. This
    // surface lists just that pair, reusing the existing bitmaps, so they meet directly and one
    // goes.
    CFrameSurface t(&f.buffer, &rc);
    t.AddBackGround(&b, bb);
    t.AddBackGround(&c, bc);
    t.MergeBackGroundBmp();  // equal: the earlier one is marked
    EXPECT_EQ(t.backgroundCount, 1);
    EXPECT_EQ(t.backgroundFirst, bc);
    delete ba;
    delete bb;
    delete bc;
}
