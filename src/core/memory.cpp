// The library heap: VEXO_MALLOC and VEXO_FREE over the C library's allocator.
#include "vexo/core/memory.h"

#include <cstdlib>

extern "C" {

void* VEXO_MALLOC(int size) {
    if (size < 0) {
        return nullptr;
    }
    return std::malloc(static_cast<size_t>(size));
}

void VEXO_FREE(void* p) {
    std::free(p);
}
}
