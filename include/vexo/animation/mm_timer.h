// The multimedia timer: one periodic platform timer (vexo/platform/timer.h) whose ticks
// are fanned out to a list of listeners, with a running count of ticks and of the
// milliseconds they stand for.
//
// Threads: ticks arrive on the timer's own thread (or inside CManualClock::Advance on
// the advancing thread). `lock` guards the listener list and is held for a whole
// notification pass, so a listener's Update runs with it held and must not attach or
// detach listeners of the same timer. Lock order: this lock, then the animation
// engine's. The counters are atomics written by the tick and by Reset, read anywhere.
#pragma once

#include <atomic>
#include <condition_variable>
#include <list>

#include "vexo/core/export.h"
#include "vexo/core/thread_annotations.h"
#include "vexo/platform/timer.h"

// The range of periods the timer device offers, in milliseconds (8 bytes).
struct TIMECAPS {
    unsigned int wPeriodMin;
    unsigned int wPeriodMax;
};
static_assert(sizeof(TIMECAPS) == 8);

// What a timer calls on every notification.
class VEXO_API CMMTimerListener {
  public:
    CMMTimerListener() = default;
    CMMTimerListener(const CMMTimerListener&) {}
    CMMTimerListener& operator=(const CMMTimerListener&) { return *this; }
    // Called on every notification with data = the notifying CMMTimer, under its lock.
    virtual void Update(void* data) = 0;

  protected:
    // Listeners are not deleted through this interface.
    ~CMMTimerListener() = default;
};

class VEXO_API CMMTimer {
  public:
    CMMTimer();
    // Stops the timer when it runs (waiting for a tick in progress, unless called from
    // inside one) and empties the list; the listeners are not touched.
    virtual ~CMMTimer();
    CMMTimer(const CMMTimer&) = delete;
    CMMTimer& operator=(const CMMTimer&) = delete;

    // Starts ticking every period ms. True when started, or already running (the old
    // period stays); false when the platform refuses (the timer stays stopped). The
    // counters are not reset. resolution is accepted for the design's sake: the platform
    // timer is always as precise as it can be.
    bool Start(unsigned int period, unsigned int resolution);
    // Stops ticking when running: no tick starts afterwards, and one in progress on
    // another thread has returned (also when another thread's Stop is cancelling it).
    // From inside a tick it returns at once and that tick is the last. The counters stay.
    void Stop();
    // Counters to 0, then one notification on the calling thread.
    void Reset();
    bool IsRunning() const { return running_.load(); }

    unsigned long GetCount() const { return count_.load(std::memory_order_relaxed); }
    unsigned long GetTotalMilliseconds() const { return totalMs_.load(std::memory_order_relaxed); }
    unsigned long GetTotalSeconds() const { return GetTotalMilliseconds() / 1000; }
    unsigned long GetTotalMinutes() const { return GetTotalSeconds() / 60; }
    unsigned long GetTotalHours() const { return GetTotalMinutes() / 60; }
    unsigned long GetCurrentMilliseconds() const;
    unsigned long GetCurrentSeconds() const;
    unsigned long GetCurrentMinutes() const;
    unsigned long GetCurrentHours() const;
    // The period of the last successful Start (0 before).
    unsigned int GetPeriod() const { return period_.load(); }

    // Inserts listener at the front: the newest is notified first. Twice lists it twice.
    void AttachListener(CMMTimerListener& listener) VEXO_EXCLUDES(lock);
    // Removes every entry of listener.
    void DetachListener(CMMTimerListener& listener) VEXO_EXCLUDES(lock);
    // Under the lock, Update(this) on every listed listener, front to back.
    void NotifyListeners() VEXO_EXCLUDES(lock);

    // Fills caps with the periods the platform timer accepts.
    static void GetDevCaps(TIMECAPS* caps);

    CMutex lock;

  private:
    // One tick: counters, then NotifyListeners. user is the timer.
    static void TimeProc(unsigned int id, unsigned int message, unsigned long user, unsigned long,
                         unsigned long);

    std::atomic<vexo::platform::TimerId> timerId_{vexo::platform::kNoTimer};
    std::atomic<unsigned int> period_{0};
    std::atomic<unsigned long> totalMs_{0};
    std::atomic<unsigned long> count_{0};
    std::atomic<bool> running_{false};
    std::list<CMMTimerListener*> listeners_ VEXO_GUARDED_BY(lock);
    // Serialises Start and Stop. Never held while a timer is cancelled: the cancel waits
    // for a tick in progress, and that tick may call Stop.
    CMutex startLock_;
    int cancelling_ VEXO_GUARDED_BY(startLock_) = 0;  // Stops waiting in a cancel
    std::condition_variable cancelled_;               // cancelling_ fell, under startLock_
};
