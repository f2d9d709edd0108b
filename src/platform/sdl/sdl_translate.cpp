// SDL events into the platform's input records: key codes, modifiers, buttons, and
// window units scaled to framebuffer pixels.
#include "sdl_translate.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "vexo/platform/types.h"

namespace vexo::platform::sdl {

namespace {

// Turns SDL's events and state bits into the platform's own codes. The small converters keep no
// state; TranslateInput combines them with a running InputState, so a key event also carries the
// mouse position and buttons learned from earlier events. It works on a copy of that state and
// stores both results at the end, so an unhandled event leaves the caller's data alone.
struct KeyRow {
    SDL_Keycode sdl;
    uint32_t key;
};

// Keys whose codes do not follow from a range below.
constexpr KeyRow kKeys[] = {
    {SDLK_BACKSPACE, kKeyBackspace},
    {SDLK_TAB, kKeyTab},
    {SDLK_RETURN, kKeyReturn},
    {SDLK_RETURN2, kKeyReturn},
    {SDLK_KP_ENTER, kKeyReturn},
    {SDLK_LSHIFT, kKeyShift},
    {SDLK_RSHIFT, kKeyShift},
    {SDLK_LCTRL, kKeyControl},
    {SDLK_RCTRL, kKeyControl},
    {SDLK_LALT, kKeyAlt},
    {SDLK_RALT, kKeyAlt},
    {SDLK_LGUI, kKeySuper},
    {SDLK_RGUI, kKeySuper},
    {SDLK_APPLICATION, kKeyMenu},
    {SDLK_PAUSE, kKeyPause},
    {SDLK_CAPSLOCK, kKeyCapsLock},
    {SDLK_ESCAPE, kKeyEscape},
    {SDLK_SPACE, kKeySpace},
    {SDLK_PAGEUP, kKeyPageUp},
    {SDLK_PAGEDOWN, kKeyPageDown},
    {SDLK_END, kKeyEnd},
    {SDLK_HOME, kKeyHome},
    {SDLK_LEFT, kKeyLeft},
    {SDLK_UP, kKeyUp},
    {SDLK_RIGHT, kKeyRight},
    {SDLK_DOWN, kKeyDown},
    {SDLK_INSERT, kKeyInsert},
    {SDLK_DELETE, kKeyDelete},
    {SDLK_KP_0, kKeyPad0},
    {SDLK_KP_MULTIPLY, kKeyPadMultiply},
    {SDLK_KP_PLUS, kKeyPadAdd},
    {SDLK_KP_MINUS, kKeyPadSubtract},
    {SDLK_KP_PERIOD, kKeyPadDecimal},
    {SDLK_KP_DIVIDE, kKeyPadDivide},
    {SDLK_NUMLOCKCLEAR, kKeyNumLock},
    {SDLK_SCROLLLOCK, kKeyScrollLock},
    {SDLK_SEMICOLON, kKeySemicolon},
    {SDLK_EQUALS, kKeyEquals},
    {SDLK_COMMA, kKeyComma},
    {SDLK_MINUS, kKeyMinus},
    {SDLK_PERIOD, kKeyPeriod},
    {SDLK_SLASH, kKeySlash},
    {SDLK_BACKQUOTE, kKeyBackquote},
    {SDLK_LEFTBRACKET, kKeyLeftBracket},
    {SDLK_BACKSLASH, kKeyBackslash},
    {SDLK_RIGHTBRACKET, kKeyRightBracket},
    {SDLK_QUOTE, kKeyQuote},
};

}  // namespace

// Tries the contiguous ranges first and then scans the table. A range maps by offset, so SDLK_c
// becomes kKeyA + 2; this needs the platform codes to run in the same order without gaps.
uint32_t KeyCode(SDL_Keycode key) {
    if (key >= SDLK_a && key <= SDLK_z) {
        return kKeyA + uint32_t(key - SDLK_a);
    }
    if (key >= SDLK_0 && key <= SDLK_9) {
        return kKey0 + uint32_t(key - SDLK_0);
    }
    // SDL places keypad 0 after keypad 9, so 0 has its own table row and the range starts at 1.
    // Keypad 3 gives kKeyPad0 + 1 + 2.
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9) {
        return kKeyPad0 + 1 + uint32_t(key - SDLK_KP_1);
    }
    if (key >= SDLK_F1 && key <= SDLK_F12) {
        return kKeyF1 + uint32_t(key - SDLK_F1);
    }
    // SDL's codes for F13 to F24 do not follow on from F12, hence a second range, shifted by 12.
    if (key >= SDLK_F13 && key <= SDLK_F24) {
        return kKeyF1 + 12 + uint32_t(key - SDLK_F13);
    }
    for (const KeyRow& row : kKeys)
        if (row.sdl == key) {
            return row.key;
        }
    return kKeyUnknown;
}

