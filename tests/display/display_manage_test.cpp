// The display manager on a headless window: the current display, painting and flushing
// surfaces, opacity, viewports, the excluder of covered areas, the image cache, and the
// banded composition against each operation run whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "display_fixture.h"
#include "support/bmp_file.h"
#include "vexo/display/display_manage.h"

using vexo::display::testing::PixelAt;
using vexo::platform::CHeadlessWindow;
using vexo::platform::Rect;

namespace {

// Tests that run a display manager over a headless window and read back both its pixels and the
// rectangles copied to it. The usual path is to draw on a surface, set its dirty records, mark it
// updated, list it with the manager and call FlushSurface. Fill colours carry red in the low byte
// while the window is read as 0xRRGGBB, so a fill of 0x0000FF is expected as 0xFF0000. A memory
// surface outlives a flush unless its destroy flag is set, so tests take it off the list before
// deleting it; a flush deletes the offline ones.
constexpr int kW = 120, kH = 90;

struct DisplayFixture {
    DisplayFixture() : win(kW, kH), dm(&win, kW, kH) {}
    uint32_t Window(int x, int y) { return PixelAt(win.Framebuffer(), x, y); }
    // Declared before dm, because the manager is built from a pointer to the window; members are
    // destroyed in reverse, so the window also outlives it.
    CHeadlessWindow win;
    CDisplayManage dm;
};

// A surface that says when it is deleted.
struct Watched : CMemoryFrameSurface {
    Watched(CScreenBuffer* b, const WRect* rc, bool* gone)
        : CMemoryFrameSurface(b, rc), gone(gone) {}
    // Setting the flag here tells deletion apart from mere removal from the list. The bool belongs
    // to the test and must outlive the surface.
    ~Watched() override { *gone = true; }
    bool* gone;
};

// The same watch on a plain CFrameSurface, the kind that a flush deletes once it has dealt with
// it.
struct WatchedOffline : CFrameSurface {
    WatchedOffline(CScreenBuffer* b, const WRect* rc, bool* gone)
        : CFrameSurface(b, rc), gone(gone) {}
    ~WatchedOffline() override { *gone = true; }
    bool* gone;
};

// Paints r in colour on a surface clipped to r.
void Paint(CFrameSurface* s, WRect r, int colour) {
    // The clip rectangle stays set after the call. The fill also leaves a dirty record on the
    // surface, so tests that want records of their own clear the table first.
    s->SetClipRect(&r);
    s->FillRect(&r, colour);
}

// Rect holds edges, whereas WRect holds a position and a size: WRect(10, 10, 60, 20) matches
// Rect{10, 10, 70, 30}.
bool SameRect(const Rect& a, const Rect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

struct RootSpy : CWidgetDisplayInterface {
    void InvalidateScreenRectFromDisplay(WRect* r, bool flag) override {
        // Copied by value, so the test can compare the rectangle after the call has returned.
        last = *r;
        lastFlag = flag;
        ++calls;
    }
    WRect last;
    bool lastFlag = false;
    int calls = 0;
};

using vexo::testing::WriteBmpFile;

}  // namespace

TEST(DisplayManage, ConstructionAndCurrentDisplay) {
    CDisplayManage inert;
    // A manager built without a window has no screen buffer, and flushing it must still return
    // quietly with 0.
    EXPECT_EQ(inert.GetScreenBuffer(), nullptr);
    EXPECT_EQ(inert.FlushSurface(), 0);
    {
        DisplayFixture f;
        EXPECT_EQ(GetCurrentDisplay(), &f.dm);
        EXPECT_FALSE(f.dm.IsDisplayReady());
        f.dm.SetDisplayReady(true);
        EXPECT_TRUE(f.dm.IsDisplayReady());
        EXPECT_EQ(f.dm.GetScreenBuffer()->width, kW);
        EXPECT_EQ(f.dm.font.GetLogFont().height, -13);
        EXPECT_EQ(f.dm.GetScreenBuffer()->GetFont(), &f.dm.font);
        {
            DisplayFixture g;
            EXPECT_EQ(GetCurrentDisplay(), &g.dm);
        }
        // The newer one was current; its end leaves none (not the older one).
        EXPECT_EQ(GetCurrentDisplay(), nullptr);
    }
    EXPECT_EQ(GetCurrentDisplay(), nullptr);
    FlushCurrentDisplay();  // nothing to do, no crash
    AddSurfaceToCurrentDisplay(nullptr);
}

TEST(DisplayManage, InvalidateGoesToTheRootAndEraseFillsTheWindow) {
    DisplayFixture f;
    WRect r(1, 2, 3, 4);
    f.dm.InvalidateScreenRectFromDisplay(&r, /*flag=*/true);  // no root yet: nothing
    RootSpy root;
    f.dm.RegisterRootContainer(&root);
    f.dm.InvalidateScreenRectFromDisplay(&r, /*flag=*/true);
    EXPECT_EQ(root.calls, 1);
    EXPECT_TRUE(CRectOp::IsRectSame(&root.last, &r));
    EXPECT_TRUE(root.lastFlag);
    f.dm.SetBackGroundColor(0x0000FF);
    f.dm.EraseScreen(&r);
    // The rectangle covers columns 1 to 3 and rows 2 to 5, so the points read are its first pixel,
    // its last pixel and the first column beyond it.
    EXPECT_EQ(f.Window(1, 2), 0xFF0000u);
    EXPECT_EQ(f.Window(3, 5), 0xFF0000u);
    EXPECT_EQ(f.Window(4, 5), 0u);
}

TEST(DisplayManage, PaintReachesTheWindowAsMergedRectangles) {
    DisplayFixture f;
    WRect r(10, 10, 60, 20);
    CFrameSurface* s = f.dm.BeginPaint(&r);
    // BeginPaint only creates the surface; it enters the manager's list at EndPaint.
    EXPECT_EQ(f.dm.IsFrameSurfaceAlreadyIn(s), 0);
    // The halves cover columns 10 to 39 and 40 to 69. They share an edge and together fill r,
    // which lets their records merge into one copy.
    WRect left(10, 10, 30, 20), right(40, 10, 30, 20);
    s->SetClipRect(&r);
    s->FillRect(&left, 0x0000FF);
    s->FillRect(&right, 0x00FF00);
    // Drops whatever was recorded so far, so that the next TakeFrames holds only what EndPaint
    // causes.
    f.win.TakeFrames();
    // The surface is deleted in here, so s must not be used afterwards.
    f.dm.EndPaint(s);  // lists, flushes, deletes
    EXPECT_EQ(f.dm.GetSurfaceCount(), 0);
    EXPECT_EQ(f.Window(10, 10), 0xFF0000u);
    EXPECT_EQ(f.Window(69, 29), 0x00FF00u);
    EXPECT_EQ(f.Window(70, 29), 0u);
    const auto frames = f.win.TakeFrames();
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_EQ(frames[0].size(), 1u);  // the two touching records arrive as one copy
    EXPECT_TRUE(SameRect(frames[0][0], Rect{10, 10, 70, 30}));
    EXPECT_TRUE(f.dm.CheckInvariants());
}

TEST(DisplayManage, FrameByFrameOnlyTheTouchedRectanglesReachTheWindow) {
    DisplayFixture f;
    WRect r(0, 0, 10, 10);
    CMemoryFrameSurface* mem = f.dm.BeginMemoryPaint(&r);
    Paint(mem, r, 0x0000FF);
    f.dm.EndMemoryPaint(mem);
    // Goes to f.dm, which became the current display when it was constructed.
    AddSurfaceToCurrentDisplay(mem);
    struct Step {
        int moveTo;    // where the memory surface goes before the flush, -1: stays
        bool updated;  // marked for this flush
        bool paint;    // an offline paint of (100, 80, 5, 5) joins the flush
        std::vector<Rect> want;
    };
    // Wanted rectangles are edges: the 10 by 10 surface moved to x 20 gives {20, 0, 30, 10}, and
    // the paint of 5 by 5 at 100, 80 gives {100, 80, 105, 85}.
    const std::vector<Step> steps = {
        {-1, true, false, {{0, 0, 10, 10}}},
        {20, true, false, {{20, 0, 30, 10}}},
        {-1, false, false, {}},  // nothing updated: a frame without copies is not opened
        // The painting first, the memory surface's picture over it.
        {40, true, true, {{100, 80, 105, 85}, {40, 0, 50, 10}}},
    };
    f.win.TakeFrames();
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& st = steps[i];
        if (st.moveTo >= 0) {
            mem->Move(unsigned(st.moveTo), 0);
        }
        // Set anew before each flush, because compositing a memory surface clears its updated
        // mark.
        mem->SetUpdated(st.updated);
        if (st.paint) {
            WRect p(100, 80, 5, 5);
            CFrameSurface* s = f.dm.BeginPaint(&p);
            Paint(s, p, 0x00FF00);
            // Finishing the surface itself and then listing it, instead of calling the manager's
            // EndPaint, avoids a flush at this point. The paint then shares one frame with the
            // memory surface. It is listed after mem, yet its copy is expected first.
            s->EndPaint();
            f.dm.AddFrameSurface(s);
        }
        f.dm.FlushSurface();
        const auto frames = f.win.TakeFrames();
        // A flush with nothing to copy must record no frame at all, not a frame with an empty
        // list.
        if (st.want.empty()) {
            EXPECT_TRUE(frames.empty()) << i;
            continue;
        }
        ASSERT_EQ(frames.size(), 1u) << i;
        ASSERT_EQ(frames[0].size(), st.want.size()) << i;
        for (size_t k = 0; k < st.want.size(); ++k)
            EXPECT_TRUE(SameRect(frames[0][k], st.want[k])) << i << " " << k;
    }
    // The picture stays where it was drawn: the window keeps the trail (no background
    // was saved), and the last position is red.
    EXPECT_EQ(f.Window(45, 5), 0xFF0000u);
    EXPECT_EQ(f.Window(102, 82), 0x00FF00u);
    // The list holds a plain pointer, so the surface has to leave it before being deleted.
    f.dm.RemoveFrameSurface(mem);
    delete mem;
}

