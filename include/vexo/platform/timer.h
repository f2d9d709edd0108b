// Periodic timers and the clock they run on.
//
// A timer calls its callback every period milliseconds. On the machine's steady clock each
// timer has a thread of its own; ticks are due at start + k * period (no drift). A tick
// that comes late (the thread woke late, or the previous callback overran its period)
// runs as soon as it can, and the ticks whose time passed meanwhile are dropped: the next
// tick is the first one still due in the future, so a slow callback never causes a burst.
//
// A manual clock (CManualClock) replaces the steady clock for tests and scripted runs:
// while one is installed, new timers start on it, GetTickCountMs() reads it, and ticks run
// only inside Advance(), on the thread that calls it, in order of their due time. Nothing
// then sleeps on the real clock.
#pragma once

#include <cstdint>
#include <functional>

#include "vexo/core/export.h"

namespace vexo::platform {

// Names a started timer; 0 is never a timer.
using TimerId = uint32_t;
inline constexpr TimerId kNoTimer = 0;

// The periods a timer accepts, in milliseconds.
struct TimerCaps {
    uint32_t periodMin = 1;
    uint32_t periodMax = 1000000;
};
VEXO_API TimerCaps GetTimerCaps();

// Starts a periodic timer: fn runs every periodMs milliseconds, the first time one period
// from now, on the timer's own thread (steady clock) or inside CManualClock::Advance
// (manual clock). Returns kNoTimer for a period outside GetTimerCaps(), an empty fn, or
// when no thread can be started. Thread-safe.
VEXO_API TimerId StartTimer(uint32_t periodMs, std::function<void()> fn);

// Stops a timer: no tick starts after it returns. Called from any other thread it waits
// until a callback of that timer that is running has returned, so whatever the callback
// uses may be freed afterwards (the caller must not hold a lock the callback takes).
// Called from inside the timer's own callback it returns at once and that callback is the
// last. From inside another timer's callback it waits like any other thread, so two
// callbacks must not cancel each other's timers. False when id names no running timer
// (already cancelled, or never started). Thread-safe.
VEXO_API bool CancelTimer(TimerId id);

// A clock that moves only when told to. Constructing one installs it as the process's
// clock when no manual clock is installed yet (IsInstalled() says whether it was); its
// destructor cancels the timers that run on it and uninstalls it. Timers started before
// it was installed keep the steady clock. Thread-safe, except as noted.
class VEXO_API CManualClock {
  public:
    // Installs a clock that reads startMs.
    explicit CManualClock(uint64_t startMs = 0);
    ~CManualClock();
    CManualClock(const CManualClock&) = delete;
    CManualClock& operator=(const CManualClock&) = delete;

    bool IsInstalled() const { return installed_; }
    // Milliseconds on this clock.
    uint64_t NowMs() const;
    // Moves the clock forward by ms, running on the calling thread every tick that falls
    // due on the way, in order of due time (ticks due at the same time in the order their
    // timers were started); the clock reads each tick's due time while it runs. A timer
    // started or cancelled by a callback takes effect for the rest of the advance. Not
    // from inside a tick callback (ignored there). Returns the number of ticks run.
    int Advance(uint64_t ms);
    // Advances to the next due tick and runs the ticks due then; false (and the clock
    // stays) when no timer runs on this clock.
    bool AdvanceToNextTick();

  private:
    bool installed_ = false;
};

// True while a manual clock is installed.
VEXO_API bool ManualClockInstalled();

}  // namespace vexo::platform
