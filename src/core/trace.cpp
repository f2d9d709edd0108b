// The diagnostic trace: lines to standard error when VEXO_TRACE is set, and to the
// installed hook.
#include "vexo/core/trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vexo/core/thread_annotations.h"

namespace vexo::core {

namespace {

bool EnvEnabled() {
    // Looked up once, on first use; later changes to the environment have no effect.
    static const bool on = std::getenv("VEXO_TRACE") != nullptr;
    return on;
}

CMutex gHookMutex;
TraceHook gHook VEXO_GUARDED_BY(gHookMutex) = nullptr;
void* gHookContext VEXO_GUARDED_BY(gHookMutex) = nullptr;
// Mirrors whether gHook is set, so TraceEnabled needs no lock. Relaxed order is enough because
// Emit checks gHook again under the mutex.
std::atomic<bool> gHookSet{false};

const char* BaseName(const char* path) {
    const char* slash = path ? std::strrchr(path, '/') : nullptr;
    return slash ? slash + 1 : (path ? path : "?");
}

void Emit(const char* tag, int line, const char* format, va_list ap) {
    char body[1024];
    std::vsnprintf(body, sizeof body, format, ap);
    char text[1200];  // the body and room for its tag and line number; longer is cut
    std::snprintf(text, sizeof text, "%s(%d): %s", tag, line, body);
    if (EnvEnabled()) {
        // One write per line so lines from several threads do not interleave; the line
        // feed goes into a buffer of its own (no allocation: tracing works out of memory).
        char out[sizeof text + 1];
        size_t n = std::strlen(text);
        std::memcpy(out, text, n);
        if (n == 0 || out[n - 1] != '\n') {
            out[n++] = '\n';
        }
        std::fwrite(out, 1, n, stderr);
    }
    CLockGuard lock(gHookMutex);
    if (gHook) {
        gHook(text, gHookContext);
    }
}

}  // namespace

bool TraceEnabled() {
    return EnvEnabled() || gHookSet.load(std::memory_order_relaxed);
}

void SetTraceHook(TraceHook hook, void* context) {
    CLockGuard lock(gHookMutex);
    gHook = hook;
    gHookContext = context;
    gHookSet.store(hook != nullptr, std::memory_order_relaxed);
}

void TraceAt(const char* file, int line, const char* format, ...) {
    if (!TraceEnabled() || !format) {
        return;
    }
    va_list ap;
    va_start(ap, format);
    Emit(BaseName(file), line, format, ap);
    va_end(ap);
}

void TraceTagged(const char* tag, int line, const char* format, ...) {
    if (!TraceEnabled() || !format) {
        return;
    }
    va_list ap;
    va_start(ap, format);
    Emit(tag ? tag : "?", line, format, ap);
    va_end(ap);
}

}  // namespace vexo::core
