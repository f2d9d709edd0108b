// When a client tries again to reach a server that went away during a game: first after
// 0.5 s, then twice as long each time up to 10 s, for as long as the server keeps the
// seat (its grace period). One thread, no lock.
#pragma once

#include <algorithm>
#include <chrono>

namespace vexo::app {

class ReconnectPlan {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kFirst{500}, kLongest{10000};
    // How long vexo-server keeps a seat by default, for a client that was not told.
    static constexpr unsigned kDefaultKeptS = 120;

    // The connection broke at `now`; the seat is kept for `grace`.
    void Start(Clock::time_point now, std::chrono::milliseconds grace) {
        active_ = true;
        delay_ = kFirst;
        next_ = now + delay_;
        until_ = now + grace;
    }
    void Stop() { active_ = false; }
    bool Active() const { return active_; }
    // True when the next attempt is due.
    bool Due(Clock::time_point now) const { return active_ && now >= next_; }
    // An attempt failed: the next one waits twice as long (at most 10 s); false when the
    // seat is no longer kept by then (the plan stops).
    bool Failed(Clock::time_point now) {
        delay_ = std::min(delay_ * 2, kLongest);
        next_ = now + delay_;
        active_ = next_ <= until_;
        return active_;
    }
    // Milliseconds until the next attempt (0 when due, -1 without a plan).
    long long WaitMs(Clock::time_point now) const {
        if (!active_)
            return -1;
        return std::max<long long>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(next_ - now).count());
    }

  private:
    bool active_ = false;
    std::chrono::milliseconds delay_ = kFirst;
    Clock::time_point next_{}, until_{};
};

}  // namespace vexo::app
