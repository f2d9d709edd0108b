// SDL's events as input records: key codes, modifiers, buttons, and window units scaled
// to framebuffer pixels on a high-density display.
#include <gtest/gtest.h>

#include "sdl_translate.h"

using namespace vexo::platform;

TEST(SdlTranslate, KeyCodes) {
    struct Case {
        SDL_Keycode sdl;
        uint32_t key;
    };
    // Letters, digits, function keys and keypad digits must come out as unbroken runs, though
    // SDL's own codes jump between F12 and F13 and place keypad 0 after keypad 9. One offset for
    // the whole range would therefore fail. Both Enter keys give kKeyReturn, and keys without a
    // counterpart give kKeyUnknown.
    const Case cases[] = {
        {SDLK_a, kKeyA},
        {SDLK_z, kKeyA + 25},
        {SDLK_0, kKey0},
        {SDLK_9, kKey0 + 9},
        {SDLK_F1, kKeyF1},
        {SDLK_F12, kKeyF1 + 11},
        {SDLK_F13, kKeyF1 + 12},
        {SDLK_KP_0, kKeyPad0},
        {SDLK_KP_9, kKeyPad0 + 9},
        {SDLK_ESCAPE, kKeyEscape},
        {SDLK_RETURN, kKeyReturn},
        {SDLK_KP_ENTER, kKeyReturn},
        {SDLK_LEFT, kKeyLeft},
        {SDLK_DOWN, kKeyDown},
        {SDLK_DELETE, kKeyDelete},
        {SDLK_RSHIFT, kKeyShift},
        {SDLK_LCTRL, kKeyControl},
        {SDLK_SLASH, kKeySlash},
        {SDLK_UNKNOWN, kKeyUnknown},
        {SDLK_AUDIOPLAY, kKeyUnknown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sdl::KeyCode(c.sdl), c.key) << SDL_GetKeyName(c.sdl);
    // The left and right variants of a modifier fold into one bit, so left Shift and right Ctrl
    // give plain kModShift and kModCtrl.
    EXPECT_EQ(sdl::Modifiers(KMOD_LSHIFT | KMOD_RCTRL | KMOD_CAPS),
              kModShift | kModCtrl | kModCapsLock);
    EXPECT_EQ(sdl::Modifiers(KMOD_RALT | KMOD_LGUI | KMOD_NUM), kModAlt | kModSuper | kModNumLock);
    EXPECT_EQ(sdl::Buttons(SDL_BUTTON_LMASK | SDL_BUTTON_X2MASK),
              ButtonMask(MouseButton::kLeft) | ButtonMask(MouseButton::kX2));
}

TEST(SdlTranslate, MouseCoordinatesScaleToFramebufferPixels) {
    // The product is rounded down: 3 * 1.5 = 4.5 becomes 4 and 1 * 1.5 becomes 1, while -1 * 2
    // stays -2 and is not clamped to 0.
    struct Case {
        float scale;
        int x, y;    // window units
        int px, py;  // framebuffer pixels
    };
    const Case cases[] = {
        {1.0f, 37, 21, 37, 21},
        {2.0f, 37, 21, 74, 42},  // a high-density display: twice the pixels
        {1.5f, 3, 1, 4, 1},      // fractional scales round down, staying inside
        {2.0f, -1, 0, -2, 0},    // a drag that left the window keeps its sign
    };
    for (const Case& c : cases) {
        SDL_Event e;
        // SDL_Event is a union, so it is cleared first to keep fields the test doesn't set from
        // holding leftover bytes.
        SDL_zero(e);
        e.type = SDL_MOUSEBUTTONDOWN;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.clicks = 2;
        e.button.x = c.x;
        e.button.y = c.y;
        InputEvent in;
        sdl::InputState st;
        ASSERT_TRUE(sdl::TranslateInput(e, c.scale, c.scale, &st, &in));
        EXPECT_EQ(in.type, InputType::kMouseDown);
        EXPECT_EQ(in.button, MouseButton::kLeft);
        EXPECT_EQ(in.clicks, 2);
        EXPECT_EQ(in.x, c.px) << c.scale;
        EXPECT_EQ(in.y, c.py) << c.scale;
        // The mask reported with a press already includes the button being pressed.
        EXPECT_EQ(in.buttons, ButtonMask(MouseButton::kLeft));

        // The motion fields share memory with the button fields set above, so each one the
        // translation needs is written again.
        e.type = SDL_MOUSEMOTION;
        e.motion.x = c.x;
        e.motion.y = c.y;
        // The left button is still down in st from the press. A motion event carries the full
        // button mask, which replaces the stored one, so only the right button is expected
        // afterwards.
        e.motion.state = SDL_BUTTON_RMASK;
        ASSERT_TRUE(sdl::TranslateInput(e, c.scale, c.scale, &st, &in));
        EXPECT_EQ(in.type, InputType::kMouseMove);
        EXPECT_EQ(in.x, c.px);
        EXPECT_EQ(in.buttons, ButtonMask(MouseButton::kRight));
    }
}

// The state an event reports is the stream's up to that event, not SDL's state after the
// whole queue.
TEST(SdlTranslate, AStreamOfEventsCarriesButtonsModifiersAndPosition) {
    // One state object goes through all the calls below, and each step relies on what the earlier
    // events left in it, so their order matters.
    sdl::InputState st;
    InputEvent in;
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_MOUSEMOTION;
    e.motion.x = 12;
    e.motion.y = 34;
    e.motion.state = SDL_BUTTON_LMASK;
    ASSERT_TRUE(sdl::TranslateInput(e, 1, 1, &st, &in));

    SDL_zero(e);
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = 1;
    e.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;  // "natural" scrolling reports it reversed
    ASSERT_TRUE(sdl::TranslateInput(e, 1, 1, &st, &in));
    EXPECT_EQ(in.type, InputType::kWheel);
    EXPECT_EQ(in.wheelY, -1);
    EXPECT_EQ(in.x, 12);  // where the last motion left the mouse
    EXPECT_EQ(in.y, 34);
    EXPECT_EQ(in.buttons, ButtonMask(MouseButton::kLeft));

    SDL_zero(e);
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = SDLK_q;
    e.key.keysym.scancode = SDL_SCANCODE_Q;
    e.key.keysym.mod = KMOD_LSHIFT;
    e.key.repeat = 1;
    ASSERT_TRUE(sdl::TranslateInput(e, 1, 1, &st, &in));
    EXPECT_EQ(in.type, InputType::kKeyDown);
    // 'Q' - 'A' is 16, so q is the key 16 places after kKeyA.
    EXPECT_EQ(in.key, kKeyA + ('Q' - 'A'));
    EXPECT_EQ(in.scancode, uint32_t(SDL_SCANCODE_Q));
    EXPECT_TRUE(in.repeat);
    EXPECT_EQ(in.modifiers, kModShift);

    // The release removes the left button that the first motion event had put into the state, and
    // moves the stored position from 12 to 13.
    SDL_zero(e);
    e.type = SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = 13;
    e.button.y = 34;
    ASSERT_TRUE(sdl::TranslateInput(e, 1, 1, &st, &in));
    EXPECT_EQ(in.type, InputType::kMouseUp);
    EXPECT_EQ(in.buttons, 0u);
    EXPECT_EQ(in.modifiers, kModShift);  // still held from the key event

    SDL_zero(e);
    e.type = SDL_TEXTINPUT;
    // The text is UTF-8: three bytes for two characters, the second being e with an acute accent.
    // It must arrive byte for byte.
    std::snprintf(e.text.text, sizeof e.text.text, "%s", "h\xC3\xA9");
    ASSERT_TRUE(sdl::TranslateInput(e, 1, 1, &st, &in));
    EXPECT_EQ(in.type, InputType::kText);
    EXPECT_STREQ(in.text, "h\xC3\xA9");
    EXPECT_EQ(in.x, 13);

    // An event that is no input record returns false and must leave the stored state alone, so the
    // mouse is still at 13.
    SDL_zero(e);
    e.type = SDL_JOYAXISMOTION;
    EXPECT_FALSE(sdl::TranslateInput(e, 1, 1, &st, &in));
    EXPECT_EQ(st.mouseX, 13);
}
