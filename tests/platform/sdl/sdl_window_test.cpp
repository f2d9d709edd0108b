// The SDL window on a real X server (a private Xvfb), and on SDL's display-less drivers.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "support/png_compare.h"
#include "support/test_font.h"
#include "vexo/platform/dc.h"
#include "vexo/platform/sdl_window.h"
#include "xvfb_server.h"

using namespace vexo::platform;
using vexo::testing::Image;

namespace {

// Drives a CSdlWindow through a CHostLoop and checks both directions: what is drawn must reach the
// screen, and what happens on the X side must come back as events. Drawing goes into the window's
// framebuffer, the loop presents it, and a screen capture is compared with that framebuffer pixel
// by pixel. Input and window changes are made by xdotool or pushed into SDL's queue, then
// collected by handlers while RunUntil runs the loop. The X tests share one server, and the
// environment variables that pick display and driver must be set before a window is built.
vexo::testing::XvfbServer& Server() {
    static vexo::testing::XvfbServer server;  // one per test process
    return server;
}

// Runs the loop until done() holds (checked every 5 ms on the loop) or 20 s pass.
bool RunUntil(CHostLoop& loop, const std::function<bool()>& done) {
    // A condition that already holds returns without running the loop, so events still queued stay
    // unhandled.
    if (done()) {
        return true;
    }
    // The guard turns a condition that never comes true into a false result instead of a hang.
    TimerId guard = loop.StartTimer(20000, [&] { loop.Quit(); });
    TimerId check = loop.StartTimer(5, [&] {
        if (done()) {
            loop.Quit();
        }
    });
    loop.Run();
    // Both timers go before the return because their callbacks refer to done and loop, which
    // belong to the caller and may be gone by the next run.
    loop.CancelTimer(check);
    loop.CancelTimer(guard);
    // Tests call RunUntil several times on one loop, so the quit request must not carry over.
    // done() is asked once more below because the guard may have ended the run.
    loop.ResetQuit();
    return done();
}

// Only an exit status of 0 counts as success, so a tool that is not installed gives false like one
// that fails.
bool Shell(const std::string& cmd) {
    return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0;
}

// The process id keeps test processes that run side by side from overwriting each other's files.
std::string Temp(const char* name) {
    return ::testing::TempDir() + "vexo_sdl_" + std::to_string(getpid()) + "_" + name;
}

// What the X server shows in the window, read back with ImageMagick's import.
bool Capture(const CSdlWindow& win, Image* out) {
    const std::string path = Temp("capture.png");
    const std::string cmd = "import -display " + Server().Display() + " -window " +
                            std::to_string(win.X11WindowId()) + " png:" + path;
    // The result is kept in ok so that the file is removed whether or not the capture worked.
    bool ok = Shell(cmd) && vexo::testing::ReadPngFile(path, out);
    std::remove(path.c_str());
    return ok;
}

// Four quadrants, a one-pixel checker along the top and text in the pinned font.
void DrawPattern(CSdlWindow& win) {
    CDrawContext dc(&win);
    // Locals are destroyed in reverse order, so the frame ends while the context still exists.
    CWindowFrame frame(&win);
    const int w = win.Width(), h = win.Height();
    // The right and lower parts take w - w / 2 and h - h / 2, so an odd size leaves no gap: a
    // width of 121 splits into 60 and 61. Four different colours make a flipped picture or swapped
    // colour channels show up.
    dc.FillSolidRect(0, 0, w / 2, h / 2, MakeColor(220, 30, 30));
    dc.FillSolidRect(w / 2, 0, w - w / 2, h / 2, MakeColor(30, 200, 40));
    dc.FillSolidRect(0, h / 2, w / 2, h - h / 2, MakeColor(20, 40, 210));
    dc.FillSolidRect(w / 2, h / 2, w - w / 2, h - h / 2, MakeColor(250, 250, 250));
    // Single alternating pixels would blur under any scaling and no longer match after a sideways
    // shift by one.
    for (int x = 0; x < w; x += 2)
        dc.SetPixel(x, 0, 0x000000);
    LogFont lf;
    lf.height = -18;
    dc.SelectFont(Font::Create(lf));
    dc.SetBkMode(kTransparent);
    dc.SetTextColor(MakeColor(255, 255, 0));
    dc.TextOut(8, h / 2 + 8, "vexo 123", -1);
}

// The X server may show a frame a moment after the present returned: a few captures.
void ExpectScreenShowsFramebuffer(CHostLoop& loop, CSdlWindow& win) {
    Image want, got;
    {
        // The lock covers only the copy and is released before the loop runs. The copy is taken
        // once, so nothing may draw into the window until the comparison is over.
        CRecursiveLockGuard lock(win.PixelLock());
        want = vexo::testing::ImageOf(win.Framebuffer());
    }
    bool same = false;
    for (int attempt = 0; attempt < 50 && !same; ++attempt) {
        loop.RunUntilIdle();
        // The sizes are compared first, so images of different size are never diffed. The
        // tolerance is 0: one differing pixel means another attempt.
        same = Capture(win, &got) && got.width == want.width && got.height == want.height &&
               vexo::testing::DiffImages(got, want, 0).differing == 0;
    }
    if (!same) {
        // Both images stay on disk after a failure, and the message names their paths; got holds
        // the last attempt.
        const std::string w = Temp("want.png"), g = Temp("got.png");
        vexo::testing::WritePngFile(w, want);
        vexo::testing::WritePngFile(g, got);
        ADD_FAILURE() << "the screen differs from the framebuffer (render driver "
                      << win.RenderDriver() << "): framebuffer " << w << ", screen " << g;
    }
}

// Each test here needs the private X server and the pinned test font; without a server the test is
// skipped, not failed.
class SdlOnXvfb : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!Server().Started()) {
            // GTEST_SKIP returns from SetUp, so neither the font nor the environment is touched in
            // that case.
            GTEST_SKIP() << "no X server could be started, SDL window not tested on X: "
                         << Server().Why();
        }
        ASSERT_TRUE(vexo::testing::PinTestFont());
        setenv("DISPLAY", Server().Display().c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
    }
    // googletest calls this even after SetUp skipped or failed, so it must cope with a font that
    // was never pinned.
    void TearDown() override { vexo::testing::UnpinTestFont(); }

    // An xdotool command line on our display, with WID standing for the window's id.
    std::string Xdo(unsigned long wid, std::string args) {
        // Only the first WID is replaced, and a command without one, such as "click 3", passes
        // through unchanged.
        if (size_t at = args.find("WID"); at != std::string::npos) {
            args.replace(at, 3, std::to_string(wid));
        }
        return "DISPLAY=" + Server().Display() + " xdotool " + args;
    }
};

}  // namespace

