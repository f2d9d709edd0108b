// The flags word that key handlers receive, and the button bits.
#include <gtest/gtest.h>

#include "vexo/platform/input.h"

using namespace vexo::platform;

TEST(InputEvent, KeyMessageFlags) {
    struct Case {
        InputType type;
        bool repeat;
        uint32_t scancode;
        uint32_t flags;
    };
    const Case cases[] = {
        {InputType::kKeyDown, false, 0x1E, 0x001E0001u},   // first press
        {InputType::kKeyDown, true, 0x1E, 0x401E0001u},    // auto-repeat: was down
        {InputType::kKeyUp, false, 0x01, 0xC0010001u},     // release
        {InputType::kKeyDown, false, 0x1FF, 0x00FF0001u},  // scancode kept to its byte
    };
    for (const Case& c : cases) {
        InputEvent e;
        e.type = c.type;
        e.repeat = c.repeat;
        e.scancode = c.scancode;
        EXPECT_EQ(KeyMessageFlags(e), c.flags) << InputTypeName(c.type) << " " << c.repeat;
    }
    EXPECT_EQ(ButtonMask(MouseButton::kNone), 0u);
    EXPECT_EQ(ButtonMask(MouseButton::kLeft), 1u);
    EXPECT_EQ(ButtonMask(MouseButton::kRight), 4u);
    EXPECT_EQ(kKeyA + 25, uint32_t('Z'));
    EXPECT_EQ(kKeyF1 + 11, 0x7Bu);  // F12
}
