// Internal glue between the engine and its controllers.
#pragma once

class CAnimateController;
class CFrameSurface;
class CMemoryFrameSurface;
class CWidget;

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
// Sets the widgets' destruction hook to the engine's ForgetWidget (once the engine or a
// bar exists, a destroyed widget is forgotten).
void InstallWidgetGoneHook();
// Every live bar lets go of w, which is being destroyed (UI thread).
void BarsForgetWidget(CWidget* w);
}  // namespace vexo::animation
