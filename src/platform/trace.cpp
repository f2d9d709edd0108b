/*
 * Formats a trace message once and hands the text to standard error, when VEXO_TRACE exists in the
 * environment, and to the installed hook. An atomic flag mirrors whether a hook is set, so a
 * disabled trace returns without taking the lock.
 */
#include "vexo/platform/trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "vexo/core/thread_annotations.h"

namespace vexo::platform {

namespace {

bool EnvEnabled() {
    static const bool on = [] {
        // Presence alone counts, so an empty value also enables tracing; the lookup runs once, and
        // later changes to the environment have no effect.
        const char* v = std::getenv("VEXO_TRACE");
        return v != nullptr;
    }();
    return on;
}

CMutex gHookMutex;
TraceHook gHook VEXO_GUARDED_BY(gHookMutex) = nullptr;
void* gHookContext VEXO_GUARDED_BY(gHookMutex) = nullptr;
std::atomic<bool> gHookSet{false};

const char* BaseName(const char* path) {
    const char* slash = path ? std::strrchr(path, '/') : nullptr;
    return slash ? slash + 1 : (path ? path : "?");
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
    char body[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(body, sizeof body, format, ap);
    va_end(ap);
    char text[1200];
    std::snprintf(text, sizeof text, "%s(%d): %s", BaseName(file), line, body);
    if (EnvEnabled()) {
        // One write per line so lines from several threads do not interleave.
        std::string out(text);
        if (out.empty() || out.back() != '\n') {
            out += '\n';
        }
        std::fwrite(out.data(), 1, out.size(), stderr);
    }
    // The hook is called under the lock, so once SetTraceHook returns, the previous hook is no
    // longer running and its context is out of use.
    CLockGuard lock(gHookMutex);
    if (gHook) {
        gHook(text, gHookContext);
    }
}

}  // namespace vexo::platform
