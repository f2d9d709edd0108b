// Threads: the calling thread's id and a recursive mutex that the lock analysis
// understands.
#pragma once

#include <cstdint>
#include <mutex>

#include "vexo/core/export.h"
#include "vexo/core/thread_annotations.h"

namespace vexo::platform {

// The calling thread's id: the kernel's thread id, never 0, unique among the live
// threads of the process (an id may come back after its thread has ended). Thread-safe
// and cheap (cached per thread).
VEXO_API uint32_t GetCurrentThreadId();

// A mutex that the thread holding it may take again (each lock needs its unlock). For
// locks that are re-entered through callbacks, such as the animation engine's: a
// listener called under the lock may call back into the locked object.
// The lock analysis sees it as an ordinary capability; re-entry happens across calls,
// where the analysis does not follow, so it does not flag it.
class VEXO_CAPABILITY("mutex") CRecursiveMutex {
  public:
    void lock() VEXO_ACQUIRE() { m_.lock(); }
    void unlock() VEXO_RELEASE() { m_.unlock(); }
    bool try_lock() VEXO_TSA(try_acquire_capability(true)) { return m_.try_lock(); }

  private:
    std::recursive_mutex m_;
};

// Holds a CRecursiveMutex for its scope.
class VEXO_SCOPED_CAPABILITY CRecursiveLockGuard {
  public:
    explicit CRecursiveLockGuard(CRecursiveMutex& m) VEXO_ACQUIRE(m) : m_(m) { m_.lock(); }
    ~CRecursiveLockGuard() VEXO_RELEASE() { m_.unlock(); }
    CRecursiveLockGuard(const CRecursiveLockGuard&) = delete;
    CRecursiveLockGuard& operator=(const CRecursiveLockGuard&) = delete;

  private:
    CRecursiveMutex& m_;
};

}  // namespace vexo::platform
