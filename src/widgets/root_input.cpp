// Translation of platform input records into widget events at the root.
#include "vexo/widgets/root_input.h"

#include <cstring>

#include "widgets/dispatch_scope.h"

namespace vexo::widgets {

using platform::InputEvent;
using platform::InputType;
using platform::MouseButton;

namespace {

// Zero stands for "no mouse event": DispatchInput then goes on to its key and text branches. A
// press or release of another button than the left ends as zero too, while a move counts whatever
// the button.
int MouseCode(const InputEvent& e) {
    switch (e.type) {
        case InputType::kMouseDown:
            return e.button == MouseButton::kLeft ? WEVENT_MOUSE_DOWN : 0;
        case InputType::kMouseUp:
            return e.button == MouseButton::kLeft ? WEVENT_MOUSE_UP : 0;
        case InputType::kMouseMove:
            return WEVENT_MOUSE_MOVE;
        default:
            return 0;
    }
}

}  // namespace

// True means the record was translated, whatever HandleEvent returned for it. The event records
// live on this stack frame, so their addresses hold only until HandleEvent returns.
bool DispatchInput(CWidget* root, const InputEvent& e) {
    DispatchScope scope;
    if (int code = MouseCode(e); code != 0) {
        WPoint p(e.x, e.y);
        root->HandleEvent(code, reinterpret_cast<intptr_t>(&p), 0);
        return true;
    }
    if (e.type == InputType::kKeyDown || e.type == InputType::kKeyUp) {
        WKEY_EVENT_T k;
        k.key = e.key;
        k.repeat = 1;
        k.flags = platform::KeyMessageFlags(e);
        root->HandleEvent(e.type == InputType::kKeyDown ? WEVENT_KEY_DOWN : WEVENT_KEY_UP,
                          reinterpret_cast<intptr_t>(&k), 0);
        return true;
    }
    if (e.type == InputType::kText) {
        WTEXT_EVENT_T t;
        static_assert(sizeof(t.text) == sizeof(e.text));
        std::memcpy(t.text, e.text, sizeof(t.text));
        // The copy fills the whole array, so the last byte is forced to zero: text that used every
        // byte would otherwise have no end.
        t.text[sizeof(t.text) - 1] = '\0';
        root->HandleEvent(WEVENT_TEXT_INPUT, reinterpret_cast<intptr_t>(&t), 0);
        return true;
    }
    return false;
}

void AttachRootInput(platform::CHostLoop& loop, CWidget* root) {
    // The handler keeps the bare pointer, so root must outlive its use by the loop.
    loop.SetInputHandler([root](const InputEvent& e) { DispatchInput(root, e); });
}

}  // namespace vexo::widgets
