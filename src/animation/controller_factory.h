// Internal glue between the engine and its controllers.
#pragma once

class CAnimateController;
class CFrameSurface;
class CMemoryFrameSurface;

namespace vexo::animation {
// The controller for a kind, given its surface as the kind wants it; null for a kind
// without one.
CAnimateController* MakeController(unsigned char kind, CMemoryFrameSurface* surface);
// During the surface phase: s is listed with the current display manager after the
// phase's work.
void RegisterAfterSurfaceWork(CFrameSurface* s);
}  // namespace vexo::animation
