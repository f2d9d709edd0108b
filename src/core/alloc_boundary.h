// The library's boundary for allocation failure (docs/conventions.md, "Out of memory"):
// an exported function whose body allocates through the standard library runs it through
// OnBadAlloc, so a std::bad_alloc becomes the function's ordinary failure result.
#pragma once

#include <new>
#include <utility>

namespace vexo::core {

// body(), or onFailure when body throws std::bad_alloc. body must leave its object
// consistent when an allocation inside it fails (allocate first, then commit).
template <class R, class F>
R OnBadAlloc(R onFailure, F&& body) {
    try {
        return std::forward<F>(body)();
    } catch (const std::bad_alloc&) {
        return onFailure;
    }
}

// The same for a body without a result: true when it ran to the end.
template <class F>
bool RanWithoutBadAlloc(F&& body) {
    try {
        std::forward<F>(body)();
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace vexo::core