TEST(DisplayManage, ScreenBufferFlush) {
    DisplayFixture f;
    CScreenBuffer* b = f.dm.GetScreenBuffer();
    b->FlushToScreen();  // nothing written: nothing copied
    EXPECT_TRUE(f.win.TakeChangedRects().empty());
    // The two span 0 to 50 and 50 to 80 at the same height, so they reach the window as one
    // rectangle, 0 to 80.
    WRect a(0, 0, 50, 20), c(50, 0, 30, 20);
    b->AddDirtyRect(&a);
    b->AddDirtyRect(&c);
    b->FlushToScreen();
    auto rects = f.win.TakeChangedRects();
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_TRUE(SameRect(rects[0], Rect{0, 0, 80, 20}));
    // The flush empties the table, which is why a second one right after it copies nothing.
    EXPECT_EQ(b->GetDirtyTable()->GetCount(), 0);
    b->FlushToScreen();
    EXPECT_TRUE(f.win.TakeChangedRects().empty());
    // Cut to the buffer; a rectangle that another covers is not copied again.
    WRect off(100, 80, 50, 50), all(0, 0, kW, kH), inner(10, 10, 5, 5), beyond(500, 0, 5, 5);
    // The buffer is 120 by 90. The rectangle at 100, 80 is cut to 20 by 10, the one at x 500 has
    // nothing left and is dropped, and the small one stays whole, which makes two copies.
    b->AddDirtyRect(&inner);
    b->AddDirtyRect(&off);
    b->AddDirtyRect(&beyond);
    b->FlushToScreen();
    rects = f.win.TakeChangedRects();
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_TRUE(SameRect(rects[1], Rect{100, 80, kW, kH}));
    // The small rectangle is added both before and after the full one, and the full one twice. One
    // copy must remain, so a covered entry is dropped wherever it stands and duplicates do not
    // remove each other.
    b->AddDirtyRect(&inner);
    b->AddDirtyRect(&all);
    b->AddDirtyRect(&inner);
    b->AddDirtyRect(&all);
    b->FlushToScreen();
    rects = f.win.TakeChangedRects();
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_TRUE(SameRect(rects[0], Rect{0, 0, kW, kH}));
    // The window context given back stays usable.
    b->doubleBuffered = false;
    // Without double buffering the buffer hands out the window's own context, so releasing it must
    // not destroy it. The fill after the release proves that it still draws.
    vexo::platform::CDrawContext* dc = b->CreateBufferDC();
    EXPECT_EQ(dc, b->GetScreenCDC());
    b->ReleaseBufferDC(dc);
    EXPECT_TRUE(dc->FillSolidRect(0, 0, 1, 1, 0xFFFFFF));
    b->doubleBuffered = true;
}

