// The calling thread's id.
#include "vexo/platform/thread.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace vexo::platform {

uint32_t GetCurrentThreadId() {
    // gettid is never 0 for a thread; the cache saves the system call on every lookup.
    thread_local const uint32_t id = uint32_t(::syscall(SYS_gettid));
    return id;
}

}  // namespace vexo::platform
