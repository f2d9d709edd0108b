// The multimedia timer on the real clock: ticks on its own thread, and a destroyed timer
// has stopped before its listeners go.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "vexo/animation/mm_timer.h"

namespace {

struct Counter final : CMMTimerListener {
    void Update(void*) override {
        std::lock_guard<std::mutex> l(m);
        ++n;
        cv.notify_all();
    }
    bool WaitFor(int k) {
        std::unique_lock<std::mutex> l(m);
        return cv.wait_for(l, std::chrono::seconds(10), [&] { return n >= k; });
    }
    std::mutex m;
    std::condition_variable cv;
    int n = 0;
};

TEST(MMTimerThreaded, TicksOnItsThreadAndStopsWhenDestroyed) {
    auto listener = std::make_unique<Counter>();
    {
        CMMTimer t;
        t.AttachListener(*listener);
        ASSERT_TRUE(t.Start(1, 1));
        ASSERT_TRUE(listener->WaitFor(3));
        EXPECT_GE(t.GetCount(), 3u);
    }                  // the destructor stops the timer and waits for a tick in progress
    listener.reset();  // no tick may reach it now (ASan/TSan would say)
}

}  // namespace