TEST(DisplayManage, FlushWithoutSurfacesLeavesTheWindowAlone) {
    DisplayFixture f;
    WRect a(0, 0, 5, 5);
    f.dm.GetScreenBuffer()->AddDirtyRect(&a);  // dirty from before
    // The screen buffer has a dirty rectangle waiting, but with no surface listed the flush
    // returns 0 before copying anything.
    EXPECT_EQ(f.dm.FlushSurface(), 0);
    EXPECT_TRUE(f.win.TakeChangedRects().empty());
}

TEST(DisplayManage, SurfacesThatAreNotUpdated) {
    DisplayFixture f;
    WRect r(0, 0, 10, 10);
    bool memGone = false, offGone = false;
    // Neither surface is marked updated, so the flush composites neither but still settles both:
    // the memory surface has its paint finished and stays listed, the offline one is deleted.
    auto* mem = new Watched(f.dm.GetScreenBuffer(), &r, &memGone);
    auto* off = new WatchedOffline(f.dm.GetScreenBuffer(), &r, &offGone);
    Paint(mem, r, 0x0000FF);
    Paint(off, r, 0x0000FF);
    f.dm.AddFrameSurface(mem);
    f.dm.AddFrameSurface(off);
    f.dm.AddFrameSurface(mem);  // already listed: unchanged
    EXPECT_EQ(f.dm.GetSurfaceCount(), 2);
    f.dm.FlushSurface();
    EXPECT_EQ(f.Window(0, 0), 0u);  // neither was composited
    EXPECT_TRUE(mem->IsPaintFinished());
    EXPECT_FALSE(memGone);
    EXPECT_TRUE(offGone);
    EXPECT_EQ(f.dm.GetSurfaceCount(), 1);
    EXPECT_EQ(f.dm.IsFrameSurfaceAlreadyIn(mem), 1);

    mem->SetUpdated(true);  // an animation marks it
    f.dm.FlushSurface();
    EXPECT_EQ(f.Window(0, 0), 0xFF0000u);
    // The mark is used up by the flush; whoever animates the surface has to set it again for the
    // next picture.
    EXPECT_FALSE(mem->IsUpdated());
    EXPECT_EQ(f.dm.GetSurfaceCount(), 1);  // kept
    EXPECT_EQ(f.dm.RemoveFrameSurface(mem), 1);
    EXPECT_EQ(f.dm.RemoveFrameSurface(mem), 0);
    delete mem;
}

