// Waiting in tests: on an event where the code under test raises one (Inbox, or a
// condition variable next to the state), and by polling only a state that no event
// announces (a thread count, a connection count inside the library).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <thread>
#include <vector>

#include "vexo/core/thread_annotations.h"

namespace vexo::testing {

using namespace std::chrono_literals;

// Polls `done` until it holds or `timeoutMs` passes; the result of the last look. For
// states that raise no event only.
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A one-shot flag that threads wait on.
class Latch {
  public:
    void Set() VEXO_EXCLUDES(m_) {
        CLockGuard lock(m_);
        set_ = true;
        cv_.notify_all();
    }
    // True once set, false when `limit` passes first.
    bool Wait(std::chrono::milliseconds limit = std::chrono::seconds(20)) VEXO_EXCLUDES(m_) {
        CLockGuard lock(m_);
        return CCondWait(cv_, m_, limit, [&]() VEXO_REQUIRES(m_) { return set_; });
    }

  private:
    CMutex m_;
    std::condition_variable cv_;
    bool set_ VEXO_GUARDED_BY(m_) = false;
};

// A first-in first-out box filled on one thread and emptied on another; the taker waits
// for each entry.
template <class T>
class Inbox {
  public:
    void Put(T item) VEXO_EXCLUDES(mu_) {
        {
            CLockGuard g(mu_);
            q_.push_back(std::move(item));
        }
        cv_.notify_all();
    }
    // The oldest entry, waiting up to `timeout`; false when nothing came.
    bool Next(T& out, std::chrono::milliseconds timeout = 3000ms) VEXO_EXCLUDES(mu_) {
        CLockGuard g(mu_);
        if (!CCondWait(cv_, mu_, timeout, [&]() VEXO_REQUIRES(mu_) { return !q_.empty(); }))
            return false;
        out = std::move(q_.front());
        q_.pop_front();
        return true;
    }
    // For entries with a `type`: the entries up to (not including) the first of `type`,
    // which is taken into `found`; a test failure when none comes.
    std::vector<T> Until(unsigned type, T* found = nullptr,
                         std::chrono::milliseconds timeout = 3000ms) {
        std::vector<T> before;
        T e;
        while (Next(e, timeout)) {
            if (e.type == type) {
                if (found != nullptr)
                    *found = e;
                return before;
            }
            before.push_back(e);
        }
        ADD_FAILURE() << "no message " << type << " arrived";
        return before;
    }
    size_t Size() VEXO_EXCLUDES(mu_) {
        CLockGuard g(mu_);
        return q_.size();
    }

  private:
    CMutex mu_;  // the filling thread vs. the taking thread
    std::condition_variable cv_;
    std::deque<T> q_ VEXO_GUARDED_BY(mu_);
};

}  // namespace vexo::testing
