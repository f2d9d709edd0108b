// Frames of a window target: the hooks around a flush's copies and the rectangles the
// headless window keeps frame by frame.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "vexo/platform/dc.h"
#include "vexo/platform/window.h"

using namespace vexo::platform;

namespace {

bool Same(const Rect& a, const Rect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Counts its hooks and checks that another thread cannot take the pixel lock inside them.
class CountingWindow : public CHeadlessWindow {
  public:
    CountingWindow() : CHeadlessWindow(16, 16) {}
    int begins = 0, ends = 0;
    bool lockedInHooks = true;

  protected:
    void OnBeginFrame() override {
        ++begins;
        lockedInHooks &= !LockableElsewhere();
        CHeadlessWindow::OnBeginFrame();
    }
    void OnEndFrame() override {
        ++ends;
        lockedInHooks &= !LockableElsewhere();
        CHeadlessWindow::OnEndFrame();
    }

  private:
    bool LockableElsewhere() {
        bool got = false;
        std::thread t([&] {
            if (PixelLock().try_lock()) {
                got = true;
                PixelLock().unlock();
            }
        });
        t.join();
        return got;
    }
};

}  // namespace

TEST(WindowFrame, HeadlessWindowKeepsRectanglesFrameByFrame) {
    CHeadlessWindow win(32, 32);
    CDrawContext dc(&win);
    {
        CWindowFrame frame(&win);
        EXPECT_TRUE(win.InFrame());
        dc.FillSolidRect(0, 0, 4, 4, 0x0000FF);
        // Nested, from a call made inside the frame: still the same frame.
        auto drawNested = [&] {
            CWindowFrame inner(&win);
            dc.FillSolidRect(8, 8, 2, 2, 0x00FF00);
        };
        drawNested();
        EXPECT_TRUE(win.InFrame());
    }
    EXPECT_FALSE(win.InFrame());
    { CWindowFrame empty(&win); }
    dc.SetPixel(31, 31, 0xFFFFFF);  // outside any frame: a frame of its own
    {
        CWindowFrame frame(&win);
        dc.FillSolidRect(-5, -5, 10, 10, 0);  // clipped to the window
    }

    auto frames = win.TakeFrames();
    ASSERT_EQ(frames.size(), 4u);
    ASSERT_EQ(frames[0].size(), 2u);
    EXPECT_TRUE(Same(frames[0][0], Rect{0, 0, 4, 4}));
    EXPECT_TRUE(Same(frames[0][1], Rect{8, 8, 10, 10}));
    EXPECT_TRUE(frames[1].empty());
    ASSERT_EQ(frames[2].size(), 1u);
    EXPECT_TRUE(Same(frames[2][0], Rect{31, 31, 32, 32}));
    ASSERT_EQ(frames[3].size(), 1u);
    EXPECT_TRUE(Same(frames[3][0], Rect{0, 0, 5, 5}));
    EXPECT_TRUE(win.TakeFrames().empty());
    EXPECT_EQ(win.FrameCount(), 4);
    EXPECT_EQ(win.ChangeCount(), 4);
    EXPECT_EQ(win.TakeChangedRects().size(), 4u);  // the flat list sees every rectangle
}

TEST(WindowFrame, HooksRunOnceAroundTheOutermostFrameUnderThePixelLock) {
    CountingWindow win;
    // Opens and closes by hand, two levels deep in one function: the lock analysis does
    // not follow a recursive lock taken twice in one scope.
    auto nestTwice = [&]() VEXO_NO_TSA {
        win.BeginFrame();
        win.BeginFrame();
        EXPECT_EQ(win.begins, 1);
        win.EndFrame();
        EXPECT_EQ(win.ends, 0);
        win.EndFrame();
    };
    nestTwice();
    EXPECT_EQ(win.ends, 1);
    EXPECT_TRUE(win.lockedInHooks);
    // The lock is free again for another thread.
    std::atomic<bool> got{false};
    std::thread t([&] {
        CRecursiveLockGuard lock(win.PixelLock());
        got = true;
    });
    t.join();
    EXPECT_TRUE(got);
}
