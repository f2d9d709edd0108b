// The routing side of the mouse capture (mouse_capture.h).
#pragma once

#include <cstdint>

#include "vexo/widgets/widget.h"

namespace vexo::widgets {

// Called by the first HandleEvent an event reaches: a move or release while a widget
// holds the capture goes to that widget's HandleMouseEvent; true when it was delivered
// so (the tree's own routing is then skipped).
bool RouteToCapture(int code, intptr_t data, int extra);

}  // namespace vexo::widgets
