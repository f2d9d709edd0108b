// Rectangle and point relations, formed in 64 bits and clamped to the int range.
#include "vexo/core/geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "vexo/core/memory.h"

namespace {

// Every sum below is formed in 64 bits and clamped to the int range: an edge or a centre
// beyond the range stands at its end. Inside the range nothing is clamped, so the
// results are those of the plain int formulas.
int32_t Sat(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

int32_t RightEdge(const WRect* r) {
    return Sat(int64_t{r->x} + r->w);
}
int32_t BottomEdge(const WRect* r) {
    return Sat(int64_t{r->y} + r->h);
}

struct Centre {
    int32_t x;
    int32_t y;
};

// Halves are truncated: x 0 with w 5 has its centre at 2, so the centre tests can call rectangles
// aligned that differ by half a pixel.
Centre CentreOf(const WRect* r) {
    return {Sat(int64_t{r->x} + r->w / 2), Sat(int64_t{r->y} + r->h / 2)};
}

// Truncation toward zero; NaN gives 0 and values beyond the int range its ends.
int32_t SatFromFloat(float f) {
    if (std::isnan(f)) {
        return 0;
    }
    // INT32_MAX has no exact float, so the bound is 2 to the 31st, the first value whose
    // conversion would be undefined.
    if (f >= 2147483648.0f) {
        return INT32_MAX;
    }
    if (f <= -2147483648.0f) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(f);
}

}  // namespace

// This and the next three tests are strict, so touching rectangles are not apart: y 0, h 10 is
// over a rectangle at y 11 but not over one at y 10.
bool CRectOp::BottomOverTop(const WRect* a, const WRect* b) {
    return BottomEdge(a) < b->y;
}
bool CRectOp::TopLowBottom(const WRect* a, const WRect* b) {
    return BottomEdge(b) < a->y;
}
bool CRectOp::RightBeforeLeft(const WRect* a, const WRect* b) {
    return RightEdge(a) < b->x;
}
bool CRectOp::LeftAfterRight(const WRect* a, const WRect* b) {
    return RightEdge(b) < a->x;
}

// The eight direction tests say where a's centre lies relative to b's. The corner ones need a
// difference on both axes and the side ones equality on one, so at most one of the eight holds,
// and none when the centres coincide.
bool CRectOp::TopLeft(const WRect* a, const WRect* b) {
    Centre ca = CentreOf(a), cb = CentreOf(b);
    return ca.x < cb.x && ca.y < cb.y;
}
bool CRectOp::TopRight(const WRect* a, const WRect* b) {
    Centre ca = CentreOf(a), cb = CentreOf(b);
    return cb.x < ca.x && ca.y < cb.y;
}
bool CRectOp::BottomLeft(const WRect* a, const WRect* b) {
    Centre ca = CentreOf(a), cb = CentreOf(b);
    return ca.x < cb.x && cb.y < ca.y;
}
bool CRectOp::BottomRight(const WRect* a, const WRect* b) {
    Centre ca = CentreOf(a), cb = CentreOf(b);
    return cb.x < ca.x && cb.y < ca.y;
}
bool CRectOp::Top(const WRect* a, const WRect* b) {
    Centre ca = CentreOf(a), cb = CentreOf(b);
    return ca.x == cb.x && ca.y < cb.y;
}
bool CRectOp::Bottom(const WRect* a, const WRect* b) {
    Centre ca = CentreOf(a), cb = CentreOf(b);
    return ca.x == cb.x && cb.y < ca.y;
}
bool CRectOp::Left(const WRect* a, const WRect* b) {
    Centre ca = CentreOf(a), cb = CentreOf(b);
    return ca.x < cb.x && ca.y == cb.y;
}
bool CRectOp::Right(const WRect* a, const WRect* b) {
    Centre ca = CentreOf(a), cb = CentreOf(b);
    return cb.x < ca.x && ca.y == cb.y;
}

bool CRectOp::IsRectSame(const WRect* a, const WRect* b) {
    return a->x == b->x && a->y == b->y && a->w == b->w && a->h == b->h;
}

// The right and bottom edges count as inside: x 0 with w 10 accepts px 10, one past the last pixel
// IntersectRect would use.
bool CRectOp::IsPtIn(int px, int py, const WRect* r) {
    return r->x <= px && px <= RightEdge(r) && r->y <= py && py <= BottomEdge(r);
}

bool CRectOp::IsPtIn(const WPoint* p, const WRect* r) {
    return IsPtIn(p->x, p->y, r);
}

namespace {

bool Inside(const WRect* outer, const WRect* inner) {
    return inner->x >= outer->x && inner->y >= outer->y && RightEdge(inner) <= RightEdge(outer) &&
           BottomEdge(inner) <= BottomEdge(outer);
}

}  // namespace

// Returns whichever rectangle holds the other, shared edges allowed; a when both are equal, null
// when neither does.
WRect* CRectOp::IsRectContain(WRect* a, WRect* b) {
    if (Inside(a, b)) {
        return a;
    }
    if (Inside(b, a)) {
        return b;
    }
    return nullptr;
}

// Scales about the centre: x 10, w 20 at scale 2 has centre 20 and new width 40, so x becomes 0.
// The source is read completely before dst is written, so both may be the same rectangle.
void CRectOp::ZoomRect(const WRect* src, WRect* dst, float scale) {
    const float fw = static_cast<float>(src->w);
    const float fh = static_cast<float>(src->h);
    const float cx = static_cast<float>(src->x) + fw / 2;
    const float cy = static_cast<float>(src->y) + fh / 2;
    const float nw = fw * scale;
    const float nh = fh * scale;
    dst->w = SatFromFloat(nw);
    dst->h = SatFromFloat(nh);
    dst->x = SatFromFloat(cx - nw / 2);
    dst->y = SatFromFloat(cy - nh / 2);
}

// Splits the part of a outside b into at most eight rectangles and returns their count. With a
// positive count the caller owns the block in pieces, to be released with VEXO_FREE; with 0 or
// kCalDirtyNoMemory pieces is null. For a = (0, 0, 10, 10) and b = (5, 5, 10, 10) the column and
// row lines are both 0, 5, 10, 10, which leaves (0, 0, 5, 5), (0, 5, 5, 5) and (5, 0, 5, 5).
int CRectOp::CalDirty(const WRect* a, const WRect* b, WRect*& pieces) {
    pieces = nullptr;
    if (IsRectSame(a, b)) {
        return 0;
    }
    WRect in;
    // Without overlap the whole of a is the single piece.
    if (!IntersectRect(&in, a, b)) {
        auto* copy = static_cast<WRect*>(VEXO_MALLOC(sizeof(WRect)));
        if (copy == nullptr) {
            return kCalDirtyNoMemory;
        }
        *copy = *a;
        pieces = copy;
        return 1;
    }
    // Grid lines of a cut around the intersection.
    const int32_t cols[4] = {a->x, in.x, Sat(int64_t{in.x} + in.w), RightEdge(a)};
    const int32_t rows[4] = {a->y, in.y, Sat(int64_t{in.y} + in.h), BottomEdge(a)};
    // b covers a (a's extent as clamped, which is a's size inside the range).
    if (in.w == Sat(int64_t{cols[3]} - a->x) && in.h == Sat(int64_t{rows[3]} - a->y)) {
        return 0;
    }
    auto* out = static_cast<WRect*>(VEXO_MALLOC(8 * sizeof(WRect)));
    if (out == nullptr) {
        return kCalDirtyNoMemory;
    }
    // (column, row) of the eight outer cells in the order callers rely on.
    static constexpr int kOrder[8][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 0},
                                         {2, 0}, {2, 1}, {2, 2}, {1, 2}};
    int n = 0;
    for (const auto& cell : kOrder) {
        const int64_t w = int64_t{cols[cell[0] + 1]} - cols[cell[0]];
        const int64_t h = int64_t{rows[cell[1] + 1]} - rows[cell[1]];
        // A column or row is empty where the intersection reaches a's edge; its cells are dropped.
        if (w > 0 && h > 0) {
            out[n++] = WRect(cols[cell[0]], rows[cell[1]], Sat(w), Sat(h));
        }
    }
    if (n == 0) {
        // Only a degenerate a (zero or negative size) gets here: no pieces, no block.
        VEXO_FREE(out);
        return 0;
    }
    pieces = out;
    return n;
}

