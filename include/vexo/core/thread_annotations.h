// Clang thread-safety annotations and a mutex the analysis understands. With other
// compilers the annotations expand to nothing.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define VEXO_TSA(x) __attribute__((x))
#else
#define VEXO_TSA(x)
#endif

#define VEXO_CAPABILITY(name) VEXO_TSA(capability(name))
#define VEXO_SCOPED_CAPABILITY VEXO_TSA(scoped_lockable)
#define VEXO_GUARDED_BY(m) VEXO_TSA(guarded_by(m))
#define VEXO_PT_GUARDED_BY(m) VEXO_TSA(pt_guarded_by(m))
// Lock order: a lock declared VEXO_ACQUIRED_BEFORE(b) is taken before b when both are held.
#define VEXO_ACQUIRED_BEFORE(...) VEXO_TSA(acquired_before(__VA_ARGS__))
#define VEXO_ACQUIRED_AFTER(...) VEXO_TSA(acquired_after(__VA_ARGS__))
#define VEXO_REQUIRES(...) VEXO_TSA(requires_capability(__VA_ARGS__))
#define VEXO_EXCLUDES(...) VEXO_TSA(locks_excluded(__VA_ARGS__))
#define VEXO_ACQUIRE(...) VEXO_TSA(acquire_capability(__VA_ARGS__))
#define VEXO_RELEASE(...) VEXO_TSA(release_capability(__VA_ARGS__))
// A function that checks (or states) that the caller already holds the capability: the
// analysis treats it as held from the call on. For a lock reached under another name.
#define VEXO_ASSERT_CAPABILITY(x) VEXO_TSA(assert_capability(x))
#define VEXO_NO_TSA VEXO_TSA(no_thread_safety_analysis)

// A std::mutex that the analysis treats as a capability. Shared by every subsystem that
// locks (net queues and thread lists, platform caches and registries).
class VEXO_CAPABILITY("mutex") CMutex {
  public:
    void lock() VEXO_ACQUIRE() { m_.lock(); }
    void unlock() VEXO_RELEASE() { m_.unlock(); }
    // For a std::condition_variable wait while the capability is held (CCondWait).
    std::mutex& native() { return m_; }

  private:
    std::mutex m_;
};

// Holds a CMutex for its scope.
class VEXO_SCOPED_CAPABILITY CLockGuard {
  public:
    explicit CLockGuard(CMutex& m) VEXO_ACQUIRE(m) : m_(m) { m_.lock(); }
    ~CLockGuard() VEXO_RELEASE() { m_.unlock(); }
    CLockGuard(const CLockGuard&) = delete;
    CLockGuard& operator=(const CLockGuard&) = delete;

  private:
    CMutex& m_;
};

// The one way to wait for a condition. Hold the mutex through a CLockGuard, then call
// CCondWait with the condition variable, the mutex, a time limit (a duration, or a time
// point as a deadline) and a predicate over the state the mutex guards:
//
//     CLockGuard lock(mutex_);
//     if (!CCondWait(changed_, mutex_, std::chrono::seconds(5),
//                    [this]() VEXO_REQUIRES(mutex_) { return done_; }))
//         return false;  // timed out
//
// The predicate runs with the mutex held; declaring it VEXO_REQUIRES(m) lets the analysis
// check what it reads. The wait releases and retakes the mutex underneath, so the guard
// still owns it afterwards. Whoever changes the state does so under the mutex and then
// notifies. The untimed form is for waits that another party is bound to end (a stop, a
// callback that is running); everything else has a limit.
namespace vexo::detail {
template <class Wait>
decltype(auto) WaitAdopted(std::condition_variable& cv, CMutex& m, Wait wait) VEXO_REQUIRES(m) {
    std::unique_lock<std::mutex> lock(m.native(), std::adopt_lock);
    struct Keep {  // hands the mutex back to the caller's guard, even on a throw
        std::unique_lock<std::mutex>& lock;
        ~Keep() { lock.release(); }
    } keep{lock};
    return wait(cv, lock);
}
}  // namespace vexo::detail

// Waits until pred holds.
template <class Pred>
void CCondWait(std::condition_variable& cv, CMutex& m, Pred pred) VEXO_REQUIRES(m) {
    vexo::detail::WaitAdopted(cv, m, [&](auto& c, auto& lock) { c.wait(lock, pred); });
}

// Waits until pred holds or the time d has passed; the value of pred at the end.
template <class Rep, class Period, class Pred>
bool CCondWait(std::condition_variable& cv, CMutex& m, const std::chrono::duration<Rep, Period>& d,
               Pred pred) VEXO_REQUIRES(m) {
    return vexo::detail::WaitAdopted(
        cv, m, [&](auto& c, auto& lock) { return c.wait_for(lock, d, pred); });
}

// Waits until pred holds or the clock reaches deadline; the value of pred at the end.
template <class Clock, class Duration, class Pred>
bool CCondWait(std::condition_variable& cv, CMutex& m,
               const std::chrono::time_point<Clock, Duration>& deadline, Pred pred)
    VEXO_REQUIRES(m) {
    return vexo::detail::WaitAdopted(
        cv, m, [&](auto& c, auto& lock) { return c.wait_until(lock, deadline, pred); });
}
