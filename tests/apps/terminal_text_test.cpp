// ShownText: what the terminal programs and vexo-board show of outside text.
#include <gtest/gtest.h>

#include "common/terminal_text.h"

using vexo::app::ShownText;

TEST(ShownText, EscapesWhatWouldNotShowAsItself) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"alice", "alice"},
        {"\xc3\xa9t\xc3\xa9 \xe4\xb8\xad", "\xc3\xa9t\xc3\xa9 \xe4\xb8\xad"},
        {"\x1b]2;title\x07", "\\u{1B}]2;title\\u{7}"},
        {"\x1b[2J", "\\u{1B}[2J"},
        {"c1 \xc2\x9b", "c1 \\u{9B}"},
        {"bidi \xe2\x80\xae"
         "abc",
         "bidi \\u{202E}abc"},
        {"zw\xe2\x80\x8bsp", "zw\\u{200B}sp"},
        {"bom\xef\xbb\xbf", "bom\\u{FEFF}"},
        {"cut \xe2\x98", "cut \\xE2\\x98"},
        {"back\\slash", "back\\\\slash"},
        {"two\nlines", "two\\u{A}lines"},
        {std::string("nul\0here", 8), "nul\\u{0}here"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShownText(c.in), c.out) << c.in;
    // With true as second argument a newline stays, but ESC is still escaped.
    EXPECT_EQ(ShownText("two\nlines\x1b", true), "two\nlines\\u{1B}");
}