TEST_F(SdlOnXvfb, APatternDrawnThroughThePlatformReachesTheScreen) {
    for (const char* driver : {"software", ""}) {
        SCOPED_TRACE(std::string("render driver '") + driver + "'");
        CHostLoop loop;
        CSdlWindow::Options opt;
        opt.width = 160;
        opt.height = 120;
        opt.renderDriver = driver;
        CSdlWindow win(&loop, opt);
        ASSERT_TRUE(win.IsOpen()) << win.Error();
        EXPECT_STREQ(win.VideoDriver(), "x11");
        // The driver obtained may differ from the one asked for, so the log records which one this
        // pass covered.
        std::printf("render driver asked \"%s\", got \"%s\"\n", driver, win.RenderDriver());
        ASSERT_NE(win.X11WindowId(), 0u);
        ASSERT_EQ(win.Width(), 160);
        ASSERT_EQ(win.Height(), 120);
        // Read before drawing, so presents made while the window opened do not count as the
        // pattern's.
        const uint64_t before = win.PresentCount();
        DrawPattern(win);
        ASSERT_TRUE(RunUntil(loop, [&] { return win.PresentCount() > before; }));
        ExpectScreenShowsFramebuffer(loop, win);
    }
}

TEST_F(SdlOnXvfb, AnExposeShowsTheFramebufferAgainWithoutARedraw) {
    CHostLoop loop;
    CSdlWindow::Options opt;
    opt.width = 120;
    opt.height = 90;
    CSdlWindow win(&loop, opt);
    ASSERT_TRUE(win.IsOpen()) << win.Error();
    std::vector<WindowEvent> got;
    loop.SetWindowHandler([&](const WindowEvent& e) { got.push_back(e); });
    DrawPattern(win);
    ASSERT_TRUE(RunUntil(loop, [&] { return win.PresentCount() > 0; }));
    ExpectScreenShowsFramebuffer(loop, win);
    // Unmapped, the window's pixels are gone from the screen; mapped again, X asks for
    // them with an expose, and nobody draws.
    const uint64_t before = win.PresentCount();
    // Events from the first mapping are dropped, or an old expose could end the wait below at
    // once.
    got.clear();
    ASSERT_TRUE(Shell(Xdo(win.X11WindowId(), "windowunmap --sync WID")));
    ASSERT_TRUE(Shell(Xdo(win.X11WindowId(), "windowmap --sync WID")));
    ASSERT_TRUE(RunUntil(loop, [&] {
        for (const WindowEvent& e : got)
            if (e.type == WindowEventType::kExpose) {
                return true;
            }
        return false;
    }));
    // Nothing was drawn since before was read, so the extra present can only carry the old
    // framebuffer content.
    EXPECT_GT(win.PresentCount(), before);
    ExpectScreenShowsFramebuffer(loop, win);
}

