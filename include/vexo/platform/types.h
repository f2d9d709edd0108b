// Small value types of the drawing platform: colours, rectangles, sizes, points and the
// process-wide screen description.
#pragma once

#include <cstdint>

#include "vexo/core/export.h"

namespace vexo::platform {

// A colour 0x00BBGGRR: red in the low byte, then green, then blue; the high byte is 0.
using Color = uint32_t;
// Not a colour: "no colour", "default colour", or a failed pixel read.
inline constexpr Color kNoColor = 0xFFFFFFFFu;

// Builds a colour from its three components.
constexpr Color MakeColor(uint8_t r, uint8_t g, uint8_t b) {
    return Color(r) | (Color(g) << 8) | (Color(b) << 16);
}
constexpr uint8_t ColorR(Color c) {
    return uint8_t(c);
}
constexpr uint8_t ColorG(Color c) {
    return uint8_t(c >> 8);
}
constexpr uint8_t ColorB(Color c) {
    return uint8_t(c >> 16);
}

// A 32-bit pixel as stored in memory (bytes blue, green, red, spare) read as one
// little-endian word: 0xXXRRGGBB. Colour to pixel (spare 0) and back (spare dropped).
constexpr uint32_t ColorToPixel(Color c) {
    return ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}
constexpr Color PixelToColor(uint32_t p) {
    return ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu);
}

// A rectangle by its edges; right and bottom are exclusive.
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    constexpr int Width() const { return right - left; }
    constexpr int Height() const { return bottom - top; }
    constexpr bool IsEmpty() const { return right <= left || bottom <= top; }
};

struct Size {
    int cx = 0;
    int cy = 0;
};

struct Point {
    int x = 0;
    int y = 0;
};

// a * b / c rounded to the nearest integer (halves away from zero) in 64-bit arithmetic;
// -1 when c is 0 or the result does not fit an int.
VEXO_API int MulDiv(int a, int b, int c);

// What "the screen" is for compatible bitmaps and contexts: 32 bits per pixel, 96 dots
// per inch, and a size (1024 x 768 until a host sets its own).
struct ScreenDesc {
    int width = 1024;
    int height = 768;
    int bitsPerPixel = 32;
    int dpiX = 96;
    int dpiY = 96;
};

// The current screen description. Thread-safe.
VEXO_API ScreenDesc GetScreenDesc();
// Sets the screen size (each side 1 to 16384; other values are refused). Thread-safe.
VEXO_API bool SetScreenSize(int width, int height);

// Milliseconds since an arbitrary start, wrapping at 2^32 (a tick count): the steady
// clock, or the manual clock while one is installed (vexo/platform/timer.h). Thread-safe.
VEXO_API uint32_t GetTickCountMs();

}  // namespace vexo::platform
