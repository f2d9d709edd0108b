// Clang thread-safety annotations (no-ops for other compilers).
#pragma once

#if defined(__clang__)
#define VEXO_TSA(x) __attribute__((x))
#else
#define VEXO_TSA(x)
#endif

#define VEXO_GUARDED_BY(m) VEXO_TSA(guarded_by(m))
#define VEXO_REQUIRES(m) VEXO_TSA(requires_capability(m))
#define VEXO_EXCLUDES(m) VEXO_TSA(locks_excluded(m))
