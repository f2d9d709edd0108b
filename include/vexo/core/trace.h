// The library's one diagnostic trace: lines tagged with their source file and line. They
// go to standard error only when the environment variable VEXO_TRACE is set (read once,
// any value), and to a hook when one is installed. Off by default. Every subsystem traces
// through this header.
#pragma once

#include "vexo/core/export.h"

namespace vexo::core {

// Receives each finished trace line ("tag(line): text", no added newline).
using TraceHook = void (*)(const char* line, void* context);

// True when VEXO_TRACE was set when the trace was first used, or a hook is installed.
VEXO_API bool TraceEnabled();
// Formats and emits one trace line tagged with the base name of `file`. Thread-safe.
VEXO_API void TraceAt(const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// The same with a tag used as given (a module name such as "game/weiqiserver").
VEXO_API void TraceTagged(const char* tag, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// Installs (or, with null, removes) the hook. Thread-safe. The hook runs under the
// trace's lock, one line at a time, and must not trace itself.
VEXO_API void SetTraceHook(TraceHook hook, void* context);

}  // namespace vexo::core

// VEXO_TRACE("CImageAlpha::ProcessPixels took %0.03f seconds\n", s)
#define VEXO_TRACE(...) ::vexo::core::TraceAt(__FILE__, __LINE__, __VA_ARGS__)
// VEXO_TRACE_AS("game/weiqiserver", "Join Game Success\n")
#define VEXO_TRACE_AS(tag, ...) ::vexo::core::TraceTagged(tag, __LINE__, __VA_ARGS__)
