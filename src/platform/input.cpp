// The names of input and window event types, for logs and tests.
#include "vexo/platform/input.h"

namespace vexo::platform {

// Maps an event type to a fixed lower-case name through a switch; the results are string literals,
// so a caller may keep the pointer and must not free it.
const char* InputTypeName(InputType t) {
    switch (t) {
        case InputType::kMouseDown:
            return "mouse-down";
        case InputType::kMouseUp:
            return "mouse-up";
        case InputType::kMouseMove:
            return "mouse-move";
        case InputType::kWheel:
            return "wheel";
        case InputType::kKeyDown:
            return "key-down";
        case InputType::kKeyUp:
            return "key-up";
        case InputType::kText:
            return "text";
    }
    // Reached by a value that matches no case, such as a number cast to the enum, so the result is
    // never null.
    return "?";
}

const char* WindowEventTypeName(WindowEventType t) {
    switch (t) {
        case WindowEventType::kResize:
            return "resize";
        case WindowEventType::kExpose:
            return "expose";
        case WindowEventType::kFocusIn:
            return "focus-in";
        case WindowEventType::kFocusOut:
            return "focus-out";
        case WindowEventType::kClose:
            return "close";
    }
    // With no default label above, a compiler can warn about an enumerator left out.
    return "?";
}

}  // namespace vexo::platform
