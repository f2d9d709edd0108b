#include "vexo/game/player_names.h"

#include <cstdint>
#include <new>

namespace vexo::game {

namespace {

// Decodes clean UTF-8 one code point at a time (the caller checked it is clean).
uint32_t NextCodePoint(const std::string& s, size_t& i) {
    const auto b = uint8_t(s[i]);
    const unsigned more = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    uint32_t c = more == 0 ? b : b & (0x3F >> more);
    for (unsigned k = 1; k <= more && i + k < s.size(); ++k)
        c = (c << 6) | (uint8_t(s[i + k]) & 0x3F);
    i += 1 + more;
    return c;
}

// Characters that take no room on screen and make two names look the same.
bool Invisible(uint32_t c) {
    return c == 0xAD || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF ||
           c == 0x180E || c == 0x034F;
}

bool Space(uint32_t c) {
    return c == ' ' || c == 0xA0 || c == 0x3000 || (c >= 0x2000 && c <= 0x200A);
}

std::string FoldedCopy(const std::string& name) {
    std::string folded = name;
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return folded;
}

}  // namespace

const char* NameRefusal(const std::string& name) {
    if (name.empty())
        return "the name is empty";
    unsigned count = 0;
    uint32_t first = 0, last = 0;
    for (size_t i = 0; i < name.size();) {
        const uint32_t c = NextCodePoint(name, i);
        if (Invisible(c))
            return "the name has an invisible character";
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0))
            return "the name has a control character";
        if (count == 0)
            first = c;
        last = c;
        if (++count > kMaxNameChars)
            return "the name is longer than 24 characters";
    }
    if (Space(first) || Space(last))
        return "the name begins or ends with a space";
    return nullptr;
}

std::string FoldName(const std::string& name) {
    try {
        return FoldedCopy(name);
    } catch (const std::bad_alloc&) {
        return std::string();  // folds like no name at all: matches nothing online
    }
}

}  // namespace vexo::game
