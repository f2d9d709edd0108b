/*
 * Counts periodic ticks of a platform timer and tells attached listeners about them. Start
 * registers a callback that leads to TimeProc, which advances the atomic totals and then calls the
 * listeners. Starting and stopping share one lock and the listener list has another, so cancelling
 * the timer does not hold the lock that a running tick needs.
 */
#include "vexo/animation/mm_timer.h"

#include <cstdint>

using vexo::platform::kNoTimer;

CMMTimer::CMMTimer() {
    // Makes the platform's timer registry before this timer exists, so that at exit it is
    // destroyed after this timer (a static timer stops through it).
    (void)vexo::platform::ManualClockInstalled();
}

CMMTimer::~CMMTimer() {
    Stop();
    CLockGuard guard(lock);
    listeners_.clear();
}

bool CMMTimer::Start(unsigned int period, unsigned int /*resolution*/) {
    CLockGuard guard(startLock_);
    // Starting a running timer succeeds and keeps its present period.
    if (running_.load()) {
        return true;
    }
    auto user = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this));
    vexo::platform::TimerId id =
        vexo::platform::StartTimer(period, [user]() { TimeProc(0, 0, user, 0, 0); });
    if (id == kNoTimer) {
        return false;
    }
    period_.store(period);
    timerId_.store(id);
    running_.store(true);
    return true;
}

void CMMTimer::Stop() {
    CLockGuard guard(startLock_);
    if (!running_.load()) {
        return;
    }
    vexo::platform::CancelTimer(timerId_.exchange(kNoTimer));
    running_.store(false);
}

void CMMTimer::Reset() {
    count_.store(0, std::memory_order_relaxed);
    totalMs_.store(0, std::memory_order_relaxed);
    NotifyListeners();
}

// The part below a whole second. A total of 61234 ms reads as 1 minute, 1 second and 234 ms
// through these getters.
unsigned long CMMTimer::GetCurrentMilliseconds() const {
    unsigned long total = GetTotalMilliseconds();
    return total - (total / 1000) * 1000;
}

unsigned long CMMTimer::GetCurrentSeconds() const {
    unsigned long s = GetTotalMilliseconds() / 1000;
    return s - (s / 60) * 60;
}

unsigned long CMMTimer::GetCurrentMinutes() const {
    unsigned long m = GetTotalMilliseconds() / 1000 / 60;
    return m - (m / 60) * 60;
}

unsigned long CMMTimer::GetCurrentHours() const {
    unsigned long h = GetTotalHours();
    return h < 24 ? h : h % 24;
}

void CMMTimer::AttachListener(CMMTimerListener& listener) {
    CLockGuard guard(lock);
    listeners_.push_front(&listener);
}

void CMMTimer::DetachListener(CMMTimerListener& listener) {
    CLockGuard guard(lock);
    listeners_.remove(&listener);
}

// Listeners run with the lock held, the latest attached first. Detaching from another thread
// therefore waits for the round to finish.
void CMMTimer::NotifyListeners() {
    CLockGuard guard(lock);
    for (CMMTimerListener* l : listeners_) {
        l->Update(this);
    }
}

void CMMTimer::GetDevCaps(TIMECAPS* caps) {
    vexo::platform::TimerCaps c = vexo::platform::GetTimerCaps();
    caps->wPeriodMin = c.periodMin;
    caps->wPeriodMax = c.periodMax;
}

void CMMTimer::TimeProc(unsigned int, unsigned int, unsigned long user, unsigned long,
                        unsigned long) {
    auto* t = reinterpret_cast<CMMTimer*>(static_cast<uintptr_t>(user));
    // Adds the nominal period, not measured time: 100 ticks of 10 ms count as 1000 ms even if they
    // came late. The totals advance before listeners are told, so they read the new values.
    t->totalMs_.fetch_add(t->period_.load(), std::memory_order_relaxed);
    t->count_.fetch_add(1, std::memory_order_relaxed);
    t->NotifyListeners();
}
