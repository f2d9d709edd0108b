// The shown-text rules: a strict UTF-8 decoder and a binary search of the generated table
// of allowed ranges.
#include "vexo/game/text_rules.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "vexo/game/protocol.h"

namespace vexo::game {

namespace {

struct Range {
    uint32_t first, last;
};

constexpr Range kShown[] = {
#include "game/text_table.inc"
};

}  // namespace

size_t DecodeUtf8(const uint8_t* p, const uint8_t* end, uint32_t& c) {
    const uint32_t lead = *p;
    const int more = lead < 0x80             ? 0
                     : (lead & 0xE0) == 0xC0 ? 1
                     : (lead & 0xF0) == 0xE0 ? 2
                     : (lead & 0xF8) == 0xF0 ? 3
                                             : -1;
    if (more < 0 || end - p <= more)
        return 0;
    uint32_t v = lead & (more == 0 ? 0x7F : (0x3F >> more));
    for (int i = 1; i <= more; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        v = (v << 6) | (p[i] & 0x3F);
    }
    static constexpr uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    if (v < kLeast[more] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
        return 0;
    c = v;
    return size_t(more) + 1;
}

bool IsShownCodePoint(uint32_t c) {
    if (c >= 0x20 && c <= 0x7E)
        return true;  // printable ASCII, most of what names hold
    // The first range that ends at or after c.
    const Range* r = std::lower_bound(std::begin(kShown), std::end(kShown), c,
                                      [](const Range& a, uint32_t v) { return a.last < v; });
    return r != std::end(kShown) && r->first <= c;
}

bool IsShownText(const char* text, size_t n) {
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    const uint8_t* end = p + n;
    while (p < end) {
        uint32_t c = 0;
        const size_t k = DecodeUtf8(p, end, c);
        if (k == 0 || !IsShownCodePoint(c))
            return false;
        p += k;
    }
    return true;
}

bool IsShownName(const char* field) {
    return IsShownText(field, strnlen(field, kNameBytes - 1));
}

}  // namespace vexo::game
