// A token bucket of bytes the server may send for one kind of request: it holds up to
// `capacity`, fills again at `perSecond`, and a request that costs more than it holds is
// refused. Used on the server's handling thread only (no lock).
#pragma once

#include <algorithm>
#include <cstdint>

namespace vexo::game {

class SendBudget {
  public:
    // Takes `cost` at time `nowMs` when the bucket holds it; false (nothing taken) when
    // not. A rate of 0 lifts the limit.
    bool Take(double cost, double perSecond, int64_t nowMs) {
        if (perSecond <= 0)
            return true;
        const double capacity = perSecond;  // one second's worth
        if (allowance_ < 0) {
            allowance_ = capacity;
        } else {
            const double refill = double(nowMs - atMs_) * perSecond / 1000.0;
            allowance_ = std::min(capacity, allowance_ + std::max(0.0, refill));
        }
        atMs_ = nowMs;
        // A request larger than the whole bucket goes when the bucket is full (and empties
        // it), so that no reply is out of reach for ever.
        if (allowance_ < std::min(cost, capacity))
            return false;
        allowance_ = std::max(0.0, allowance_ - cost);
        return true;
    }

  private:
    double allowance_ = -1;  // -1: not started (full)
    int64_t atMs_ = 0;
};

}  // namespace vexo::game
