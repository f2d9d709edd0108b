// The host loop: posts from any thread, events, timer ticks on the loop thread, and
// deterministic frames under the manual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "vexo/platform/dc.h"
#include "vexo/platform/host_loop.h"
#include "vexo/platform/thread.h"
#include "vexo/platform/window.h"

using namespace vexo::platform;

TEST(HostLoop, PostsFromSeveralThreadsAllRunInPerThreadOrder) {
    CHostLoop loop;
    static constexpr int kThreads = 4, kPosts = 500;
    std::vector<int> seen;  // loop thread only
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPosts; ++i)
                loop.Post([&seen, t, i] { seen.push_back(t * kPosts + i); });
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(loop.RunUntilIdle(), kThreads * kPosts);
    ASSERT_EQ(seen.size(), size_t(kThreads * kPosts));
    std::vector<int> last(kThreads, -1);
    for (int v : seen) {
        int t = v / kPosts, i = v % kPosts;
        EXPECT_EQ(i, last[size_t(t)] + 1) << "thread " << t;
        last[size_t(t)] = i;
    }
    EXPECT_EQ(loop.RunUntilIdle(), 0);
}

TEST(HostLoop, RunUntilIdleRunsWhatTasksPostAndEventsInLine) {
    CHostLoop loop;
    std::vector<std::string> log;
    loop.SetInputHandler([&](const InputEvent& e) {
        log.push_back(std::string(InputTypeName(e.type)) + "@" + std::to_string(e.x) + "," +
                      std::to_string(e.y));
    });
    loop.SetWindowHandler(
        [&](const WindowEvent& e) { log.push_back(WindowEventTypeName(e.type)); });
    loop.Post([&] {
        log.push_back("a");
        loop.Post([&] { log.push_back("c"); });  // after everything queued before it
    });
    InputEvent down;
    down.type = InputType::kMouseDown;
    down.x = 3;
    down.y = 4;
    loop.PostInput(down);
    loop.PostWindowEvent(WindowEvent{WindowEventType::kClose, 0, 0});
    EXPECT_EQ(loop.RunUntilIdle(), 4);
    const std::vector<std::string> want = {"a", "mouse-down@3,4", "close", "c"};
    EXPECT_EQ(log, want);
}

TEST(HostLoop, RunEndsOnQuitFromATaskOrAnotherThread) {
    CHostLoop loop;
    int ran = 0;
    loop.Post([&] { ++ran; });
    loop.Post([&] { loop.Quit(); });
    loop.Post([&] { ++ran; });  // still queued when Run returns
    loop.Run();
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(loop.QuitRequested());
    loop.Run();  // returns at once
    loop.ResetQuit();

    std::atomic<bool> inRun{false};
    loop.Post([&] { inRun = true; });
    std::thread quitter([&] {
        while (!inRun.load()) {
            std::this_thread::yield();
        }
        loop.Quit();
    });
    loop.Run();  // waits for work until the other thread quits it
    quitter.join();
    EXPECT_EQ(ran, 2);
}

TEST(HostLoop, TimerTicksRunOnTheLoopThreadWithoutBursts) {
    CManualClock clock;
    CHostLoop loop;
    std::vector<uint32_t> at;
    bool onLoop = true;
    TimerId id = loop.StartTimer(16, [&] {
        onLoop = onLoop && loop.IsLoopThread();
        at.push_back(GetTickCountMs());
    });
    ASSERT_NE(id, kNoTimer);
    clock.Advance(16);
    EXPECT_TRUE(at.empty());  // queued, not run, until the loop runs
    loop.RunUntilIdle();
    clock.Advance(48);  // three ticks fall due while the loop is busy: one is queued
    loop.RunUntilIdle();
    EXPECT_EQ(at, (std::vector<uint32_t>{16, 64}));
    clock.Advance(16);
    EXPECT_TRUE(loop.CancelTimer(id));  // the queued tick does not run
    EXPECT_FALSE(loop.CancelTimer(id));
    loop.RunUntilIdle();
    EXPECT_EQ(at.size(), 2u);
    EXPECT_TRUE(onLoop);
}

TEST(HostLoop, SteadyTimerTicksReachARunningLoop) {
    CHostLoop loop;
    int ticks = 0;
    bool onLoop = true;
    std::thread::id loopThread;
    TimerId id = loop.StartTimer(2, [&] {
        onLoop = onLoop && std::this_thread::get_id() == loopThread;
        if (++ticks == 3) {
            loop.Quit();
        }
    });
    std::thread runner([&] {
        loopThread = std::this_thread::get_id();
        loop.Post([] {});
        loop.Run();
    });
    runner.join();
    EXPECT_TRUE(loop.CancelTimer(id));
    EXPECT_EQ(ticks, 3);
    EXPECT_TRUE(onLoop);
}

namespace {

// A scripted session: a box follows the mouse, drawn on every 16 ms tick into a
// headless window; returns what reached the window, frame by frame, and its pixels.
struct Session {
    std::vector<std::vector<Rect>> frames;
    std::vector<uint32_t> pixels;
};

Session RunScript() {
    CManualClock clock;
    CHostLoop loop;
    CHeadlessWindow win(64, 48);
    int mx = 0, my = 0;
    Rect last{0, 0, 0, 0};
    loop.SetInputHandler([&](const InputEvent& e) {
        if (e.type == InputType::kMouseMove) {
            mx = e.x;
            my = e.y;
        }
    });
    loop.StartTimer(16, [&] {
        CDrawContext dc(&win);
        CWindowFrame frame(&win);
        dc.FillSolidRect(last, 0x000000);
        last = Rect{mx - 4, my - 4, mx + 4, my + 4};
        dc.FillSolidRect(last, MakeColor(uint8_t(mx * 4), uint8_t(my * 5), 200));
    });
    const Point path[] = {{10, 10}, {20, 12}, {33, 30}, {60, 47}, {2, 40}};
    for (const Point& p : path) {
        InputEvent move;
        move.type = InputType::kMouseMove;
        move.x = p.x;
        move.y = p.y;
        loop.PostInput(move);
        loop.RunUntilIdle();
        clock.Advance(16);
        loop.RunUntilIdle();
    }
    Session s;
    s.frames = win.TakeFrames();
    s.pixels.resize(win.Framebuffer()->PixelCount());
    win.Framebuffer()->ReadBits32(s.pixels.data(), s.pixels.size());
    return s;
}

bool SameFrames(const std::vector<std::vector<Rect>>& a, const std::vector<std::vector<Rect>>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].size() != b[i].size() ||
            std::memcmp(a[i].data(), b[i].data(), a[i].size() * sizeof(Rect)) != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

TEST(HostLoop, InjectedInputUnderTheManualClockGivesTheSameFramesEveryRun) {
    Session first = RunScript();
    Session second = RunScript();
    ASSERT_EQ(first.frames.size(), 5u);
    EXPECT_EQ(first.frames[0].size(), 1u);  // the first erase was empty: one fill
    EXPECT_EQ(first.frames[4].size(), 2u);  // erase the old box, fill the new one
    EXPECT_TRUE(SameFrames(first.frames, second.frames));
    EXPECT_EQ(first.pixels, second.pixels);
    // The last box sits at the last mouse position, clipped by the window's left edge.
    const Rect& box = first.frames[4][1];
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.top, 36);
    EXPECT_EQ(box.right, 6);
    EXPECT_EQ(box.bottom, 44);
}