TEST_F(SdlOnXvfb, XdotoolMouseAndKeysArriveAsInputRecords) {
    CHostLoop loop;
    CSdlWindow::Options opt;
    opt.width = 200;
    opt.height = 100;
    CSdlWindow win(&loop, opt);
    ASSERT_TRUE(win.IsOpen()) << win.Error();
    std::vector<InputEvent> got;
    loop.SetInputHandler([&](const InputEvent& e) { got.push_back(e); });
    bool focused = false;
    loop.SetWindowHandler(
        [&](const WindowEvent& e) { focused |= e.type == WindowEventType::kFocusIn; });
    const unsigned long wid = win.X11WindowId();
    loop.RunUntilIdle();
    ASSERT_TRUE(Shell(Xdo(wid, "windowfocus --sync WID")));
    // The position is relative to the window and must come before the click, which names no window
    // and lands wherever the pointer is.
    ASSERT_TRUE(Shell(Xdo(wid, "mousemove --sync --window WID 37 21")));
    ASSERT_TRUE(Shell(Xdo(wid, "click 3")));
    ASSERT_TRUE(Shell(Xdo(wid, "key --window WID a")));
    // Gives the first record of a type. The pointer leads into got, so it holds only until another
    // event is appended; below, the loop no longer runs once pointers are kept.
    auto find = [&](InputType t) -> const InputEvent* {
        for (const InputEvent& e : got)
            if (e.type == t) {
                return &e;
            }
        return nullptr;
    };
    ASSERT_TRUE(RunUntil(loop,
                         [&] {
                             // Waiting for the releases is enough for the presses too, since those
                             // come earlier. The text record is waited for separately, and its
                             // pointer is used unchecked further down.
                             return find(InputType::kMouseUp) && find(InputType::kKeyUp) &&
                                    find(InputType::kText);
                         }))
        << got.size() << " events";
    const InputEvent* down = find(InputType::kMouseDown);
    const InputEvent* up = find(InputType::kMouseUp);
    ASSERT_NE(down, nullptr);
    EXPECT_EQ(down->button, MouseButton::kRight);
    EXPECT_EQ(down->x, 37);
    EXPECT_EQ(down->y, 21);
    EXPECT_EQ(down->clicks, 1);
    // buttons is the state after the event: the press already includes the right button, and the
    // release leaves 0.
    EXPECT_EQ(down->buttons, ButtonMask(MouseButton::kRight));
    EXPECT_EQ(up->x, 37);
    EXPECT_EQ(up->buttons, 0u);
    const InputEvent* key = find(InputType::kKeyDown);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->key, kKeyA);
    EXPECT_FALSE(key->repeat);
    EXPECT_STREQ(find(InputType::kText)->text, "a");
    // The last move before the press ended where the press happened.
    const InputEvent* lastMove = nullptr;
    for (const InputEvent& e : got) {
        if (e.type == InputType::kMouseMove) {
            lastMove = &e;
        }
        if (e.type == InputType::kMouseDown) {
            break;
        }
    }
    ASSERT_NE(lastMove, nullptr);
    EXPECT_EQ(lastMove->x, 37);
    EXPECT_EQ(lastMove->y, 21);
}

