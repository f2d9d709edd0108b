// How scaled and turned pictures are sampled, and the process-wide choice of the toolkit.
#pragma once

#include <cstdint>

#include "vexo/core/export.h"

namespace vexo::platform {

enum class SampleQuality : uint8_t {
    // Each destination pixel copies the source pixel its position falls in: exact source
    // colours, stair-stepped edges.
    kNearest = 0,
    // Each destination pixel's centre is sampled between the four source pixels around
    // it (bilinear, weights in steps of 1/128); the edges of a turned picture blend into
    // what lies under them.
    kSmooth = 1,
};

// The quality used by the drawing operations and transforms that are not given one
// (StretchBlt, CVexoBitmap's Stretch, zoom and Rotate_y, the widgets' turned drawing).
// kNearest until changed. Thread-safe; programs set it once at start-up.
VEXO_API void SetDefaultSampleQuality(SampleQuality q);
VEXO_API SampleQuality GetDefaultSampleQuality();

}  // namespace vexo::platform
