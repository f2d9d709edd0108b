// Allocation failure on demand for one thread. An executable that links
// tests/support/fail_alloc.cpp replaces the global operator new (and VEXO_MALLOC) with
// versions that fail the k-th allocation of the calling thread when asked; every other
// thread allocates normally.
#pragma once

#include <exception>
#include <string>

namespace vexo::testsupport {

// The k-th allocation of this thread from now on (0 = the next) fails; -1 turns it off.
void FailAllocation(long k);
// True when an allocation failed since the last FailAllocation call.
bool AllocationFailed();

// Runs call once for every allocation it makes, failing that allocation (the 0th, the
// 1st, ... until a run completes without reaching its failure point). Returns an empty
// string when no exception ever left call, else what escaped and at which allocation.
template <class F>
std::string FirstEscape(F call, long limit = 20000) {
    for (long k = 0; k < limit; ++k) {
        FailAllocation(k);
        std::string escaped;
        try {
            call();
        } catch (const std::exception& e) {
            escaped = e.what();
        } catch (...) {
            escaped = "a non-standard exception";
        }
        const bool failed = AllocationFailed();
        FailAllocation(-1);
        if (!escaped.empty())
            return escaped + " escaped when allocation " + std::to_string(k) + " failed";
        if (!failed)
            return {};
    }
    return "more than " + std::to_string(limit) + " allocations";
}

}  // namespace vexo::testsupport