// Each KMOD mask tested here for Shift, Ctrl, Alt and GUI covers the left and right key, so either
// one or both set the same single bit.
uint32_t Modifiers(uint16_t mod) {
    uint32_t m = 0;
    m |= (mod & KMOD_SHIFT) ? kModShift : 0;
    m |= (mod & KMOD_CTRL) ? kModCtrl : 0;
    m |= (mod & KMOD_ALT) ? kModAlt : 0;
    m |= (mod & KMOD_GUI) ? kModSuper : 0;
    m |= (mod & KMOD_CAPS) ? kModCapsLock : 0;
    m |= (mod & KMOD_NUM) ? kModNumLock : 0;
    return m;
}

MouseButton Button(uint8_t b) {
    switch (b) {
        case SDL_BUTTON_LEFT:
            return MouseButton::kLeft;
        case SDL_BUTTON_MIDDLE:
            return MouseButton::kMiddle;
        case SDL_BUTTON_RIGHT:
            return MouseButton::kRight;
        case SDL_BUTTON_X1:
            return MouseButton::kX1;
        case SDL_BUTTON_X2:
            return MouseButton::kX2;
    }
    return MouseButton::kNone;
}

// SDL_BUTTON(b) is the bit 1 << (b - 1). A state of 5 therefore means buttons 1 and 3, left and
// right, and yields those two ButtonMask bits. Bits beyond X2 are ignored.
uint32_t Buttons(uint32_t state) {
    uint32_t m = 0;
    for (uint8_t b = SDL_BUTTON_LEFT; b <= SDL_BUTTON_X2; ++b)
        if (state & SDL_BUTTON(b)) {
            m |= ButtonMask(Button(b));
        }
    return m;
}

// Floor differs from a plain cast for negative coordinates, which occur when a drag leaves the
// window: -1 at scale 1.5 is -1.5 and becomes -2, not -1. For 3 the result is 4.
int ToPixels(int v, float scale) {
    // Floor, so that the last unit's pixels still land inside the framebuffer.
    return int(std::floor(float(v) * scale));
}

bool TranslateInput(const SDL_Event& e, float scaleX, float scaleY, InputState* state,
                    InputEvent* out) {
    InputEvent r;
    r.timeMs = GetTickCountMs();
    InputState st = *state;
    switch (e.type) {
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            r.type = e.type == SDL_MOUSEBUTTONDOWN ? InputType::kMouseDown : InputType::kMouseUp;
            r.button = Button(e.button.button);
            r.clicks = e.button.clicks;
            st.mouseX = ToPixels(e.button.x, scaleX);
            st.mouseY = ToPixels(e.button.y, scaleY);
            // The held set is updated before it is copied to the record, so a press includes its
            // own button and a release no longer does.
            if (r.type == InputType::kMouseDown) {
                st.buttons |= ButtonMask(r.button);
            } else {
                st.buttons &= ~ButtonMask(r.button);
            }
            break;
        case SDL_MOUSEMOTION:
            r.type = InputType::kMouseMove;
            st.mouseX = ToPixels(e.motion.x, scaleX);
            st.mouseY = ToPixels(e.motion.y, scaleY);
            // A motion event carries the complete button state, so it replaces the tracked one and
            // corrects any press or release that was missed.
            st.buttons = Buttons(e.motion.state);
            break;
        case SDL_MOUSEWHEEL: {
            r.type = InputType::kWheel;
            // With a flipped direction SDL reports the opposite sign, so a y of 1 becomes -1 here.
            // The event position stays the last one tracked.
            const int sign = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
            r.wheelX = sign * e.wheel.x;
            r.wheelY = sign * e.wheel.y;
            break;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            r.type = e.type == SDL_KEYDOWN ? InputType::kKeyDown : InputType::kKeyUp;
            r.key = KeyCode(e.key.keysym.sym);
            r.scancode = uint32_t(e.key.keysym.scancode);
            r.repeat = e.key.repeat != 0;
            // Kept as SDL's raw bits and converted below, so that later mouse events report these
            // modifiers too.
            st.mods = e.key.keysym.mod;
            break;
        case SDL_TEXTINPUT:
            r.type = InputType::kText;
            // strnlen keeps the read inside SDL's array, and the copy stops one byte short of
            // r.text, leaving room for a terminator that this call does not write itself.
            std::memcpy(r.text, e.text.text,
                        std::min(strnlen(e.text.text, sizeof e.text.text), sizeof r.text - 1));
            break;
        default:
            return false;
    }
    r.x = st.mouseX;
    r.y = st.mouseY;
    r.buttons = st.buttons;
    r.modifiers = Modifiers(st.mods);
    *state = st;
    *out = r;
    return true;
}

}  // namespace vexo::platform::sdl
