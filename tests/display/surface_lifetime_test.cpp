// Lists that surfaces and backgrounds stand in, and the end of surfaces that nobody ends:
// a capture shared by several surfaces, a display manager that is not the current one,
// the surface of a thread that ended without EndPaint, and a flicker-free context
// without a target.
#include <gtest/gtest.h>

#include <thread>

#include "display_fixture.h"
#include "vexo/display/display_manage.h"
#include "vexo/display/mem_bitmap.h"

using vexo::display::testing::PixelAt;
using vexo::display::testing::ScreenFixture;
using vexo::platform::CHeadlessWindow;

namespace {

// The backgrounds of s, walked through the surface's own list.
std::vector<CMemBitmap*> Backgrounds(const CFrameSurface& s) {
    std::vector<CMemBitmap*> out;
    for (CMemBitmap* b = s.NextBackGround(nullptr); b; b = s.NextBackGround(b)) {
        out.push_back(b);
    }
    return out;
}

TEST(SurfaceBackgrounds, OneCaptureInTwoSurfacesKeepsEachListItsOwn) {
    ScreenFixture f(100, 100);
    WRect rc(0, 0, 100, 100);
    CFrameSurface first(&f.buffer, &rc), second(&f.buffer, &rc);
    WRect a(0, 0, 10, 10), shared(20, 20, 10, 10), c(40, 40, 10, 10), d(60, 60, 10, 10);
    CMemBitmap* ba = first.AddBackGround(&a, nullptr);
    CMemBitmap* bs = first.AddBackGround(&shared, nullptr);
    CMemBitmap* bc = second.AddBackGround(&c, nullptr);
    second.AddBackGround(&shared, bs);  // the same capture restores under both
    CMemBitmap* bd = first.AddBackGround(&d, nullptr);

    // What first captured later does not walk into second's list.
    CMemBitmap* wrong = second.GetBestFitBackGround(&d);
    EXPECT_EQ(wrong, nullptr);
    delete wrong;
    EXPECT_EQ(second.backgroundCount, 2);
    EXPECT_EQ(second.backgroundLast, bs);
    EXPECT_EQ(Backgrounds(second), (std::vector<CMemBitmap*>{bc, bs}));
    EXPECT_EQ(Backgrounds(first), (std::vector<CMemBitmap*>{ba, bs, bd}));

    // Merging one list leaves the other alone; listing a bitmap twice lists it once.
    WRect all(0, 0, 100, 100);
    CMemBitmap* ball = second.AddBackGround(&all, nullptr);
    second.AddBackGround(&all, ball);
    second.MergeBackGroundBmp();
    EXPECT_EQ(Backgrounds(first), (std::vector<CMemBitmap*>{ba, bs, bd}));
    EXPECT_EQ(second.backgroundCount, 2);
    for (CMemBitmap* b : {ba, bs, bc, bd, ball}) {
        delete b;
    }
}

struct Window {
    Window() : win(60, 40), dm(&win, 60, 40) {}
    uint32_t Pixel(int x, int y) { return PixelAt(win.Framebuffer(), x, y); }
    CHeadlessWindow win;
    CDisplayManage dm;
};

TEST(DisplayManagers, EndPaintShowsOnItsOwnWindowWhenAnotherIsCurrent) {
    Window older;
    Window newer;  // the current display manager now
    ASSERT_EQ(GetCurrentDisplay(), &newer.dm);
    WRect r(0, 0, 60, 40);
    CFrameSurface* s = older.dm.BeginPaint(&r);
    s->SetClipRect(&r);
    s->FillRect(&r, 0x00FF00);
    older.dm.EndPaint(s);
    EXPECT_EQ(older.Pixel(30, 20), 0x00FF00u);
    EXPECT_EQ(older.dm.GetSurfaceCount(), 0);
    EXPECT_EQ(newer.Pixel(30, 20), 0x000000u);
}

TEST(DisplayManagers, SurfaceOfAThreadThatEndedWithoutEndPaintGoesAtTheNextFlush) {
    Window w;
    std::thread painter([&w]() {
        WRect r(0, 0, 10, 10);
        CFrameSurface* s = w.dm.CreateFrameSurface(&r);
        s->SetClipRect(&r);
        s->FillRect(&r, 0xFF0000);  // then the thread ends without ending the surface
    });
    painter.join();
    ASSERT_EQ(w.dm.GetSurfaceCount(), 1);
    w.dm.FlushSurface();
    EXPECT_EQ(w.dm.GetSurfaceCount(), 0);
    EXPECT_EQ(w.Pixel(5, 5), 0x000000u);  // never ended: not shown
    EXPECT_TRUE(w.dm.CheckInvariants());
}

TEST(DisplayManagers, ThreadEndingAfterItsDisplayManagerIsHarmless) {
    auto w = std::make_unique<Window>();
    bool drawn = false;
    std::mutex m;
    std::condition_variable cv;
    bool gone = false;
    std::thread painter([&]() {
        WRect r(0, 0, 10, 10);
        w->dm.CreateFrameSurface(&r);
        {
            std::unique_lock<std::mutex> l(m);
            drawn = true;
            cv.notify_all();
            cv.wait(l, [&] { return gone; });
        }
    });
    {
        std::unique_lock<std::mutex> l(m);
        cv.wait(l, [&] { return drawn; });
    }
    w.reset();
    {
        std::lock_guard<std::mutex> l(m);
        gone = true;
        cv.notify_all();
    }
    painter.join();
}

TEST(MemDC, WithoutATargetDrawsNowhereAndDoesNotCrash) {
    CMemDC mem(nullptr);
    mem->FillSolidRect(0, 0, 10, 10, 0xFFFFFF);
}

}  // namespace
