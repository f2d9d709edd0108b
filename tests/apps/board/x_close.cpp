// Asking a window to close as a window manager's close button does (WM_DELETE_WINDOW),
// apart from the tests: Xlib's macros would clash with gtest's names.
#include <X11/Xlib.h>

#include <string>

bool AskToClose(const std::string& display, unsigned long wid) {
    Display* d = XOpenDisplay(display.c_str());
    if (d == nullptr) {
        return false;
    }
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = wid;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(d, wid, False, NoEventMask, &e) != 0;
    XCloseDisplay(d);
    return sent;
}
