// Painting helpers for widgets' CustDraw.
#pragma once

#include "vexo/core/export.h"
#include "vexo/core/geometry.h"
#include "vexo/display/frame_surface.h"

namespace vexo::widgets {

// FillRect of r met with the surface's clip rectangle; nothing when they are apart (the
// surface's FillRect clips the same way; this skips the empty call).
VEXO_API void FillClipped(CFrameSurface* s, const WRect& r, int colour);

}  // namespace vexo::widgets
