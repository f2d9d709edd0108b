// The timer service on the manual clock and on the steady clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/wait.h"
#include "vexo/platform/thread.h"
#include "vexo/platform/timer.h"
#include "vexo/platform/types.h"

using namespace vexo::platform;
using vexo::testing::Latch;

namespace {

// Lets a thread that is about to call CancelTimer get into its wait. Nothing can signal
// that it is waiting; the check is still right without this pause, only weaker.
void GiveCancelTime() {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

}  // namespace

TEST(ManualClock, TicksOfSeveralTimersInterleaveByDueTime) {
    CManualClock clock(1000);
    ASSERT_TRUE(clock.IsInstalled());
    EXPECT_TRUE(ManualClockInstalled());
    EXPECT_EQ(GetTickCountMs(), 1000u);
    std::vector<std::string> log;
    // The callback logs its name and the milliseconds since the clock's start at 1000, so a tick
    // of a at 1020 reads a20.
    auto make = [&](const char* name) {
        return [&log, name] { log.push_back(name + std::to_string(GetTickCountMs() - 1000)); };
    };
    TimerId a = StartTimer(10, make("a"));
    TimerId b = StartTimer(15, make("b"));
    TimerId c = StartTimer(30, make("c"));
    ASSERT_NE(a, kNoTimer);
    ASSERT_NE(b, kNoTimer);
    ASSERT_NE(c, kNoTimer);
    // The first tick is due at 1010, and this stops one short of it at 1009.
    EXPECT_EQ(clock.Advance(9), 0);
    EXPECT_EQ(clock.Advance(21), 6);  // to 30: ties run in start order
    EXPECT_EQ(clock.NowMs(), 1030u);
    EXPECT_EQ(GetTickCountMs(), 1030u);
    const std::vector<std::string> want = {"a10", "b15", "a20", "a30", "b30", "c30"};
    EXPECT_EQ(log, want);
    // After 30 the next due times are 40 for a, 45 for b and 60 for c, so one step runs a alone.
    EXPECT_TRUE(clock.AdvanceToNextTick());  // to 40: a only
    EXPECT_EQ(clock.NowMs(), 1040u);
    EXPECT_EQ(log.back(), "a40");
    EXPECT_TRUE(CancelTimer(a));
    EXPECT_FALSE(CancelTimer(a));
    EXPECT_TRUE(CancelTimer(b));
    EXPECT_TRUE(CancelTimer(c));
    // With no timer left there is no next tick to go to, and a plain advance runs nothing.
    EXPECT_FALSE(clock.AdvanceToNextTick());
    EXPECT_EQ(clock.Advance(1000), 0);
}

TEST(ManualClock, CallbacksStartAndCancelTimersDuringAnAdvance) {
    CManualClock clock;
    std::vector<std::string> log;
    // Both ids are declared ahead of the callback because it captures them by reference. self is
    // already assigned when the callback reads it, since ticks run only inside Advance.
    TimerId self = kNoTimer, child = kNoTimer;
    int selfTicks = 0;
    self = StartTimer(5, [&] {
        log.push_back("self" + std::to_string(GetTickCountMs()));
        if (++selfTicks == 2) {
            EXPECT_TRUE(CancelTimer(self));  // from its own callback: returns at once
            // Started at time 10 with period 1, the child is first due at 11, still inside the
            // outer advance to 12, so it ticks at 11 and 12 in the same call.
            child =
                StartTimer(1, [&] { log.push_back("child" + std::to_string(GetTickCountMs())); });
        }
        EXPECT_EQ(clock.Advance(100), 0);  // nested advances are ignored
    });
    // The four ticks are self at 5 and 10, then child at 11 and 12. Had the nested Advance(100)
    // moved the time, the logged numbers would differ.
    EXPECT_EQ(clock.Advance(12), 4);
    const std::vector<std::string> want = {"self5", "self10", "child11", "child12"};
    EXPECT_EQ(log, want);
    EXPECT_TRUE(CancelTimer(child));
}

TEST(ManualClock, OnlyOneIsInstalledAndItsTimersEndWithIt) {
    int ticks = 0;
    {
        CManualClock first;
        // A clock built while another is installed stays inactive: its Advance returns 0, and the
        // timer started below follows first, ticking at 1, 2 and 3.
        CManualClock second(500);
        EXPECT_TRUE(first.IsInstalled());
        EXPECT_FALSE(second.IsInstalled());
        EXPECT_EQ(second.Advance(10), 0);
        StartTimer(1, [&] { ++ticks; });
        EXPECT_EQ(first.Advance(3), 3);
    }
    EXPECT_FALSE(ManualClockInstalled());
    CManualClock third;
    EXPECT_EQ(third.Advance(10), 0);  // the earlier clock's timer went with it
    EXPECT_EQ(ticks, 3);
}

// The tick runs on the advancer thread and blocks on release, while a second thread cancels the
// timer. CancelTimer may return only after the callback has set done, which the canceller records
// straight after the call.
TEST(ManualClock, CancelFromAnotherThreadWaitsForTheRunningTick) {
    CManualClock clock;
    Latch entered, release;
    std::atomic<bool> done{false};
    TimerId id = StartTimer(10, [&] {
        entered.Set();
        release.Wait();
        done = true;
    });
    std::thread advancer([&] { clock.Advance(10); });
    ASSERT_TRUE(entered.Wait());
    bool doneWhenCancelled = false;
    Latch cancelling;
    std::thread canceller([&] {
        cancelling.Set();
        EXPECT_TRUE(CancelTimer(id));
        doneWhenCancelled = done.load();
    });
    ASSERT_TRUE(cancelling.Wait());
    GiveCancelTime();
    // This must come before the joins: the canceller waits for the tick, and the tick waits for
    // release. Setting it much earlier would let the tick finish before the cancel began and prove
    // nothing.
    release.Set();
    canceller.join();
    advancer.join();
    EXPECT_TRUE(doneWhenCancelled);
}

TEST(TimerService, RefusesBadRequests) {
    TimerCaps caps = GetTimerCaps();
    EXPECT_EQ(caps.periodMin, 1u);
    EXPECT_EQ(caps.periodMax, 1000000u);
    struct Case {
        uint32_t period;
        bool withFn;
    };
    // One period just below the minimum of 1, one just above the maximum of 1000000, and a valid
    // period whose function is left empty.
    for (Case c : {Case{0, true}, Case{1000001, true}, Case{10, false}}) {
        std::function<void()> fn;
        if (c.withFn) {
            fn = [] {};
        }
        EXPECT_EQ(StartTimer(c.period, fn), kNoTimer) << c.period;
    }
    EXPECT_FALSE(CancelTimer(kNoTimer));
    EXPECT_FALSE(CancelTimer(123456789));
}

// The steady clock's period, measured and reported; only the count of ticks is checked.
TEST(SteadyTimer, TicksAtItsPeriodOnItsOwnThread) {
    // Timers follow a manual clock while one is installed, so this test needs none to be.
    ASSERT_FALSE(ManualClockInstalled());
    constexpr int kTicks = 10;
    std::vector<std::chrono::steady_clock::time_point> at;
    // Guards at, which the timer's thread fills and the test thread reads.
    CMutex m;
    Latch enough;
    const uint32_t caller = GetCurrentThreadId();
    // Once a tick runs on the calling thread this turns false and stays false.
    std::atomic<bool> otherThread{true};
    // Taken before StartTimer, so any delay in starting makes ticks look later, not early.
    const auto start = std::chrono::steady_clock::now();
    TimerId id = StartTimer(5, [&] {
        otherThread = otherThread && GetCurrentThreadId() != caller;
        CLockGuard lock(m);
        at.push_back(std::chrono::steady_clock::now());
        // Equality sets the latch once. Ticks may go on until the cancel, so at can hold more than
        // kTicks entries; the loop below reads the first ten.
        if (at.size() == kTicks) {
            enough.Set();
        }
    });
    ASSERT_NE(id, kNoTimer);
    ASSERT_TRUE(enough.Wait());
    EXPECT_TRUE(CancelTimer(id));
    // Taken only after CancelTimer has returned. The cancel waits for a running callback, which
    // itself needs m, so holding m across it could deadlock.
    CLockGuard lock(m);
    EXPECT_TRUE(otherThread);
    double worst = 0;
    for (size_t k = 0; k < kTicks; ++k) {
        // Tick k is due at start + (k + 1) * 5 ms; never early.
        double late =
            std::chrono::duration<double, std::milli>(at[k] - start).count() - 5.0 * double(k + 1);
        // Tick 0 is due 5 ms after start and tick 9 after 50 ms; the margin allows 1 ms of
        // earliness. Lateness has no limit, so a busy machine does not fail the test.
        EXPECT_GT(late, -1.0) << "tick " << k;
        worst = std::max(worst, late);
    }
    RecordProperty("worst_lateness_ms", std::to_string(worst));
    std::printf("steady timer, 5 ms: worst lateness over %d ticks %.3f ms\n", kTicks, worst);
}

TEST(SteadyTimer, CancelFromAnotherThreadWaitsForTheRunningCallback) {
    Latch entered, release;
    std::atomic<bool> done{false};
    std::atomic<int> ticks{0};
    TimerId id = StartTimer(1, [&] {
        // Only the first tick blocks; a later one would just raise the count, which is what the
        // check at the end looks for.
        if (ticks++ == 0) {
            entered.Set();
            release.Wait();
            done = true;
        }
    });
    ASSERT_TRUE(entered.Wait());
    bool doneWhenCancelled = false;
    Latch cancelling;
    std::thread canceller([&] {
        cancelling.Set();
        EXPECT_TRUE(CancelTimer(id));
        doneWhenCancelled = done.load();
    });
    ASSERT_TRUE(cancelling.Wait());
    GiveCancelTime();
    release.Set();
    canceller.join();
    EXPECT_TRUE(doneWhenCancelled);
    const int after = ticks.load();
    Latch later;  // a later timer's tick shows that time passed without another tick
    // The probe's 3 ms span three periods of the cancelled timer, enough for a surviving one to
    // raise the count.
    TimerId probe = StartTimer(3, [&] { later.Set(); });
    ASSERT_TRUE(later.Wait());
    CancelTimer(probe);
    EXPECT_EQ(ticks.load(), after);
}

TEST(SteadyTimer, CancelInsideItsOwnCallbackReturnsAndEndsTheTimer) {
    // Atomic because the test thread stores the id while the callback loads it on the timer's
    // thread.
    std::atomic<TimerId> id{kNoTimer};
    std::atomic<int> ticks{0};
    Latch cancelled;
    std::atomic<bool> result{false};
    Latch started;
    id = StartTimer(1, [&] {
        // With a 1 ms period the first tick can come before StartTimer's result is stored in id.
        // Waiting here keeps the callback from cancelling kNoTimer.
        started.Wait();
        if (ticks++ == 0) {
            // Waiting for the running callback here would mean waiting for itself, so the call has
            // to return at once. The result is stored before the latch is set, so the test thread
            // reads it only when it is ready.
            result = CancelTimer(id.load());
            cancelled.Set();
        }
    });
    started.Set();
    ASSERT_TRUE(cancelled.Wait());
    EXPECT_TRUE(result);
    EXPECT_FALSE(CancelTimer(id.load()));
    // Nothing to wait on for "no further tick"; a later timer's ticks show time passed.
    Latch later;
    TimerId probe = StartTimer(3, [&] { later.Set(); });
    ASSERT_TRUE(later.Wait());
    CancelTimer(probe);
    EXPECT_EQ(ticks.load(), 1);
}
