// The mouse capture of drags.
#include "vexo/widgets/mouse_capture.h"

#include "widgets/mouse_capture_route.h"

namespace vexo::widgets {

namespace {

CWidget*& Holder() {
    thread_local CWidget* holder = nullptr;
    return holder;
}

}  // namespace

void CaptureMouse(CWidget* w) {
    Holder() = w;
}

void ReleaseMouse(CWidget* w) {
    if (Holder() == w) {
        Holder() = nullptr;
    }
}

CWidget* GetMouseCapture() {
    return Holder();
}

bool RouteToCapture(int code, intptr_t data, int extra) {
    CWidget* holder = Holder();
    if (holder == nullptr || data == 0 || (code != WEVENT_MOUSE_MOVE && code != WEVENT_MOUSE_UP)) {
        return false;
    }
    WPoint p = *reinterpret_cast<const WPoint*>(data);
    if (code == WEVENT_MOUSE_UP) {
        Holder() = nullptr;  // the release ends the drag, whatever the handler does
    }
    holder->HandleMouseEvent(code, &p, extra);
    return true;
}

}  // namespace vexo::widgets
