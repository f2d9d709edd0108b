// Float results that become pixel positions and sizes: a value outside the int range, or
// not a number, must not be converted as it stands.
#pragma once

#include <climits>
#include <cmath>

namespace vexo::widgets {

// The largest zoom factor; a larger one makes no picture worth drawing.
inline constexpr float kMaxZoom = 64.0f;

// v rounded toward zero and held inside the int range; 0 for NaN.
inline int SaturatedInt(double v) {
    if (std::isnan(v)) {
        return 0;
    }
    if (v >= double(INT_MAX)) {
        return INT_MAX;
    }
    if (v <= double(INT_MIN)) {
        return INT_MIN;
    }
    return int(v);
}

}  // namespace vexo::widgets
