// The process-wide multimedia timer and the four functions through which the library
// reaches it (not exported).
#pragma once

#include "vexo/animation/mm_timer.h"

namespace vexo::animation {
CMMTimer& ProcessTimer();
// Start(period, the device's largest period): the coarsest resolution it offers.
bool StartProcessTimer(unsigned int period);
void StopProcessTimer();
void AttachProcessTimer(CMMTimerListener& listener);
void DetachProcessTimer(CMMTimerListener& listener);
}  // namespace vexo::animation
