// Symbol export for libvexo. The library is built with hidden visibility; only what
// carries VEXO_API is part of its binary interface.
#pragma once

#if defined(VEXO_BUILDING_LIBRARY) || !defined(VEXO_STATIC)
#define VEXO_API __attribute__((visibility("default")))
#else
#define VEXO_API
#endif
