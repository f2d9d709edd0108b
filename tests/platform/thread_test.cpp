// Thread ids, the recursive mutex and the window's pixel lock across threads.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "vexo/platform/dc.h"
#include "vexo/platform/thread.h"
#include "vexo/platform/window.h"

using namespace vexo::platform;

TEST(PlatformThreadId, StablePerThreadAndDistinctBetweenLiveThreads) {
    const uint32_t mine = GetCurrentThreadId();
    EXPECT_NE(mine, 0u);
    EXPECT_EQ(GetCurrentThreadId(), mine);
    constexpr int kThreads = 4;
    std::vector<uint32_t> ids(kThreads);
    std::atomic<int> arrived{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            ids[size_t(i)] = GetCurrentThreadId();
            // All stay alive until every one has its id, so the ids cannot be reused.
            ++arrived;
            while (arrived.load() < kThreads) {
                std::this_thread::yield();
            }
        });
    }
    for (auto& t : threads)
        t.join();
    std::set<uint32_t> distinct(ids.begin(), ids.end());
    distinct.insert(mine);
    EXPECT_EQ(distinct.size(), size_t(kThreads + 1));
}

TEST(PlatformRecursiveMutex, ReentersOnOneThreadAndExcludesOthers) {
    CRecursiveMutex m;
    int counter = 0;
    // The holder takes it again from a call made under the lock, as a callback does.
    auto addUnderLock = [&] {
        CRecursiveLockGuard inner(m);
        int v = counter;
        std::this_thread::yield();
        counter = v + 1;
    };
    auto addTwice = [&] {
        CRecursiveLockGuard outer(m);
        addUnderLock();
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i)
                addTwice();
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 2000);
    if (m.try_lock())
        m.unlock();
    else
        ADD_FAILURE() << "the mutex is still held after every thread ended";
}

// A writer fills the whole framebuffer with one colour per frame while a reader, holding
// the pixel lock, checks that it never sees two colours at once.
TEST(PlatformPixelLock, ReaderNeverSeesHalfAFrame) {
    CHeadlessWindow win(64, 48);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        CDrawContext dc(&win);
        for (uint32_t i = 0; i < 300; ++i) {
            CWindowFrame frame(&win);
            for (int y = 0; y < 48; ++y)  // row by row, so a torn read would show
                dc.FillSolidRect(0, y, 64, 1, MakeColor(uint8_t(i), uint8_t(i >> 8), 7));
        }
        done = true;
    });
    int torn = 0, reads = 0;
    while (!done.load()) {
        CRecursiveLockGuard lock(win.PixelLock());
        const uint32_t* px = win.Framebuffer()->Bits32();
        for (size_t k = 1; k < win.Framebuffer()->PixelCount(); ++k)
            torn += px[k] != px[0];
        ++reads;
    }
    writer.join();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(win.FrameCount(), 300);
    EXPECT_GT(reads, 0);
}
