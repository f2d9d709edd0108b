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
// During the surface phase: a finished sequence's surface is flagged for removal and
// destruction, or deleted at once when no display lists it.
void EndSurface(CMemoryFrameSurface* s);
}  // namespace vexo::animation