TEST(DisplayManage, RemoveAndDestroyFlagsOfAMemorySurface) {
    DisplayFixture f;
    WRect r(0, 0, 10, 10);
    bool gone = false;
    auto* mem = new Watched(f.dm.GetScreenBuffer(), &r, &gone);
    f.dm.AddFrameSurface(mem);
    // The remove flag makes the flush take the surface off the list but leaves it alive, so the
    // same object can be listed again below.
    mem->SetRemoveFlag(true);
    f.dm.FlushSurface();
    EXPECT_EQ(f.dm.GetSurfaceCount(), 0);
    EXPECT_FALSE(gone);  // removed, not deleted
    // Destroy without remove: deleted, and the list must not keep pointing at it.
    mem->SetRemoveFlag(false);
    mem->SetDestroyFlag(true);
    f.dm.AddFrameSurface(mem);
    f.dm.FlushSurface();
    EXPECT_TRUE(gone);
    EXPECT_EQ(f.dm.GetSurfaceCount(), 0);
    EXPECT_TRUE(f.dm.CheckInvariants());
    // One more flush after the deletion would run into the freed surface if the list still held
    // it.
    f.dm.FlushSurface();
}

TEST(DisplayManage, OpacityOfRecords) {
    struct Case {
        const char* name;
        int surfaceAlpha;
        int recordAlpha;
        bool background;
        uint32_t want;  // red 255 over black
    };
    // Red 255 blended over black leaves the opacity itself as the red value: 128 gives 0x80, 100
    // gives 0x64, 51 gives 0x33. A record below 255 uses its own value in place of the surface's,
    // not multiplied with it; a record at 255 falls back to the surface's 100. A background record
    // ignores both.
    const std::vector<Case> cases = {
        {"opaque", 255, 255, false, 0xFF0000},
        {"record below 255", 255, 128, false, 0x800000},
        {"surface below 255", 100, 255, false, 0x640000},
        {"record wins over surface", 100, 51, false, 0x330000},
        {"background always opaque", 100, 10, true, 0xFF0000},
    };
    for (const auto& c : cases) {
        DisplayFixture f;
        WRect r(0, 0, 10, 10);
        auto* s = f.dm.CreateNewMemorySurface(&r);
        Paint(s, r, 0x0000FF);
        // Removes the record left by the fill, which would otherwise be composited along with the
        // one under test.
        s->GetDirtyTable()->Clear();
        s->SetAlpha(c.surfaceAlpha);
        s->AddDirtyRect(&r, c.recordAlpha, nullptr, /*toHead=*/false, /*plusOffset=*/false,
                        c.background);
        s->SetUpdated(true);
        f.dm.AddFrameSurface(s);
        f.dm.FlushSurface();
        EXPECT_EQ(f.Window(5, 5), c.want) << c.name;
        f.dm.RemoveFrameSurface(s);
        delete s;
    }
}

