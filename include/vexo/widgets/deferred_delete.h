// Deletion of widgets from inside event handlers. A handler that deletes its own widget,
// or a container it stands in (a close button closing its panel), would leave the event
// routing and the paint running on freed widgets; DeleteLater takes the widget out of the
// tree at once and deletes it when the event has been handed down the whole tree.
//
// UI thread only; each thread keeps its own waiting list.
#pragma once

#include "vexo/core/export.h"
#include "vexo/widgets/widget.h"

namespace vexo::widgets {

// Removes w from its container (its place is repainted), hides it and deletes it when the
// outermost event dispatch of this thread ends, or at the next DeleteDeferred. The list
// of waiting widgets owns w through its garbage list: w must stand in no other one (a
// ghost or lift widget goes with its source). Null, or a widget already waiting, changes
// nothing.
VEXO_API void DeleteLater(CWidget* w);

// Deletes the widgets waiting now (those that their destruction queues wait for the next
// call). Runs by itself at the end of the outermost event dispatch; call it after work
// outside events that may have queued deletions (an animation's end). Never from inside a
// handler or a paint.
VEXO_API void DeleteDeferred();

// The number of widgets waiting for deletion on this thread.
VEXO_API int DeferredCount();

}  // namespace vexo::widgets
