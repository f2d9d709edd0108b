// Periodic timers: one thread per timer on the steady clock, or ticks run by the manual
// clock's Advance.
#include "vexo/platform/timer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "core/alloc_boundary.h"
#include "vexo/core/thread_annotations.h"
#include "vexo/platform/thread.h"
#include "vexo/platform/types.h"

namespace vexo::platform {

namespace {

using Clock = std::chrono::steady_clock;

struct Timer {
    TimerId id = kNoTimer;
    uint32_t period = 0;
    std::function<void()> fn;
    bool manual = false;
    uint64_t seq = 0;  // start order, for ticks due at the same time

    // Steady clock: the timer's own thread sleeps on cv until the next due time or until
    // cancelled is set.
    CMutex m;
    std::condition_variable cv;
    bool cancelled VEXO_GUARDED_BY(m) = false;
    std::thread thread VEXO_GUARDED_BY(m);

    // Manual clock: the next due time (guarded by the registry's lock).
    uint64_t due = 0;
};

// Every started timer and the manual clock. One lock: timers start and stop rarely, and
// a tick on the manual clock holds it only to pick the next timer, never while a
// callback runs. Starting a steady timer takes the timer's own lock inside it.
struct Registry {
    CMutex m VEXO_ACQUIRED_BEFORE(Timer::m);
    std::condition_variable tickDone;  // a manual tick's callback returned
    std::map<TimerId, std::shared_ptr<Timer>> timers VEXO_GUARDED_BY(m);
    TimerId nextId VEXO_GUARDED_BY(m) = 1;
    uint64_t nextSeq VEXO_GUARDED_BY(m) = 0;
    // The manual clock. Written under m; read without it by GetTickCountMs.
    std::atomic<bool> manual{false};
    std::atomic<uint64_t> manualNow{0};
    // The manual timer whose callback runs now, and the thread that runs it (Advance's).
    Timer* running VEXO_GUARDED_BY(m) = nullptr;
    uint32_t advancingThread VEXO_GUARDED_BY(m) = 0;