TEST(DisplayManage, ViewportCutsAndKeepsOneShotRecordsOutsideIt) {
    DisplayFixture f;
    WRect r(0, 0, 100, 80);
    auto* s = f.dm.CreateNewMemorySurface(&r);
    Paint(s, r, 0x0000FF);
    s->GetDirtyTable()->Clear();
    // The viewport ends at 50 in both directions. The second rectangle spans 40 to 60 and is cut
    // to 40 to 50; the third starts at 70 and lies wholly outside.
    WRect vp(0, 0, 50, 50), across(40, 40, 20, 20), outside(70, 70, 5, 5);
    s->SetViewPort(&vp);
    s->AddDirtyRect(&across, -1, nullptr, /*toHead=*/false, /*plusOffset=*/true,
                    /*background=*/false);
    // Records are appended here (toHead is false), so last is the one just added.
    s->GetDirtyTable()->last->SetDrawOp(kDrawOpOnce);
    s->AddDirtyRect(&outside, -1, nullptr, /*toHead=*/false, /*plusOffset=*/true,
                    /*background=*/false);
    s->GetDirtyTable()->last->SetDrawOp(kDrawOpOnce);
    s->SetUpdated(true);
    f.dm.AddFrameSurface(s);
    f.win.TakeChangedRects();
    f.dm.FlushSurface();
    EXPECT_EQ(f.Window(49, 49), 0xFF0000u);
    EXPECT_EQ(f.Window(50, 50), 0u);
    EXPECT_EQ(f.Window(72, 72), 0u);
    const auto rects = f.win.TakeChangedRects();
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_TRUE(SameRect(rects[0], Rect{40, 40, 50, 50}));
    // The drawn one-shot record is gone; the one outside the viewport waits.
    ASSERT_EQ(s->GetDirtyTable()->GetCount(), 1);
    // The x of 70 identifies the survivor as the record outside the viewport: a one-shot record is
    // used up by being drawn, not by a flush passing over it.
    EXPECT_EQ(s->GetDirtyTable()->first->x, 70);
    f.dm.RemoveFrameSurface(s);
    delete s;
}

