// Painting helpers for widgets' CustDraw.
#pragma once

#include "vexo/core/export.h"
#include "vexo/core/geometry.h"
#include "vexo/display/frame_surface.h"

namespace vexo::widgets {

// FillRect of r met with the surface's clip rectangle; nothing when they are apart. A
// surface's FillRect paints all of r (its record alone is clipped), and a later merge of
// records into one bounding rectangle would show the pixels painted outside the clip:
// widgets fill through this.
VEXO_API void FillClipped(CFrameSurface* s, const WRect& r, int colour);

}  // namespace vexo::widgets
