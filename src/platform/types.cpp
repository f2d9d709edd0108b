// MulDiv with rounding and the process-wide screen description.
#include "vexo/platform/types.h"

#include <atomic>
#include <climits>

#include "vexo/core/picture_size.h"

namespace vexo::platform {

// Rounds halves away from zero by working on magnitudes and restoring the sign last: -7 * 1 / 2
// gives (7 + 1) / 2 = 4, returned as -4.
int MulDiv(int a, int b, int c) {
    if (c == 0) {
        return -1;
    }
    int64_t num = int64_t(a) * int64_t(b);
    bool negative = (num < 0) != (c < 0);
    uint64_t un = num < 0 ? uint64_t(-num) : uint64_t(num);
    uint64_t uc = c < 0 ? uint64_t(-int64_t(c)) : uint64_t(c);
    uint64_t q = (un + uc / 2) / uc;
    // A negative result may reach one further, since INT_MIN's magnitude is INT_MAX + 1.
    if (q > uint64_t(INT_MAX) + (negative ? 1u : 0u)) {
        return -1;
    }
    return negative ? int(-int64_t(q)) : int(q);
}

namespace {
// Packed as width << 16 | height so a reader never sees half an update.
std::atomic<uint32_t> gScreenSize{(1024u << 16) | 768u};
}  // namespace

ScreenDesc GetScreenDesc() {
    // Relaxed order is enough because both sides travel in this one word and no other data is
    // published with it.
    uint32_t v = gScreenSize.load(std::memory_order_relaxed);
    ScreenDesc d;
    d.width = int(v >> 16);
    d.height = int(v & 0xFFFFu);
    return d;
}

// A rejected size leaves the previous one in place.
bool SetScreenSize(int width, int height) {
    if (width < 1 || height < 1 || width > core::kMaxPictureSide ||
        height > core::kMaxPictureSide) {
        return false;
    }
    gScreenSize.store((uint32_t(width) << 16) | uint32_t(height), std::memory_order_relaxed);
    return true;
}

}  // namespace vexo::platform
