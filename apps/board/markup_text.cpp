#include "board/markup_text.h"

#include "common/terminal_text.h"

namespace vexo::board {

std::string Points(int32_t tenths) {
    // Appended piece by piece: GCC 12's Release build sees a false overlap in
    // "-" + std::to_string(...) with warnings as errors.
    const int32_t a = tenths < 0 ? -tenths : tenths;
    std::string text;
    if (tenths < 0) {
        text += '-';
    }
    text += std::to_string(a / 10);
    if (a % 10 != 0) {
        text += '.';
        text += char('0' + a % 10);
    }
    return text;
}

std::string Escaped(const std::string& raw) {
    const std::string s = vexo::app::ShownText(raw);
    std::string out;
    for (char c : s) {
        if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else if (c == '&') {
            out += "&amp;";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace vexo::board
