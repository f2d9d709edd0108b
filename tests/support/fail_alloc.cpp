// Replacement global allocation functions for tests/support/fail_alloc.h. The dynamic
// linker binds the library's calls to these too, so failures reach library code.
#include "support/fail_alloc.h"

#include <cstdlib>
#include <new>

#include "vexo/core/memory.h"

namespace {
thread_local long tFailAt = -1;  // allocations left before the one that fails
thread_local bool tFailed = false;

// True when this allocation is the one to fail.
bool FailNow() {
    if (tFailAt < 0)
        return false;
    if (tFailAt-- > 0)
        return false;
    tFailed = true;
    return true;
}

void* Allocate(std::size_t n) {
    if (FailNow())
        return nullptr;
    return std::malloc(n ? n : 1);
}
}  // namespace

namespace vexo::testsupport {
void FailAllocation(long k) {
    tFailAt = k;
    tFailed = false;
}
bool AllocationFailed() {
    return tFailed;
}
}  // namespace vexo::testsupport

void* operator new(std::size_t n) {
    void* p = Allocate(n);
    if (!p)
        throw std::bad_alloc();
    return p;
}
void* operator new[](std::size_t n) {
    return ::operator new(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    return Allocate(n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    return Allocate(n);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

extern "C" void* VEXO_MALLOC(int size) {
    return size < 0 ? nullptr : Allocate(static_cast<std::size_t>(size));
}
