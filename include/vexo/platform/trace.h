// Debug trace: diagnostic lines tagged with their source file and line. They go to
// standard error only when the environment variable VEXO_TRACE is set (read once), and
// to a hook when one is installed. Off by default.
#pragma once

#include "vexo/core/export.h"

namespace vexo::platform {

// Receives each finished trace line ("file(line): text", no added newline).
using TraceHook = void (*)(const char* line, void* context);

// True when VEXO_TRACE was set when the trace was first used, or a hook is installed.
VEXO_API bool TraceEnabled();
// Formats and emits one trace line tagged "file(line): ". Thread-safe.
VEXO_API void TraceAt(const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// Installs (or, with null, removes) the hook. Thread-safe.
VEXO_API void SetTraceHook(TraceHook hook, void* context);

}  // namespace vexo::platform

// VEXO_TRACE("CImageAlpha::ProcessPixels took %0.03f seconds\n", s)
#define VEXO_TRACE(...) ::vexo::platform::TraceAt(__FILE__, __LINE__, __VA_ARGS__)
