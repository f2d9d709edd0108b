// Rectangles and points of the screen, and the relations between rectangles.
#pragma once

#include <cstdint>

#include "vexo/core/export.h"

// A rectangle with exclusive right and bottom edges at x + w and y + h. `z` is a depth
// carried through coordinate conversions; no relation of CRectOp reads it.
class WRect {
  public:
    WRect() = default;
    WRect(int32_t x_, int32_t y_, int32_t w_, int32_t h_) : x(x_), y(y_), w(w_), h(h_) {}

    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;
    int32_t w = 0;
    int32_t h = 0;
};

class WPoint {
  public:
    WPoint() = default;
    WPoint(int32_t x_, int32_t y_) : x(x_), y(y_) {}

    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;
};

static_assert(sizeof(WRect) == 20 && sizeof(WPoint) == 12);

// CalDirty's result when its pieces cannot be allocated (pieces is then null). Unlike 0,
// which means that nothing of a is left, it means that nothing is known.
constexpr int kCalDirtyNoMemory = -1;

class CWidget;

// Static rectangle relations. Every pointer argument must be non-null unless stated.
//
// Arithmetic is defined for every input: sums such as the edges x + w and y + h and the
// centres are formed without overflow and clamped to the int32 range (an edge beyond it
// stands at INT32_MAX or INT32_MIN), results are clamped likewise, and ZoomRect converts
// its floats with the same clamping (NaN gives 0). Where nothing leaves the int32 range
// the results are those of the plain formulas.
class VEXO_API CRectOp {
  public:
    // Edge tests, each one strict comparison: touching rectangles are not apart.
    static bool BottomOverTop(const WRect* a, const WRect* b);
    static bool TopLowBottom(const WRect* a, const WRect* b);
    static bool RightBeforeLeft(const WRect* a, const WRect* b);
    static bool LeftAfterRight(const WRect* a, const WRect* b);

    // Direction of a's centre (x + w / 2, y + h / 2) seen from b's centre.
    static bool TopLeft(const WRect* a, const WRect* b);
    static bool TopRight(const WRect* a, const WRect* b);
    static bool BottomLeft(const WRect* a, const WRect* b);
    static bool BottomRight(const WRect* a, const WRect* b);
    static bool Top(const WRect* a, const WRect* b);
    static bool Bottom(const WRect* a, const WRect* b);
    static bool Left(const WRect* a, const WRect* b);
    static bool Right(const WRect* a, const WRect* b);

    // True when x, y, w and h are equal; z is not compared.
    static bool IsRectSame(const WRect* a, const WRect* b);
    // Point test with both the right and the bottom edge counted as inside.
    static bool IsPtIn(int px, int py, const WRect* r);
    static bool IsPtIn(const WPoint* p, const WRect* r);
    // The rectangle that contains the other (a when equal), or null.
    static WRect* IsRectContain(WRect* a, WRect* b);
    // Scales src about its centre into dst in float arithmetic; dst.z is kept; may alias.
    static void ZoomRect(const WRect* src, WRect* dst, float scale);
    // a minus b as up to eight pieces in a fixed order: returns their number and stores
    // in `pieces` a VEXO_MALLOC block the caller frees with VEXO_FREE. 0 (pieces null): b
    // covers a. kCalDirtyNoMemory (pieces null): the block could not be allocated.
    static int CalDirty(const WRect* a, const WRect* b, WRect*& pieces);
    // Moves point from widget's container's client coordinates into a frame whose origin
    // is the widget's top-left corner (subtracts GetRect's x and y; z kept). Returns 0.
    // Defined by the widgets layer, the only one that knows CWidget.
    static int ConvertToClientCoord(CWidget* widget, WPoint* point);
};

// Intersection of a and b into out (may be null or alias a or b); false when apart,
// and then out's x, y, w, h are zeroed.
VEXO_API bool IntersectRect(WRect* out, const WRect* a, const WRect* b);
// Bounding box of a and b into out (may alias); empty rectangles still count; out.z kept.
VEXO_API void UnionRect(WRect* out, const WRect* a, const WRect* b);
