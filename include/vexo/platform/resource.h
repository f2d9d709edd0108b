// Module resources: a process-wide registry in which hosts register picture bytes under
// (id or name, type) in a module, and from which the bitmap loader reads them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vexo/core/export.h"

namespace vexo::platform {

struct ModuleTag;
// Names a module (the program or one of its libraries). Null means the program itself.
using ModuleHandle = ModuleTag*;

// Resource names and types are either strings or 16-bit integers carried in a pointer
// value below 0x10000 (made with MakeIntResource).
inline const char* MakeIntResource(unsigned id) {
    return reinterpret_cast<const char*>(static_cast<uintptr_t>(id & 0xFFFFu));
}
inline bool IsIntResource(const char* name) {
    return (reinterpret_cast<uintptr_t>(name) >> 16) == 0;
}

// Hard limit on one resource.
inline constexpr size_t kMaxResourceBytes = 256u << 20;

// The module registered under name (created on first use; the same handle after);
// null for a null or empty name. Thread-safe.
VEXO_API ModuleHandle GetModuleByName(const char* name);
// Registers a copy of size bytes under (name, type) in module, replacing an entry with
// the same key. String names and types compare case-insensitively. False for null
// name, type or data, a size of 0 or above kMaxResourceBytes, or an allocation failure.
// Thread-safe.
VEXO_API bool RegisterResource(ModuleHandle module, const char* name, const char* type,
                               const void* data, size_t size);
// Removes the entry; false when there was none. Thread-safe.
VEXO_API bool UnregisterResource(ModuleHandle module, const char* name, const char* type);
// Size query: true and *size set when the entry exists. Thread-safe.
VEXO_API bool FindResourceSize(ModuleHandle module, const char* name, const char* type,
                               size_t* size);
// Copies the entry into buffer when capacity is at least its size (*copied = its size);
// false, copying nothing, when it is missing or larger than capacity. Thread-safe.
VEXO_API bool CopyResource(ModuleHandle module, const char* name, const char* type, void* buffer,
                           size_t capacity, size_t* copied);

}  // namespace vexo::platform
