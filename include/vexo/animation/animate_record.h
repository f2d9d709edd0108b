// A zeroed parameter record from the library heap, as the adding functions of the engine
// take them (animate_param.h says who frees it).
#pragma once

#include <cstring>

#include "vexo/animation/animate_param.h"
#include "vexo/core/memory.h"

namespace vexo::animation {

// A record of type T for a frame of thread with its speed and acceleration, every other
// field zero; null when the heap has no room (nothing to free then). T is one of the
// ANIMATE_*_T parameter records.
template <class T>
T* NewRecord(CAnimateThread* thread, float speed, float accel) {
    auto* p = static_cast<T*>(VEXO_MALLOC(int(sizeof(T))));
    if (p != nullptr) {
        std::memset(static_cast<void*>(p), 0, sizeof(T));
        p->thread = thread;
        p->speed = speed;
        p->accel = accel;
    }
    return p;
}

}  // namespace vexo::animation