TEST_F(SdlOnXvfb, ResizeGivesANewFramebufferAndCloseIsReported) {
    CHostLoop loop;
    CSdlWindow win(&loop, CSdlWindow::Options{});
    ASSERT_TRUE(win.IsOpen()) << win.Error();
    std::vector<WindowEvent> got;
    loop.SetWindowHandler([&](const WindowEvent& e) { got.push_back(e); });
    loop.RunUntilIdle();
    ASSERT_TRUE(Shell(Xdo(win.X11WindowId(), "windowsize --sync WID 300 200")));
    ASSERT_TRUE(RunUntil(loop, [&] { return win.Width() == 300 && win.Height() == 200; }));
    bool resized = false;
    for (const WindowEvent& e : got)
        resized |= e.type == WindowEventType::kResize && e.width == 300 && e.height == 200;
    EXPECT_TRUE(resized);
    // The window's size and its framebuffer are checked separately, as drawing relies on the
    // latter.
    EXPECT_EQ(win.Framebuffer()->Width(), 300);
    {
        CDrawContext dc(&win);  // the new framebuffer takes drawing at once
        CWindowFrame frame(&win);
        dc.FillSolidRect(290, 190, 10, 10, 0xFFFFFF);
    }
    // Index 59999 is pixel (299, 199), the last one, inside the 10 x 10 square that starts at
    // (290, 190). The mask ignores the top byte.
    EXPECT_EQ(win.Framebuffer()->Bits32()[300 * 200 - 1] & 0xFFFFFF, 0xFFFFFFu);

    // The close button (the window manager's request), then the session ending: each is
    // a close; a close for another window is not.
    auto closes = [&] {
        // got is not cleared between the steps, so the count runs on from 1 to 2.
        int n = 0;
        for (const WindowEvent& e : got)
            n += e.type == WindowEventType::kClose;
        return n;
    };
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    // The foreign close is queued first, so it has been handled by the time the window's own close
    // arrives. SDL copies a pushed event, which lets e be reused.
    e.window.windowID = win.SdlWindowId() + 1;
    SDL_PushEvent(&e);
    e.window.windowID = win.SdlWindowId();
    SDL_PushEvent(&e);
    ASSERT_TRUE(RunUntil(loop, [&] { return closes() == 1; }));
    SDL_zero(e);
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
    ASSERT_TRUE(RunUntil(loop, [&] { return closes() == 2; }));
}

// Where no display exists: SDL's offscreen and dummy drivers still open and present.
TEST(SdlWithoutDisplay, OffscreenAndDummyDriversPresent) {
    // These tests do not use the fixture, so they run even where no X server can start.
    for (const char* driver : {"offscreen", "dummy"}) {
        SCOPED_TRACE(driver);
        setenv("SDL_VIDEODRIVER", driver, 1);
        CHostLoop loop;
        CSdlWindow::Options opt;
        opt.width = 64;
        opt.height = 48;
        CSdlWindow win(&loop, opt);
        ASSERT_TRUE(win.IsOpen()) << win.Error();
        // Getting the requested name back shows that SDL did not settle for another driver.
        EXPECT_STREQ(win.VideoDriver(), driver);
        EXPECT_EQ(win.X11WindowId(), 0u);
        const uint64_t before = win.PresentCount();
        {
            CDrawContext dc(&win);
            CWindowFrame frame(&win);
            dc.FillSolidRect(1, 1, 10, 10, 0x00FF00);
            dc.FillSolidRect(20, 20, 10, 10, 0x0000FF);
        }
        loop.RunUntilIdle();
        EXPECT_EQ(win.PresentCount(), before + 1);  // one present for the whole frame
        // Counted without running the loop in between, so PresentAll has to present before it
        // returns.
        win.PresentAll();
        EXPECT_EQ(win.PresentCount(), before + 2);
    }
    unsetenv("SDL_VIDEODRIVER");
}