    // At unload: stops the timers nobody cancelled, so no thread outlives the library.
    ~Registry();
};

Registry& Reg() {
    static Registry r;
    return r;
}

thread_local bool tInsideAdvance = false;

// The first due time after `now` on the grid start + k * period.
Clock::time_point NextDue(Clock::time_point start, Clock::duration period, Clock::time_point due,
                          Clock::time_point now) {
    due += period;
    if (due <= now) {
        // The callback overran or the thread woke late: drop the ticks that passed.
        auto k = (now - start) / period + 1;
        due = start + k * period;
    }
    return due;
}

void RunSteady(std::shared_ptr<Timer> t, Clock::time_point start) {
    const Clock::duration period = std::chrono::milliseconds(t->period);
    Clock::time_point due = start + period;
    for (;;) {
        {
            CLockGuard lock(t->m);
            CCondWait(t->cv, t->m, due, [&]() VEXO_REQUIRES(t->m) { return t->cancelled; });
            if (t->cancelled) {
                return;
            }
        }
        t->fn();
        due = NextDue(start, period, due, Clock::now());
    }
}

std::shared_ptr<Timer> Take(Registry& r, TimerId id) VEXO_EXCLUDES(r.m) {
    CLockGuard lock(r.m);
    auto it = r.timers.find(id);
    if (it == r.timers.end()) {
        return nullptr;
    }
    auto t = std::move(it->second);
    r.timers.erase(it);
    return t;
}

void StopSteady(const std::shared_ptr<Timer>& t) {
    std::thread th;
    {
        CLockGuard lock(t->m);
        t->cancelled = true;
        th = std::move(t->thread);
    }
    t->cv.notify_all();
    if (th.get_id() == std::this_thread::get_id()) {
        th.detach();  // cancelled from its own callback: the loop ends when it returns
    } else if (th.joinable()) {
        th.join();
    }
}

void StopManual(Registry& r, const std::shared_ptr<Timer>& t) VEXO_EXCLUDES(r.m) {
    CLockGuard lock(r.m);
    if (r.advancingThread == GetCurrentThreadId()) {
        return;  // from a tick callback on the advancing thread: it cannot be waited for
    }
    CCondWait(r.tickDone, r.m, [&]() VEXO_REQUIRES(r.m) { return r.running != t.get(); });
}

bool CancelIn(Registry& r, TimerId id) {
    std::shared_ptr<Timer> t = Take(r, id);
    if (!t) {
        return false;
    }
    if (t->manual) {
        StopManual(r, t);
    } else {
        StopSteady(t);
    }
    return true;
}

Registry::~Registry() {
    std::vector<TimerId> ids;
    {
        CLockGuard lock(m);
        for (auto& [id, t] : timers)
            ids.push_back(id);
    }
    for (TimerId id : ids)
        CancelIn(*this, id);
}

// The manual timer due first at or before `limit`, with its due time advanced past this
// tick; null when none is due. Marks it running.
Timer* PickDue(Registry& r, uint64_t limit, std::shared_ptr<Timer>& keep) VEXO_REQUIRES(r.m) {
    Timer* best = nullptr;
    for (auto& [id, t] : r.timers) {
        if (!t->manual || t->due > limit) {
            continue;
        }
        if (!best || t->due < best->due || (t->due == best->due && t->seq < best->seq)) {
            best = t.get();
            keep = t;
        }
    }
    if (best) {
        r.manualNow.store(best->due);
        best->due += best->period;
        r.running = best;
    }
    return best;
}

}  // namespace

TimerCaps GetTimerCaps() {
    return TimerCaps{};
}

TimerId StartTimer(uint32_t periodMs, std::function<void()> fn) {
    const TimerCaps caps = GetTimerCaps();
    if (periodMs < caps.periodMin || periodMs > caps.periodMax || !fn) {
        return kNoTimer;
    }
    Registry& r = Reg();
    std::shared_ptr<Timer> t =
        core::OnBadAlloc(std::shared_ptr<Timer>(), [] { return std::make_shared<Timer>(); });
    if (!t) {
        return kNoTimer;
    }
    t->period = periodMs;
    t->fn = std::move(fn);
    CLockGuard lock(r.m);
    do {
        t->id = r.nextId++;
    } while (t->id == kNoTimer || r.timers.count(t->id));
    // The registry's entry first: it is the one allocation here that can fail, and no
    // thread may start before it exists.
    try {
        r.timers[t->id] = t;
    } catch (const std::bad_alloc&) {
        return kNoTimer;
    }
    t->seq = r.nextSeq++;
    t->manual = r.manual.load();
    if (t->manual) {
        t->due = r.manualNow.load() + periodMs;
    } else {
        CLockGuard own(t->m);  // the thread waits for this before its first tick
        try {
            t->thread = std::thread(RunSteady, t, Clock::now());
        } catch (...) {
            r.timers.erase(t->id);
            return kNoTimer;
        }
    }
    return t->id;
}

bool CancelTimer(TimerId id) {
    return CancelIn(Reg(), id);
}

bool ManualClockInstalled() {
    return Reg().manual.load();
}

uint32_t GetTickCountMs() {
    Registry& r = Reg();
    if (r.manual.load()) {
        return uint32_t(r.manualNow.load());
    }
    auto now = Clock::now().time_since_epoch();
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

CManualClock::CManualClock(uint64_t startMs) {
    Registry& r = Reg();
    CLockGuard lock(r.m);
    if (!r.manual.load()) {
        r.manualNow.store(startMs);
        r.manual.store(true);
        installed_ = true;
    }
}

CManualClock::~CManualClock() {
    if (!installed_) {
        return;
    }
    Registry& r = Reg();
    std::vector<TimerId> ids;
    {
        CLockGuard lock(r.m);
        for (auto& [id, t] : r.timers)
            if (t->manual) {
                ids.push_back(id);
            }
    }
    for (TimerId id : ids)
        CancelTimer(id);
    CLockGuard lock(r.m);
    r.manual.store(false);
}

uint64_t CManualClock::NowMs() const {
    return installed_ ? Reg().manualNow.load() : 0;
}

int CManualClock::Advance(uint64_t ms) {
    if (!installed_ || tInsideAdvance) {
        return 0;
    }
    Registry& r = Reg();
    int ticks = 0;
    CLockGuard lock(r.m);
    if (r.advancingThread != 0) {
        return 0;  // another thread is advancing
    }
    tInsideAdvance = true;
    const uint64_t target = r.manualNow.load() + ms;
    r.advancingThread = GetCurrentThreadId();
    for (;;) {
        std::shared_ptr<Timer> keep;  // alive while its callback runs, even if cancelled
        Timer* t = PickDue(r, target, keep);
        if (!t) {
            break;
        }
        r.m.unlock();
        t->fn();
        r.m.lock();
        r.running = nullptr;
        r.tickDone.notify_all();
        ++ticks;
    }
    r.manualNow.store(target);
    r.advancingThread = 0;
    tInsideAdvance = false;
    return ticks;
}

bool CManualClock::AdvanceToNextTick() {
    if (!installed_ || tInsideAdvance) {
        return false;
    }
    Registry& r = Reg();
    uint64_t next = 0;
    bool any = false;
    {
        CLockGuard lock(r.m);
        for (auto& [id, t] : r.timers)
            if (t->manual && (!any || t->due < next)) {
                next = t->due;
                any = true;
            }
    }
    if (any) {
        Advance(next - NowMs());
    }
    return any;
}

}  // namespace vexo::platform
