// The library heap. Blocks handed between modules (dirty pieces, event payloads,
// received message payloads) come from VEXO_MALLOC and go back through VEXO_FREE.
#pragma once

#include "vexo/core/export.h"

extern "C" {
// Returns a block of `size` bytes from the C heap, or null (also for a negative size).
VEXO_API void* VEXO_MALLOC(int size);
// Releases a block from VEXO_MALLOC; null does nothing.
VEXO_API void VEXO_FREE(void* p);
}
