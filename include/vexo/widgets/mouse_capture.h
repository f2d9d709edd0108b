// Mouse capture for drags: while a widget holds the capture, the moves and the release
// that reach the tree go to it, wherever the pointer is, so that a drag whose pointer
// leaves the widget in one move does not lose it. UI thread only; one capture per thread.
#pragma once

#include "vexo/core/export.h"
#include "vexo/widgets/widget.h"

namespace vexo::widgets {

// Makes w the widget that receives every WEVENT_MOUSE_MOVE and the next WEVENT_MOUSE_UP
// handed to the tree (HandleMouseEvent, without the hit test); the release ends the
// capture. Null releases it.
VEXO_API void CaptureMouse(CWidget* w);

// Ends the capture of w (nothing when another widget, or none, holds it).
VEXO_API void ReleaseMouse(CWidget* w);

// The widget holding the capture, or null.
VEXO_API CWidget* GetMouseCapture();

}  // namespace vexo::widgets
