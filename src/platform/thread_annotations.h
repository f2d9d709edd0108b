// Clang thread-safety annotations (no-ops for other compilers) and a mutex that carries
// them, since the standard library's mutex does not.
#pragma once

#include <mutex>

#if defined(__clang__)
#define VEXO_TSA(x) __attribute__((x))
#else
#define VEXO_TSA(x)
#endif

#define VEXO_CAPABILITY(x) VEXO_TSA(capability(x))
#define VEXO_SCOPED_CAPABILITY VEXO_TSA(scoped_lockable)
#define VEXO_GUARDED_BY(m) VEXO_TSA(guarded_by(m))
#define VEXO_REQUIRES(m) VEXO_TSA(requires_capability(m))
#define VEXO_ACQUIRE(...) VEXO_TSA(acquire_capability(__VA_ARGS__))
#define VEXO_RELEASE(...) VEXO_TSA(release_capability(__VA_ARGS__))
#define VEXO_EXCLUDES(m) VEXO_TSA(locks_excluded(m))

namespace vexo::platform {

class VEXO_CAPABILITY("mutex") Mutex {
  public:
    void lock() VEXO_ACQUIRE() { m_.lock(); }
    void unlock() VEXO_RELEASE() { m_.unlock(); }

  private:
    std::mutex m_;
};

class VEXO_SCOPED_CAPABILITY MutexLock {
  public:
    explicit MutexLock(Mutex& m) VEXO_ACQUIRE(m) : m_(m) { m_.lock(); }
    ~MutexLock() VEXO_RELEASE() { m_.unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

  private:
    Mutex& m_;
};

}  // namespace vexo::platform
