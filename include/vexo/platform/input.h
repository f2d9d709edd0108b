// Input and window events as a window backend delivers them to its host loop: mouse
// buttons, motion and wheel in window coordinates, keys with their codes, text typed,
// and what happens to the window itself.
#pragma once

#include <cstdint>

#include "vexo/core/export.h"

namespace vexo::platform {

enum class InputType : uint8_t {
    kMouseDown,
    kMouseUp,
    kMouseMove,
    kWheel,
    kKeyDown,
    kKeyUp,
    kText,
};

enum class MouseButton : uint8_t {
    kNone = 0,
    kLeft = 1,
    kMiddle = 2,
    kRight = 3,
    kX1 = 4,
    kX2 = 5,
};

// Bit of a button in InputEvent::buttons.
constexpr uint32_t ButtonMask(MouseButton b) {
    return b == MouseButton::kNone ? 0u : 1u << (uint32_t(b) - 1);
}

// Modifier keys held (InputEvent::modifiers).
inline constexpr uint32_t kModShift = 1u << 0;
inline constexpr uint32_t kModCtrl = 1u << 1;
inline constexpr uint32_t kModAlt = 1u << 2;
inline constexpr uint32_t kModSuper = 1u << 3;
inline constexpr uint32_t kModCapsLock = 1u << 4;
inline constexpr uint32_t kModNumLock = 1u << 5;

// Key codes: the classic virtual-key numbering, which the widgets' key handlers receive.
// Letters are their upper-case ASCII code, digits their ASCII code.
inline constexpr uint32_t kKeyUnknown = 0x00;
inline constexpr uint32_t kKeyBackspace = 0x08;
inline constexpr uint32_t kKeyTab = 0x09;
inline constexpr uint32_t kKeyReturn = 0x0D;
inline constexpr uint32_t kKeyShift = 0x10;
inline constexpr uint32_t kKeyControl = 0x11;
inline constexpr uint32_t kKeyAlt = 0x12;
inline constexpr uint32_t kKeyPause = 0x13;
inline constexpr uint32_t kKeyCapsLock = 0x14;
inline constexpr uint32_t kKeyEscape = 0x1B;
inline constexpr uint32_t kKeySpace = 0x20;
inline constexpr uint32_t kKeyPageUp = 0x21;
inline constexpr uint32_t kKeyPageDown = 0x22;
inline constexpr uint32_t kKeyEnd = 0x23;
inline constexpr uint32_t kKeyHome = 0x24;
inline constexpr uint32_t kKeyLeft = 0x25;
inline constexpr uint32_t kKeyUp = 0x26;
inline constexpr uint32_t kKeyRight = 0x27;
inline constexpr uint32_t kKeyDown = 0x28;
inline constexpr uint32_t kKeyInsert = 0x2D;
inline constexpr uint32_t kKeyDelete = 0x2E;
inline constexpr uint32_t kKey0 = 0x30;  // kKey0 + n for the digit n
inline constexpr uint32_t kKeyA = 0x41;  // kKeyA + n for the n-th letter
inline constexpr uint32_t kKeySuper = 0x5B;
inline constexpr uint32_t kKeyMenu = 0x5D;
inline constexpr uint32_t kKeyPad0 = 0x60;  // kKeyPad0 + n for keypad digit n
inline constexpr uint32_t kKeyPadMultiply = 0x6A;
inline constexpr uint32_t kKeyPadAdd = 0x6B;
inline constexpr uint32_t kKeyPadSubtract = 0x6D;
inline constexpr uint32_t kKeyPadDecimal = 0x6E;
inline constexpr uint32_t kKeyPadDivide = 0x6F;
inline constexpr uint32_t kKeyF1 = 0x70;  // kKeyF1 + n - 1 for Fn, up to F24
inline constexpr uint32_t kKeyNumLock = 0x90;
inline constexpr uint32_t kKeyScrollLock = 0x91;
inline constexpr uint32_t kKeySemicolon = 0xBA;  // the keys of a US layout
inline constexpr uint32_t kKeyEquals = 0xBB;
inline constexpr uint32_t kKeyComma = 0xBC;
inline constexpr uint32_t kKeyMinus = 0xBD;
inline constexpr uint32_t kKeyPeriod = 0xBE;
inline constexpr uint32_t kKeySlash = 0xBF;
inline constexpr uint32_t kKeyBackquote = 0xC0;
inline constexpr uint32_t kKeyLeftBracket = 0xDB;
inline constexpr uint32_t kKeyBackslash = 0xDC;
inline constexpr uint32_t kKeyRightBracket = 0xDD;
inline constexpr uint32_t kKeyQuote = 0xDE;

// One input event. Coordinates are framebuffer pixels of the window, origin at its
// top-left corner (a backend scales them on a high-density display).
struct InputEvent {
    InputType type = InputType::kMouseMove;
    uint32_t timeMs = 0;  // GetTickCountMs() when the backend received it
    uint32_t modifiers = 0;

    // Mouse down, up, move and wheel.
    int x = 0;
    int y = 0;
    MouseButton button = MouseButton::kNone;  // down and up: the button
    uint32_t buttons = 0;                     // buttons held after the event (ButtonMask bits)
    int clicks = 0;  // down and up: 1 for a single click, 2 for a double click, ...
    int wheelX = 0;  // wheel: steps to the right
    int wheelY = 0;  // wheel: steps away from the user

    // Key down and up.
    uint32_t key = kKeyUnknown;  // kKey... code
    uint32_t scancode = 0;       // the hardware's code, for the key flags
    bool repeat = false;         // a down sent again by auto-repeat while the key is held

    // Text: the characters typed, UTF-8, zero-terminated.
    char text[32] = {};
};

// The flags word of a classic keyboard message for a key event, as the widgets' key
// handlers receive it: repeat count 1 in bits 0-15, the scancode in bits 16-23, bit 30
// set when the key was already down (a repeat, or any key up), bit 31 set for a key up.
constexpr uint32_t KeyMessageFlags(const InputEvent& e) {
    uint32_t f = 1u | ((e.scancode & 0xFFu) << 16);
    if (e.repeat || e.type == InputType::kKeyUp) {
        f |= 1u << 30;
    }
    if (e.type == InputType::kKeyUp) {
        f |= 1u << 31;
    }
    return f;
}

enum class WindowEventType : uint8_t {
    kResize,    // the window's framebuffer is now width x height
    kExpose,    // part of the window must be shown again (the backend re-presents)
    kFocusIn,   // the window took the keyboard focus
    kFocusOut,  // the window lost it
    kClose,     // the user asked to close the window
};

struct WindowEvent {
    WindowEventType type = WindowEventType::kExpose;
    int width = 0;  // resize: the new framebuffer size
    int height = 0;
};

// Short English names ("mouse-down", "resize", ...), for traces and test messages.
VEXO_API const char* InputTypeName(InputType t);
VEXO_API const char* WindowEventTypeName(WindowEventType t);

}  // namespace vexo::platform
