// Symbol export for libvexo. The library is built with hidden visibility; only what
// carries VEXO_API is part of its binary interface.
#pragma once

#if defined(VEXO_BUILDING_LIBRARY) || !defined(VEXO_STATIC)
#define VEXO_API __attribute__((visibility("default")))
#else
#define VEXO_API
#endif

// A member of an exported class that no host can reach (private, never called from an
// inline function of a public header): kept out of the binary interface, so that it can
// change freely.
#define VEXO_LOCAL __attribute__((visibility("hidden")))
