// The multimedia timer on the manual clock: start and stop, listener order, reset, the
// running time and the periods it reports.
#include "vexo/animation/mm_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "vexo/platform/timer.h"

namespace {

using vexo::platform::CManualClock;

// Several recorders write to one log, so the order of calls across listeners can be read from it.
// The log is borrowed and must outlive the recorder.
struct Recorder : CMMTimerListener {
    Recorder(std::string n, std::vector<std::string>* l) : name(std::move(n)), log(l) {}
    void Update(void* data) override {
        log->push_back(name);
        last = data;
    }
    std::string name;
    std::vector<std::string>* log;
    void* last = nullptr;
};

TEST(MMTimer, StartsStopsAndKeepsItsFirstPeriod) {
    // The clock is declared before the timer and so outlives it; this test ends with the timer
    // still running.
    CManualClock clock;
    CMMTimer t;
    EXPECT_FALSE(t.IsRunning());
    EXPECT_EQ(t.GetPeriod(), 0u);
    EXPECT_FALSE(t.Start(0, 1));  // the platform refuses: stays stopped
    EXPECT_FALSE(t.IsRunning());
    ASSERT_TRUE(t.Start(20, 1000000));
    EXPECT_TRUE(t.Start(50, 1));  // already running: the old period stays
    EXPECT_EQ(t.GetPeriod(), 20u);
    // Three ticks of 20 ms. Had the second Start changed the period to 50, there would be one tick
    // and 50 ms.
    clock.Advance(60);
    EXPECT_EQ(t.GetCount(), 3u);
    EXPECT_EQ(t.GetTotalMilliseconds(), 60u);
    EXPECT_EQ(t.GetCurrentMilliseconds(), 60u);
    // Whole seconds are cut, not rounded up.
    EXPECT_EQ(t.GetTotalSeconds(), 0u);
    t.Stop();
    EXPECT_FALSE(t.IsRunning());
    clock.Advance(100);
    EXPECT_EQ(t.GetCount(), 3u);  // the counters stay across a stop...
    ASSERT_TRUE(t.Start(10, 1));
    clock.Advance(10);
    EXPECT_EQ(t.GetCount(), 4u);  // ...and run on after the next start
    // 60 ms from the first run plus one tick of 10. Multiplying the count by the present period
    // would give 4 x 10 = 40 instead.
    EXPECT_EQ(t.GetTotalMilliseconds(), 70u);
}

TEST(MMTimer, NewestListenerFirstAndDuplicatesTwice) {
    CManualClock clock;
    CMMTimer t;
    std::vector<std::string> log;
    Recorder a("A", &log), b("B", &log);
    t.AttachListener(a);
    t.AttachListener(b);
    t.AttachListener(a);
    ASSERT_TRUE(t.Start(10, 1));
    clock.Advance(10);
    EXPECT_EQ(log, (std::vector<std::string>{"A", "B", "A"}));
    // The data passed to Update is the timer itself, so a listener can act on the timer that
    // called it.
    EXPECT_EQ(a.last, &t);
    log.clear();
    t.DetachListener(a);  // both entries
    clock.Advance(10);
    EXPECT_EQ(log, (std::vector<std::string>{"B"}));
}

// The listener is attached only after the two ticks and the stop, so an entry in the log can come
// from nothing but Reset.
TEST(MMTimer, ResetNotifiesOnceOnTheCallingThread) {
    CManualClock clock;
    CMMTimer t;
    std::vector<std::string> log;
    Recorder a("A", &log);
    ASSERT_TRUE(t.Start(25, 1));
    clock.Advance(50);
    t.Stop();
    t.AttachListener(a);
    t.Reset();
    // The clock is not advanced after Reset, so the call must have been made before Reset
    // returned.
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(t.GetCount(), 0u);
    EXPECT_EQ(t.GetTotalMilliseconds(), 0u);
    EXPECT_EQ(t.GetTotalHours(), 0u);
    EXPECT_EQ(t.GetCurrentSeconds(), 0u);
}

// Totals are the whole run in one unit, cut down to whole numbers; the current values are what is
// left over from the next larger unit. 61,001 ms is 61 s or 1 min in total, and reads 0 h 1 min 1
// s 1 ms when split.
TEST(MMTimer, SplitsTheRunningTime) {
    struct Case {
        unsigned period;
        int ticks;
        unsigned long totalS, totalMin, totalH, curMs, curS, curMin, curH;
    };
    const Case cases[] = {
        // 90,000,000 + 61,001 ms: 25 h 1 min 1 s 1 ms.
        {1000000, 90, 90000, 1500, 25, 0, 0, 0, 1},
        {61001, 1, 61, 1, 0, 1, 1, 1, 0},
        {600000, 282, 169200, 2820, 47, 0, 0, 0, 23},  // 47 hours
        {600000, 288, 172800, 2880, 48, 0, 0, 0, 0},   // 48 hours
    };
    for (const Case& c : cases) {
        // Each case needs its own timer, because the counters survive a stop.
        CManualClock clock;
        CMMTimer t;
        ASSERT_TRUE(t.Start(c.period, 1));
        clock.Advance(uint64_t(c.period) * c.ticks);
        SCOPED_TRACE(c.period);
        EXPECT_EQ(t.GetTotalSeconds(), c.totalS);
        EXPECT_EQ(t.GetTotalMinutes(), c.totalMin);
        EXPECT_EQ(t.GetTotalHours(), c.totalH);
        EXPECT_EQ(t.GetCurrentMilliseconds(), c.curMs);
        EXPECT_EQ(t.GetCurrentSeconds(), c.curS);
        EXPECT_EQ(t.GetCurrentMinutes(), c.curMin);
        // Hours wrap at a day: 282 ticks of 600,000 ms are 47 h and give 23, while 288 ticks are
        // 48 h and give 0.
        EXPECT_EQ(t.GetCurrentHours(), c.curH);
    }
}

TEST(MMTimer, DevCapsAreThePlatformsPeriods) {
    // Zeroed first, so that what is compared below was written by GetDevCaps.
    TIMECAPS caps{};
    CMMTimer::GetDevCaps(&caps);
    EXPECT_EQ(caps.wPeriodMin, vexo::platform::GetTimerCaps().periodMin);
    EXPECT_EQ(caps.wPeriodMax, vexo::platform::GetTimerCaps().periodMax);
}

}  // namespace
