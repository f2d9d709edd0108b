// The multimedia timer on the real clock: ticks on its own thread, and a destroyed timer
// has stopped before its listeners go.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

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

// Stops its timer from inside a tick, a little after the tick began, so that a Stop on
// another thread is waiting for this tick by then.
struct StopsFromTick final : CMMTimerListener {
    void Update(void* data) override {
        if (stopped.exchange(true)) {
            return;
        }
        entered.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        static_cast<CMMTimer*>(data)->Stop();
    }
    std::atomic<bool> stopped{false};
    std::promise<void> entered;
};

TEST(MMTimerThreaded, StopFromATickWhileAnotherThreadStopsReturnsOnBoth) {
    StopsFromTick listener;
    CMMTimer t;
    t.AttachListener(listener);
    std::future<void> entered = listener.entered.get_future();
    ASSERT_TRUE(t.Start(1, 1));
    ASSERT_EQ(entered.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto stopped = std::async(std::launch::async, [&t]() { t.Stop(); });
    if (stopped.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "Stop deadlocked with a Stop inside the tick";
        std::_Exit(1);  // the stuck threads cannot be joined
    }
    EXPECT_FALSE(t.IsRunning());
    // Started again, the timer ticks and stops as before.
    Counter counter;
    t.AttachListener(counter);
    ASSERT_TRUE(t.Start(1, 1));
    EXPECT_TRUE(counter.WaitFor(2));
    t.Stop();
    t.DetachListener(counter);
}

}  // namespace
