// Parsing the tiling commands and mask lists, with every number bounded.
#include "vexo/display/tile_command.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

namespace vexo::display {

namespace {

// Characters of one number read: more than any int needs (sign and 10 digits, with room
// for leading zeros), few enough that strtoll never leaves its range.
constexpr size_t kMaxNumberChars = 15;

}  // namespace

// A number counts only if a comma follows it; without one, p and out stay untouched. An empty
// field reads as 0.
bool ReadCommandNumber(const char*& p, int* out) {
    const char* comma = std::strchr(p, ',');
    if (!comma) {
        return false;
    }
    char digits[kMaxNumberChars + 1];
    size_t n = size_t(comma - p);
    // Only the digits are cut to fit the buffer; p still moves past the whole field.
    if (n > kMaxNumberChars) {
        n = kMaxNumberChars;
    }
    std::memcpy(digits, p, n);
    digits[n] = '\0';
    // strtoll saturates at its own range and 15 characters never exceed it; the int
    // saturation is ours.
    const long long v = std::strtoll(digits, nullptr, 10);
    *out = v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : int(v));
    p = comma + 1;
    return true;
}

TileCommand ParseTileCommand(const char* command) {
    TileCommand cmd;
    if (!command || !*command) {
        return cmd;
    }
    // Both flags are looked for anywhere in the string, independent of the numbers.
    cmd.bmpMask = std::strstr(command, "BMP_MASK:") != nullptr;
    cmd.selfMask = std::strstr(command, "SELF_MASK") != nullptr;
    if (command[0] == 'H') {
        cmd.direction = TileDirection::kHorizontal;
    } else if (command[0] == 'V') {
        cmd.direction = TileDirection::kVertical;
    }
    const char* p = command + 1;
    if (*p) {
        ++p;  // normally the colon
    }
    if (!ReadCommandNumber(p, &cmd.groupCount)) {
        return cmd;
    }
    // For "H:2,0,0,16,16,3,0,16,16,16,1," this yields two 16 by 16 groups, with counts 3 and 1. If
    // the text ends early, groupCount keeps the stated number, so groups may hold fewer.
    for (int i = 0; i < cmd.groupCount; ++i) {
        TileGroup g;
        if (!ReadCommandNumber(p, &g.sx) || !ReadCommandNumber(p, &g.sy) ||
            !ReadCommandNumber(p, &g.w) || !ReadCommandNumber(p, &g.h) ||
            !ReadCommandNumber(p, &g.count)) {
            break;
        }
        try {
            cmd.groups.push_back(g);
        } catch (const std::bad_alloc&) {
            break;  // the groups read so far stand, as after a missing comma
        }
    }
    return cmd;
}

std::vector<MaskBlock> ParseMaskBlocks(const char* options) {
    std::vector<MaskBlock> blocks;
    static constexpr char kMarker[] = "BMP_MASK:";
    const char* p = options ? std::strstr(options, kMarker) : nullptr;
    if (!p) {
        return blocks;
    }
    // sizeof includes the terminating zero, hence the minus one to land on the first number.
    p += sizeof(kMarker) - 1;
    int n = 0;
    if (!ReadCommandNumber(p, &n)) {
        return blocks;
    }
    for (int i = 0; i < n; ++i) {
        MaskBlock b;
        if (!ReadCommandNumber(p, &b.x) || !ReadCommandNumber(p, &b.y) ||
            !ReadCommandNumber(p, &b.w) || !ReadCommandNumber(p, &b.h)) {
            break;
        }
        try {
            blocks.push_back(b);
        } catch (const std::bad_alloc&) {
            break;
        }
    }
    return blocks;
}

}  // namespace vexo::display