TEST(DisplayManage, SuspendedRecordsAreSkippedOnce) {
    DisplayFixture f;
    WRect r(0, 0, 20, 20);
    auto* s = f.dm.CreateNewMemorySurface(&r);
    Paint(s, r, 0x0000FF);
    // Suspension lasts for one flush. The flush skips the record and sets its operation back to 2,
    // so the next flush draws it, provided the surface is marked updated again.
    s->GetDirtyTable()->first->SetDrawOp(kDrawOpSuspended);
    s->SetUpdated(true);
    f.dm.AddFrameSurface(s);
    f.dm.FlushSurface();
    EXPECT_EQ(f.Window(5, 5), 0u);
    EXPECT_EQ(s->GetDirtyTable()->first->GetDrawOp(), 2u);
    s->SetUpdated(true);
    f.dm.FlushSurface();
    EXPECT_EQ(f.Window(5, 5), 0xFF0000u);
    f.dm.RemoveFrameSurface(s);
    delete s;
}

TEST(DisplayManage, ExcluderRunsForWidgetMemorySurfaces) {
    DisplayFixture f;
    WRect r(0, 0, 40, 20), above(20, 0, 20, 20);
    auto* s = f.dm.CreateNewMemorySurface(&r);
    Paint(s, r, 0x0000FF);
    int widget = 0;
    // The excluder runs for surfaces that have a widget. Any address will do, as the test only
    // checks that the same pointer comes back.
    s->SetWidget(&widget);
    struct Ctx {
        WRect ex;
        int calls = 0;
        void* widget = nullptr;
    } ctx{above};
    // The flush calls this with the surface, its widget and the context pointer registered
    // alongside. The callback takes columns 20 to 39 out of the 40 wide surface before it is
    // composited, so column 19 is drawn and column 20 is not.
    f.dm.SetOverlapExcluder(
        [](CFrameSurface* surface, void* w, void* c) {
            auto* cx = static_cast<Ctx*>(c);
            ++cx->calls;
            cx->widget = w;
            surface->ReCalSurfaceByExcludeRect(&cx->ex);
        },
        &ctx);
    s->SetUpdated(true);
    f.dm.AddFrameSurface(s);
    f.dm.FlushSurface();
    EXPECT_EQ(ctx.calls, 1);
    EXPECT_EQ(ctx.widget, &widget);
    EXPECT_EQ(f.Window(19, 5), 0xFF0000u);
    EXPECT_EQ(f.Window(20, 5), 0u);  // the sibling above is left alone
    f.dm.RemoveFrameSurface(s);
    delete s;
}

