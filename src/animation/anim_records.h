// Zeroed animation records from the library heap, for the widgets that start animations.
#pragma once

#include <cstring>

#include "vexo/animation/animate_engine.h"
#include "vexo/core/memory.h"

namespace vexo::animation {
template <class T>
T* NewRecord(CAnimateThread* thread, float speed, float accel) {
    auto* p = static_cast<T*>(VEXO_MALLOC(int(sizeof(T))));
    if (p) {
        std::memset(static_cast<void*>(p), 0, sizeof(T));
        p->thread = thread;
        p->speed = speed;
        p->accel = accel;
    }
    return p;
}
}  // namespace vexo::animation
