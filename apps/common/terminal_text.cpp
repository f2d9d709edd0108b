// Visible escapes for text that would not show as itself.
#include "common/terminal_text.h"

#include <cstdio>

#include "vexo/game/text_rules.h"

namespace vexo::app {

std::string ShownText(std::string_view text, bool keepLineBreaks) {
    std::string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    const uint8_t* end = p + text.size();
    char escape[16];
    while (p < end) {
        uint32_t c = 0;
        const size_t n = vexo::game::DecodeUtf8(p, end, c);
        // n is 0 when no character can be decoded at p. Only that one byte is escaped, so decoding
        // starts afresh at the next and the text after a bad byte still shows.
        if (n == 0) {
            std::snprintf(escape, sizeof escape, "\\x%02X", unsigned(*p));
            out += escape;
            ++p;
            continue;
        }
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n' && keepLineBreaks) {
            out += '\n';
        } else if (vexo::game::IsShownCodePoint(c)) {
            out.append(reinterpret_cast<const char*>(p), n);
        } else {
            std::snprintf(escape, sizeof escape, "\\u{%X}", unsigned(c));
            out += escape;
        }
        p += n;
    }
    return out;
}

}  // namespace vexo::app
