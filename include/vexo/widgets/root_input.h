// The one place where the platform's input records become widget events: a root widget
// receives them through HandleEvent with the widget event codes, and its container
// routing hands them down the tree.
//
// Mouse down and up of the left button become WEVENT_MOUSE_DOWN / WEVENT_MOUSE_UP, every
// motion WEVENT_MOUSE_MOVE, each with a WPoint in screen (window) coordinates; key down
// and up become WEVENT_KEY_DOWN / WEVENT_KEY_UP with a WKEY_EVENT_T (key code, repeat
// count 1, the keyboard message flags); text becomes WEVENT_TEXT_INPUT. Other buttons
// and the wheel have no widget code and are not delivered.
//
// UI thread only: call it from the host loop's input handler (AttachRootInput).
#pragma once

#include "vexo/core/export.h"
#include "vexo/platform/host_loop.h"
#include "vexo/platform/input.h"
#include "vexo/widgets/widget.h"

namespace vexo::widgets {

// Hands e to root->HandleEvent as a widget event. False when e has no widget code (then
// nothing is delivered). root must not be null.
VEXO_API bool DispatchInput(CWidget* root, const vexo::platform::InputEvent& e);

// Makes loop deliver every input event to root through DispatchInput. root must outlive
// the loop's use of the handler. Loop thread.
VEXO_API void AttachRootInput(vexo::platform::CHostLoop& loop, CWidget* root);

}  // namespace vexo::widgets