TEST(DisplayManage, ImageCache) {
    DisplayFixture f;
    // The picture has three vertical bands: four red columns, two black and two white.
    const std::string path = WriteBmpFile("cache", 8, 4, [](int x, int) {
        return x < 4 ? 0xFF0000u : (x < 6 ? 0x000000u : 0xFFFFFFu);
    });
    auto* res =
        static_cast<CWidgetResource*>(f.dm.LoadImageA(path.c_str(), "BMP_MASK:2,4,0,2,4,6,0,2,4,"));
    ASSERT_NE(res, nullptr);
    EXPECT_EQ(res->width, 8);
    EXPECT_EQ(res->height, 4);
    ASSERT_NE(res->mask1, nullptr);
    ASSERT_NE(res->mask2, nullptr);
    EXPECT_EQ(PixelAt(res->mask1->GetSafeHandle(), 1, 3), 0u);
    EXPECT_EQ(PixelAt(res->mask2->GetSafeHandle(), 1, 3), 0xFFFFFFu);
    // The path alone is the key: a second load with other options returns the entry made by the
    // first, and the count stays at 1.
    EXPECT_EQ(f.dm.LoadImageA(path.c_str(), ""), res);  // same handle, options ignored
    EXPECT_EQ(f.dm.resourceCount, 1);

    // A file that cannot be loaded still gives an entry, with a null image and zero width, and
    // that entry is cached too. Callers therefore have to look at image, not only at the returned
    // pointer.
    auto* missing = static_cast<CWidgetResource*>(f.dm.LoadImageA("/nonexistent/x.bmp", nullptr));
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->image, nullptr);
    EXPECT_EQ(missing->width, 0);
    EXPECT_EQ(f.dm.LoadImageA("/nonexistent/x.bmp", nullptr), missing);

    // Names of up to 255 characters are accepted. At 256 both AddResource and LoadImageA return
    // null instead of storing a shortened name.
    const std::string longName(256, 'a');
    EXPECT_EQ(f.dm.AddResource(longName.c_str(), nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(f.dm.LoadImageA(longName.c_str(), nullptr), nullptr);
    const std::string longest(255, 'a');
    CWidgetResource* kept = f.dm.AddResource(longest.c_str(), nullptr, nullptr, nullptr);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(f.dm.GetResource(longest.c_str()), kept);
    EXPECT_EQ(f.dm.GetResource("A"), nullptr);
    EXPECT_EQ(kept->isMe(longest.c_str()), 1);
    std::remove(path.c_str());
}

// A later opaque copy that writes every pixel of an earlier operation hides it; one whose
// record reaches past its own pixels does not (what lies outside them stays visible).
TEST(DisplayManage, BandedCompositeSkipsOnlyWhatIsWrittenAgain) {
    struct Layer {
        WRect pixels, record;
        int alpha;
    };
    // In the first scene the opaque layer writes all of the translucent one, which may be skipped.
    // In the second the later record spans 60 by 60 but only 30 by 30 pixels exist, so the earlier
    // square must still show from 30 to 50. In the third an opaque layer hides two translucent
    // ones, and a further translucent layer has to blend onto it.
    const std::vector<std::vector<Layer>> scenes = {
        {{{10, 10, 40, 40}, {10, 10, 40, 40}, 128}, {{0, 0, 100, 100}, {0, 0, 100, 100}, 255}},
        {{{10, 10, 40, 40}, {10, 10, 40, 40}, 255}, {{0, 0, 30, 30}, {0, 0, 60, 60}, 255}},
        {{{10, 10, 40, 40}, {10, 10, 40, 40}, 90},
         {{5, 5, 60, 60}, {5, 5, 60, 60}, 200},
         {{0, 0, 80, 80}, {0, 0, 80, 80}, 255},
         {{20, 20, 10, 10}, {20, 20, 10, 10}, 60}},
    };
    for (size_t scene = 0; scene < scenes.size(); ++scene) {
        std::vector<uint32_t> pictures[2];
        for (int way = 0; way < 2; ++way) {
            // Way 0 composes in bands, way 1 runs each operation whole; everything else in the
            // loop body is the same for both.
            vexo::display::SetBandedComposite(way == 0);
            DisplayFixture f;
            std::vector<CMemoryFrameSurface*> surfaces;
            // Restarted for each way, so that both step through the same colours.
            uint32_t colour = 0x204060;
            for (const Layer& l : scenes[scene]) {
                WRect r = l.pixels;
                CMemoryFrameSurface* s = f.dm.CreateNewMemorySurface(&r);
                s->SetClipRect(&r);
                s->FillRect(&r, int(colour));
                colour = (colour * 7 + 0x1F3D5B) & 0xFFFFFF;
                s->GetDirtyTable()->Clear();
                s->SetAlpha(l.alpha);
                WRect rec = l.record;
                // Replaces the fill's own record with one that may be larger than the pixels
                // behind it.
                s->AddDirtyRect(&rec, -1, nullptr, /*toHead=*/false, /*plusOffset=*/true,
                                /*background=*/false);
                s->SetUpdated(true);
                f.dm.AddFrameSurface(s);
                surfaces.push_back(s);
            }
            f.dm.FlushSurface();
            const auto* fb = f.win.Framebuffer();
            // The pixels are copied out because the window ends with the fixture at the close of
            // this pass.
            pictures[way].assign(fb->Bits32(), fb->Bits32() + fb->PixelCount());
            for (auto* s : surfaces) {
                f.dm.RemoveFrameSurface(s);
                delete s;
            }
        }
        EXPECT_EQ(pictures[0], pictures[1]) << scene;
    }
    // The switch is a free function rather than a setting of one manager, so it outlasts the
    // fixtures; banding is turned back on for later tests.
    vexo::display::SetBandedComposite(true);
}

TEST(DisplayManage, BandedCompositeEqualsEachOperationWhole) {
    // Random scenes of overlapping opaque, translucent and background records (some in a
    // viewport, some reaching outside the window), composed both ways: the same window.
    for (int scene = 0; scene < 30; ++scene) {
        std::vector<uint32_t> pictures[2];
        std::vector<std::vector<Rect>> frames[2];
        for (int way = 0; way < 2; ++way) {
            vexo::display::SetBandedComposite(way == 0);
            // Seeding with the scene number in each pass makes both ways draw the same random
            // sequence. A draw made in only one of them would shift all later values and compare
            // two different scenes.
            std::mt19937 rng{uint32_t(scene)};
            // Both ends are included: pick(1, 6) takes the remainder by 6 and adds 1. The call
            // needs hi to be no less than lo.
            auto pick = [&](int lo, int hi) { return lo + int(rng() % unsigned(hi - lo + 1)); };
            DisplayFixture f;
            std::vector<CMemoryFrameSurface*> surfaces;
            for (int i = pick(1, 6); i > 0; --i) {
                // Positions run from -20 up to 120 across and 90 down, so a surface can be cut by
                // any side of the window or lie just outside it.
                WRect r(pick(-20, kW), pick(-20, kH), pick(1, 100), pick(1, 100));
                CMemoryFrameSurface* s = f.dm.CreateNewMemorySurface(&r);
                s->SetClipRect(&r);
                s->FillRect(&r, int(rng() & 0xFFFFFF));
                // A second colour inside the first reveals pixels fetched from a wrong offset,
                // which a single flat colour would hide.
                WRect inner(r.x + 3, r.y + 3, r.w / 2, r.h / 2);
                s->FillRect(&inner, int(rng() & 0xFFFFFF));
                s->GetDirtyTable()->Clear();
                s->SetAlpha(rng() % 2 ? 255 : pick(0, 255));
                for (int k = pick(1, 3); k > 0; --k) {
                    // A record starts up to half way into the surface and can be as large as all
                    // of it, so it may reach beyond the pixels: for a width of 40 it can start at
                    // 20 and end at 60.
                    WRect part(r.x + pick(0, r.w / 2), r.y + pick(0, r.h / 2), pick(1, r.w),
                               pick(1, r.h));
                    s->AddDirtyRect(&part, rng() % 3 ? -1 : pick(0, 255), nullptr, /*toHead=*/false,
                                    /*plusOffset=*/true, rng() % 5 == 0);
                }
                if (rng() % 4 == 0) {
                    // The left half only; the added 1 keeps the viewport from being empty when the
                    // surface is one pixel wide.
                    WRect vp(r.x, r.y, r.w / 2 + 1, r.h);
                    s->SetViewPort(&vp);
                }
                s->SetUpdated(true);
                f.dm.AddFrameSurface(s);
                surfaces.push_back(s);
            }
            f.win.TakeFrames();
            f.dm.FlushSurface();
            frames[way] = f.win.TakeFrames();
            const auto* fb = f.win.Framebuffer();
            pictures[way].assign(fb->Bits32(), fb->Bits32() + fb->PixelCount());
            for (auto* s : surfaces) {
                f.dm.RemoveFrameSurface(s);
                delete s;
            }
        }
        EXPECT_EQ(pictures[0], pictures[1]) << scene;
        // Equal pixels are not enough. The frames must also list the same rectangles in the same
        // order, so banding may change how a picture is composed but not what is reported to the
        // window. The sizes are checked first because the loops index both lists.
        ASSERT_EQ(frames[0].size(), frames[1].size()) << scene;
        for (size_t i = 0; i < frames[0].size(); ++i) {
            ASSERT_EQ(frames[0][i].size(), frames[1][i].size()) << scene;
            for (size_t k = 0; k < frames[0][i].size(); ++k)
                EXPECT_TRUE(SameRect(frames[0][i][k], frames[1][i][k])) << scene;
        }
    }
    vexo::display::SetBandedComposite(true);
}
