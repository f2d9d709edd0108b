// A flush on a timer thread while the user-interface thread presents: the pixel lock keeps
// them apart (run under ThreadSanitizer with the threaded tests).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include "vexo/platform/dc.h"
#include "vexo/platform/sdl_window.h"

using namespace vexo::platform;

TEST(SdlThreaded, TimerThreadFlushesWhileTheLoopPresents) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    CHostLoop loop;
    CSdlWindow::Options opt;
    opt.width = 128;
    opt.height = 96;
    CSdlWindow win(&loop, opt);
    ASSERT_TRUE(win.IsOpen()) << win.Error();
    constexpr int kFrames = 200;
    std::atomic<int> frames{0};
    // The flush: a whole frame of one colour, row by row, on the timer's own thread.
    TimerId flusher = StartTimer(1, [&] {
        if (frames.load() >= kFrames) {
            return;
        }
        CDrawContext dc(&win);
        CWindowFrame frame(&win);
        const int n = frames.load();
        for (int y = 0; y < win.Height(); y += 8)
            dc.FillSolidRect(0, y, win.Width(), 8, MakeColor(uint8_t(n), uint8_t(n * 3), 99));
        if (++frames == kFrames) {
            loop.Post([&] { loop.Quit(); });
        }
    });
    ASSERT_NE(flusher, kNoTimer);
    // The user-interface thread presents what each frame posts, and checks every present
    // saw one colour only (the texture upload happens under the same lock).
    int torn = 0;
    TimerId checker = loop.StartTimer(3, [&] {
        CRecursiveLockGuard lock(win.PixelLock());
        const Bitmap* fb = win.Framebuffer();
        for (size_t i = 1; i < fb->PixelCount(); ++i)
            torn += fb->Bits32()[i] != fb->Bits32()[0];
    });
    loop.Run();
    CancelTimer(flusher);
    loop.CancelTimer(checker);
    loop.RunUntilIdle();
    EXPECT_EQ(frames.load(), kFrames);
    EXPECT_EQ(torn, 0);
    EXPECT_GT(win.PresentCount(), 1u);
    unsetenv("SDL_VIDEODRIVER");
}
