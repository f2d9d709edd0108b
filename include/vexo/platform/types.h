// Small value types of the drawing platform: colours, rectangles, sizes, points and the
// process-wide screen description.
#pragma once

#include <cstdint>

#include "vexo/core/export.h"
#include "vexo/core/geometry.h"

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

// The edges of a rectangle in 64-bit, so that x + w and y + h of any int rectangle fit.
// The one conversion between the core's WRect (x, y, w, h) and the platform's Rect.
struct RectEdges {
    int64_t left = 0;
    int64_t top = 0;
    int64_t right = 0;
    int64_t bottom = 0;
};

constexpr RectEdges EdgesOf(int64_t x, int64_t y, int64_t w, int64_t h) {
    return RectEdges{x, y, x + w, y + h};
}
constexpr RectEdges EdgesOf(const WRect& r) {
    return EdgesOf(r.x, r.y, r.w, r.h);
}
constexpr RectEdges EdgesOf(const Rect& r) {
    return RectEdges{r.left, r.top, r.right, r.bottom};
}

// v clamped into the int range.
constexpr int SaturateToInt(int64_t v) {
    return v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : static_cast<int>(v));
}

// The platform rectangle of e, each edge saturated to the int range.
constexpr Rect ToRect(const RectEdges& e) {
    return Rect{SaturateToInt(e.left), SaturateToInt(e.top), SaturateToInt(e.right),
                SaturateToInt(e.bottom)};
}
constexpr Rect ToRect(const WRect& r) {
    return ToRect(EdgesOf(r));
}

// The WRect of e (z 0), each of x, y, w and h saturated to the int range.
inline WRect ToWRect(const RectEdges& e) {
    return WRect(SaturateToInt(e.left), SaturateToInt(e.top), SaturateToInt(e.right - e.left),
                 SaturateToInt(e.bottom - e.top));
}
inline WRect ToWRect(const Rect& r) {
    return ToWRect(EdgesOf(r));
}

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
// Sets the screen size (each side 1 to core::kMaxPictureSide, vexo/core/picture_size.h; other
// values are refused). Thread-safe.
VEXO_API bool SetScreenSize(int width, int height);

// Milliseconds since an arbitrary start, wrapping at 2^32 (a tick count): the steady
// clock, or the manual clock while one is installed (vexo/platform/timer.h). Thread-safe.
VEXO_API uint32_t GetTickCountMs();

}  // namespace vexo::platform
