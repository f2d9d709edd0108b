// Flushes from a second thread (as the animation timer does) while the UI thread paints
// through BeginPaint/EndPaint: the display lock serialises the surface list, the screen
// buffer and the copies to the window.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "display_fixture.h"
#include "vexo/display/display_manage.h"
#include "vexo/platform/window.h"

TEST(DisplayThreads, TimerFlushesWhileTheUiThreadPaints) {
    vexo::platform::CHeadlessWindow win(64, 64);
    CDisplayManage dm(&win, 64, 64);
    WRect anim(32, 0, 32, 64);
    CMemoryFrameSurface* mem = dm.BeginMemoryPaint(&anim);
    mem->SetClipRect(&anim);
    mem->FillRect(&anim, 0x00FF00);
    dm.EndMemoryPaint(mem);
    AddSurfaceToCurrentDisplay(mem);

    std::atomic<bool> done{false};
    std::thread timer([&] {
        int ticks = 0;
        while (!done.load() || ticks < 50) {
            // The timer thread's own per-thread surface, listed and flushed.
            WRect r(32, 0, 1, 1);
            // (A flush on the other thread may drop it at once: it is not updated.)
            EXPECT_NE(dm.CreateFrameSurface(&r), nullptr);
            {
                // A listed surface's flags are read by flushes on other threads.
                CLockGuard guard(dm.lock);
                mem->SetUpdated(true);
            }
            FlushCurrentDisplay();
            ++ticks;
        }
    });
    for (int i = 0; i < 200; ++i) {
        WRect r(0, (i * 7) % 60, 32, 4);
        CFrameSurface* s = dm.BeginPaint(&r);
        s->SetClipRect(&r);
        s->FillRect(&r, i % 2 ? 0x0000FF : 0xFF0000);
        dm.EndPaint(s);
    }
    done.store(true);
    timer.join();
    EXPECT_TRUE(dm.CheckInvariants());
    EXPECT_EQ(dm.GetSurfaceCount(), 1);  // only the memory surface stays
    EXPECT_GT(win.ChangeCount(), 0);
    dm.RemoveFrameSurface(mem);
    delete mem;
}

TEST(DisplayThreads, ATimerFlushNeverReachesADisplayBeingDestroyed) {
    vexo::platform::CHeadlessWindow win(32, 32);
    std::atomic<bool> stop{false};
    std::atomic<int> flushes{0};
    std::thread timer([&] {
        while (!stop.load()) {
            FlushCurrentDisplay();
            flushes.fetch_add(1);
        }
    });
    for (int i = 0; i < 100; ++i) {
        auto dm = std::make_unique<CDisplayManage>(&win, 32, 32);
        WRect r(0, 0, 32, 32);
        CMemoryFrameSurface* s = dm->CreateNewMemorySurface(&r);
        s->SetClipRect(&r);
        s->FillRect(&r, 0x00FF00);
        s->SetUpdated(true);
        dm->AddFrameSurface(s);  // the manager deletes it with itself
        // Let the timer flush this manager at least once before it goes.
        const int seen = flushes.load();
        while (flushes.load() < seen + 2) {
            std::this_thread::yield();
        }
    }
    stop.store(true);
    timer.join();
    EXPECT_EQ(GetCurrentDisplay(), nullptr);
}

TEST(DisplayThreads, EachThreadHasItsOwnSurface) {
    vexo::platform::CHeadlessWindow win(32, 32);
    CDisplayManage dm(&win, 32, 32);
    WRect r(0, 0, 10, 10), clip(1, 1, 2, 2), out;
    EXPECT_EQ(dm.GetCurrentThreadFrameSurface(true, nullptr), nullptr);
    EXPECT_EQ(dm.GetSurfaceCount(), 0);
    dm.SetClipRect(&clip);  // no surface: nothing
    CFrameSurface* s = dm.CreateFrameSurface(&r);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(dm.GetSurfaceCount(), 1);
    EXPECT_EQ(dm.CreateFrameSurface(&r), s);
    EXPECT_EQ(dm.GetCurFrameSurface(), s);
    dm.SetClipRect(&clip);
    dm.GetClipRect(&out);
    EXPECT_TRUE(CRectOp::IsRectSame(&out, &clip));
    CFrameSurface* other = nullptr;
    CFrameSurface* made = nullptr;
    std::thread t([&] {
        other = dm.GetCurrentThreadFrameSurface(true, nullptr);
        made = dm.CreateFrameSurface(&r);
    });
    t.join();
    EXPECT_EQ(other, nullptr);  // another thread has none of its own
    EXPECT_NE(made, s);         // and gets its own
    EXPECT_EQ(dm.GetSurfaceCount(), 2);
    EXPECT_EQ(dm.GetCurFrameSurface(), s);
    dm.FlushSurface();  // this thread's, not updated: dropped and deleted
    EXPECT_EQ(dm.GetCurFrameSurface(), nullptr);
    // The other thread never ended its surface, but it has ended itself: nobody else
    // would, so this flush drops it too (a live thread's is left, below).
    EXPECT_EQ(dm.GetSurfaceCount(), 0);
    EXPECT_EQ(dm.IsFrameSurfaceAlreadyIn(made), 0);
}

TEST(DisplayThreads, AFlushOnAnotherThreadLeavesASurfaceBeingDrawn) {
    vexo::platform::CHeadlessWindow win(32, 32);
    CDisplayManage dm(&win, 32, 32);
    WRect r(0, 0, 8, 8);
    CFrameSurface* mine = dm.CreateFrameSurface(&r);  // this thread draws into it
    std::thread timer([&] { dm.FlushSurface(); });
    timer.join();
    EXPECT_EQ(dm.IsFrameSurfaceAlreadyIn(mine), 1);  // still there, still usable
    mine->SetClipRect(&r);
    mine->FillRect(&r, 0x0000FF);
    dm.FlushSurface();  // this thread's own flush drops it, not updated
    EXPECT_EQ(dm.GetSurfaceCount(), 0);

    CFrameSurface* ended = dm.CreateFrameSurface(&r);
    ended->SetClipRect(&r);
    ended->FillRect(&r, 0x0000FF);
    ended->EndPaint();  // ended: any thread's flush composites and deletes it
    std::thread other([&] { dm.FlushSurface(); });
    other.join();
    EXPECT_EQ(dm.GetSurfaceCount(), 0);
    EXPECT_EQ(vexo::display::testing::PixelAt(win.Framebuffer(), 3, 3), 0xFF0000u);
}