// With x 0, w 10 the last pixel is 9, so a rectangle starting at 10 misses it. On a miss out is
// zeroed; out may be null when only the answer matters, and may be a or b, since both are read
// first.
bool IntersectRect(WRect* out, const WRect* a, const WRect* b) {
    const int64_t ax = a->x, ay = a->y, bx = b->x, by = b->y;
    const int64_t ar = int64_t{RightEdge(a)} - 1, ab = int64_t{BottomEdge(a)} - 1;
    const int64_t br = int64_t{RightEdge(b)} - 1, bb = int64_t{BottomEdge(b)} - 1;
    if (ax > br || ay > bb || bx > ar || by > ab) {
        if (out != nullptr) {
            out->x = out->y = out->w = out->h = 0;
        }
        return false;
    }
    if (out != nullptr) {
        const int64_t x = std::max(ax, bx), y = std::max(ay, by);
        out->x = Sat(x);
        out->y = Sat(y);
        out->w = Sat(std::min(ar, br) - x + 1);
        out->h = Sat(std::min(ab, bb) - y + 1);
    }
    return true;
}

// An empty rectangle still counts by its position: (0, 0, 0, 0) with (10, 10, 5, 5) gives (0, 0,
// 15, 15).
void UnionRect(WRect* out, const WRect* a, const WRect* b) {
    const int64_t x = std::min(a->x, b->x);
    const int64_t y = std::min(a->y, b->y);
    const int64_t r = std::max(RightEdge(a), RightEdge(b));
    const int64_t bottom = std::max(BottomEdge(a), BottomEdge(b));
    out->x = Sat(x);
    out->y = Sat(y);
    out->w = Sat(r - x);
    out->h = Sat(bottom - y);
}
