// The rectangle operations at the ends of the int range (defined, clamped results), and
// inside the range against a plain 64-bit form of the same formulas.
//
//   (top)                      the ends of the int range
//   ---- inside the range ---- against the plain formulas in 64-bit arithmetic
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "vexo/core/geometry.h"
#include "vexo/core/memory.h"

namespace {

// The ends are held as plain int so they go into the int fields of R in braces without a narrowing
// error.
constexpr int kMax = INT32_MAX;
constexpr int kMin = INT32_MIN;

// Plain values with a generated comparison, so single rectangles and whole vectors of pieces can
// be compared with ==. Depth (z) is not carried here, so a test that cares about it has to look at
// the WRect itself.
struct R {
    int x, y, w, h;
    bool operator==(const R&) const = default;
};

WRect Make(R r) {
    return WRect(r.x, r.y, r.w, r.h);
}
R Of(const WRect& r) {
    return {r.x, r.y, r.w, r.h};
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of R.
// Without it a failed comparison would print raw bytes.
void PrintTo(const R& r, std::ostream* os) {
    *os << "{" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << "}";
}

// Copies the pieces out and frees the block before returning, so a caller owns nothing. The
// optional count receives the raw result of CalDirty, which an empty vector alone could not tell
// apart from a negative one.
std::vector<R> Dirty(R a, R b, int* count = nullptr) {
    WRect ra = Make(a), rb = Make(b);
    WRect* pieces = nullptr;
    const int n = CRectOp::CalDirty(&ra, &rb, pieces);
    if (count != nullptr) {
        *count = n;
    }
    std::vector<R> out;
    for (int i = 0; i < n; ++i) {
        out.push_back(Of(pieces[i]));
    }
    // With no pieces the out pointer has to be null; otherwise a caller that checks just the count
    // would leak a block.
    if (n <= 0) {
        EXPECT_EQ(pieces, nullptr);
    }
    VEXO_FREE(pieces);
    return out;
}

// Expected values follow from clamping x + w before a size is taken. In the first case kMax - 5 +
// 10 clamps to kMax, which leaves 5 columns. In the last, kMax + kMin is -1, so the union runs
// from -10 to -1 and is 9 wide. A union from kMin up to kMax is wider than an int can say, so its
// width itself clamps to kMax.
TEST(RectRange, IntersectAndUnionClampAtTheEnds) {
    struct Case {
        const char* name;
        R a, b;
        bool meet;
        R intersection, bounds;
    } cases[] = {
        {"right edge past the end",
         {kMax - 5, 0, 10, 10},
         {kMax - 10, 0, 20, 10},
         true,
         {kMax - 5, 0, 5, 10},
         {kMax - 10, 0, 10, 10}},
        {"bottom edge past the end",
         {0, kMax - 5, 10, 10},
         {0, kMax - 5, 10, 10},
         true,
         {0, kMax - 5, 10, 5},
         {0, kMax - 5, 10, 5}},
        {"starts at the last value: no column left",
         {kMax, kMax, kMax, kMax},
         {0, 0, kMax, kMax},
         false,
         {0, 0, 0, 0},
         {0, 0, kMax, kMax}},
        {"spanning the whole range",
         {kMin, kMin, kMax, kMax},
         {-2, -2, 5, 5},
         true,
         {-2, -2, 1, 1},
         {kMin, kMin, kMax, kMax}},
        {"union wider than an int",
         {kMin, 0, 0, 1},
         {kMax - 1, 0, 1, 1},
         false,
         {0, 0, 0, 0},
         {kMin, 0, kMax, 1}},
        {"negative size below the start",
         {kMin + 2, kMin + 2, -10, -10},
         {kMin, kMin, 1, 1},
         false,
         {0, 0, 0, 0},
         {kMin, kMin, 1, 1}},
        {"largest negative width",
         {kMax, 0, kMin, 10},
         {-10, 0, 5, 10},
         false,
         {0, 0, 0, 0},
         {-10, 0, 9, 10}},
    };
    for (const auto& c : cases) {
        WRect a = Make(c.a), b = Make(c.b), out;
        EXPECT_EQ(IntersectRect(&out, &a, &b), c.meet) << c.name;
        EXPECT_EQ(Of(out), c.intersection) << c.name;
        // The union goes into the same out as the intersection, so a field it failed to write
        // would show up as a leftover value.
        UnionRect(&out, &a, &b);
        EXPECT_EQ(Of(out), c.bounds) << c.name;
    }
}

TEST(RectRange, RelationsAtTheEnds) {
    const WRect nearEnd(kMax - 5, kMax - 5, 10, 10), last(kMax, kMax, 1, 1);
    EXPECT_TRUE(CRectOp::IsPtIn(kMax, kMax, &nearEnd));  // the clamped edge counts as inside
    // Both sides of the strict comparison are kMax here, so the answer is false. A wrapped sum
    // would be kMin + 4 and would wrongly read as lying above the other top.
    EXPECT_FALSE(CRectOp::BottomOverTop(&nearEnd, &last));
    EXPECT_FALSE(CRectOp::RightBeforeLeft(&nearEnd, &last));
    EXPECT_FALSE(CRectOp::TopLowBottom(&last, &nearEnd));
    // The same at the low end: kMin - 10 clamps to kMin, which is still less than kMin + 1.
    // Wrapped round, it would be a large positive bottom and both relations would fail.
    const WRect low(0, kMin, 1, -10), above(0, kMin + 1, 1, 1);
    EXPECT_TRUE(CRectOp::BottomOverTop(&low, &above));
    EXPECT_TRUE(CRectOp::TopLowBottom(&above, &low));

    // Centres past the end stand at it: (kMax, kMax) against (kMax - 1, kMax).
    const WRect huge(kMax, kMax, kMax, kMax), beside(kMax - 1, kMax, 0, 0);
    EXPECT_TRUE(CRectOp::Right(&huge, &beside));
    EXPECT_TRUE(CRectOp::Left(&beside, &huge));
    // The centres share one height, so the pair is a pure Right; a diagonal relation needs both
    // axes to differ.
    EXPECT_FALSE(CRectOp::TopRight(&huge, &beside));

    // Both right edges clamp to kMax, so each contains the other; the first is answered.
    WRect a(kMax - 5, 0, 10, 10), b(kMax - 5, 0, 20, 10), c(kMax - 3, 0, 1, 10);
    EXPECT_EQ(CRectOp::IsRectContain(&a, &b), &a);
    // The right edge of c is kMax - 2, inside the clamped edge of a, so the second argument is the
    // container this time.
    EXPECT_EQ(CRectOp::IsRectContain(&c, &a), &a);
}

// The size is multiplied first and the corner is then centre minus half the new size, so a huge
// positive scale sends the corner to kMin and the size to kMax, and a negative one does the
// reverse. NaN converts to 0. An empty rectangle by infinity gives 0 * inf, which is NaN, so even
// its corner at 7 becomes 0.
TEST(RectRange, ZoomConvertsOutOfRangeFloatsToTheEnds) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        R src;
        float scale;
        R want;
    } cases[] = {
        {"by 1e10", {0, 0, 100, 50}, 1e10f, {kMin, kMin, kMax, kMax}},
        {"by -1e10", {0, 0, 100, 50}, -1e10f, {kMax, kMax, kMin, kMin}},
        {"by infinity", {0, 0, 100, 50}, inf, {kMin, kMin, kMax, kMax}},
        {"by NaN", {0, 0, 100, 50}, nan, {0, 0, 0, 0}},
        {"empty by infinity", {7, 7, 0, 0}, inf, {0, 0, 0, 0}},
        {"the largest rectangle by 1", {kMax, kMax, kMax, kMax}, 1.0f, {kMax, kMax, kMax, kMax}},
        {"the lowest corner by 2", {kMin, kMin, 4, 4}, 2.0f, {kMin, kMin, 8, 8}},
    };
    for (const auto& c : cases) {
        WRect src = Make(c.src), dst;
        // A marker: zooming sets position and size but must leave the depth of the destination
        // alone.
        dst.z = 4;
        CRectOp::ZoomRect(&src, &dst, c.scale);
        EXPECT_EQ(Of(dst), c.want) << c.name;
        EXPECT_EQ(dst.z, 4) << c.name;
    }
}

// In the first case a ends at the clamped kMax and b takes columns kMax - 5 and kMax - 4, so 3
// columns remain from kMax - 3. In the last, a ends at -1: the left piece is -10 - kMin, or kMax -
// 9, wide, and the right one runs from -5 to -1. The disjoint copy keeps its width of 10
// unclamped.
TEST(RectRange, DirtyPiecesAtTheEnds) {
    struct Case {
        const char* name;
        R a, b;
        std::vector<R> pieces;
    } cases[] = {
        {"cut near the end", {kMax - 5, 0, 10, 10}, {kMax - 5, 0, 2, 10}, {{kMax - 3, 0, 3, 10}}},
        {"covered up to the clamped edge", {kMax - 5, 0, 10, 10}, {kMax - 5, 0, 20, 10}, {}},
        {"disjoint: a copy as it stands",
         {kMax - 5, 0, 10, 10},
         {0, 0, 1, 1},
         {{kMax - 5, 0, 10, 10}}},
        {"a hole in the whole range",
         {kMin, 0, kMax, 1},
         {-10, 0, 5, 1},
         {{kMin, 0, kMax - 9, 1}, {-5, 0, 4, 1}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Dirty(c.a, c.b), c.pieces) << c.name;
    }
}

// ---- inside the range: the plain formulas in 64-bit arithmetic -----------------------

int64_t Centre(int64_t x, int64_t w) {
    // Integer division truncates toward zero, so a width of -3 moves the centre by -1, not -2.
    return x + w / 2;
}

// Works with inclusive last pixels, which settles the empty cases. A zero width at x = 5 ends at
// 4, so it misses a rectangle starting at 5 but meets one starting at 0, with a result 0 wide.
// Negative sizes can meet in the same way and give a negative result size.
bool RefIntersect(R a, R b, R* out) {
    const int64_t ar = int64_t{a.x} + a.w - 1, ab = int64_t{a.y} + a.h - 1;
    const int64_t br = int64_t{b.x} + b.w - 1, bb = int64_t{b.y} + b.h - 1;
    if (a.x > br || a.y > bb || b.x > ar || b.y > ab) {
        *out = {0, 0, 0, 0};
        return false;
    }
    const int64_t x = std::max(a.x, b.x), y = std::max(a.y, b.y);
    *out = {int(x), int(y), int(std::min(ar, br) - x + 1), int(std::min(ab, bb) - y + 1)};
    return true;
}

// Empty rectangles get no special treatment: their corner still stretches the bounds.
R RefUnion(R a, R b) {
    const int64_t x = std::min(a.x, b.x), y = std::min(a.y, b.y);
    const int64_t r = std::max(int64_t{a.x} + a.w, int64_t{b.x} + b.w);
    const int64_t bottom = std::max(int64_t{a.y} + a.h, int64_t{b.y} + b.h);
    return {int(x), int(y), int(r - x), int(bottom - y)};
}

// Shared edges count as inside, so two equal rectangles contain each other and the caller's order
// of asking decides.
bool RefInside(R outer, R inner) {
    return inner.x >= outer.x && inner.y >= outer.y &&
           int64_t{inner.x} + inner.w <= int64_t{outer.x} + outer.w &&
           int64_t{inner.y} + inner.h <= int64_t{outer.y} + outer.h;
}

// The intersection cuts a into a grid of three columns and three rows. The middle cell is the part
// b covers; the other eight are the candidates for pieces.
std::vector<R> RefDirty(R a, R b) {
    // This has to come before the intersection: a zero-width rectangle does not meet itself, so an
    // equal pair would otherwise come back as one piece.
    if (a == b) {
        return {};
    }
    R in;
    if (!RefIntersect(a, b, &in)) {
        return {a};
    }
    if (in.w == a.w && in.h == a.h) {
        return {};
    }
    const int64_t cols[4] = {a.x, in.x, int64_t{in.x} + in.w, int64_t{a.x} + a.w};
    const int64_t rows[4] = {a.y, in.y, int64_t{in.y} + in.h, int64_t{a.y} + a.h};
    // Pairs of column and row: the left column downwards, the top middle, the right column
    // downwards, then the bottom middle. The vectors are compared element by element, so this
    // order is part of what is checked.
    const int order[8][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}};
    std::vector<R> out;
    for (const auto& cell : order) {
        const int64_t w = cols[cell[0] + 1] - cols[cell[0]];
        const int64_t h = rows[cell[1] + 1] - rows[cell[1]];
        // A margin is 0 where b reaches or passes that side of a, and negative sizes can make a
        // cell negative; neither yields a piece.
        if (w > 0 && h > 0) {
            out.push_back({int(cols[cell[0]]), int(rows[cell[1]]), int(w), int(h)});
        }
    }
    return out;
}

// Scales about the centre and truncates toward zero. It stays in float on purpose: large
// coordinates are rounded when converted, and wider arithmetic could differ from the exact values
// compared.
R RefZoom(R s, float scale) {
    const float fw = float(s.w), fh = float(s.h);
    const float cx = float(s.x) + fw / 2, cy = float(s.y) + fh / 2;
    const float nw = fw * scale, nh = fh * scale;
    return {int(cx - nw / 2), int(cy - nh / 2), int(nw), int(nh)};
}

TEST(RectRange, InsideTheRangeTheResultsAreThePlainFormulas) {
    std::mt19937 rng(7041);
    // Near rectangles (so that they meet and touch) and far-flung ones; sizes may be 0 or
    // negative. Every plain sum stays well inside the int range.
    auto rect = [&rng](int span) {
        // With a span of 24 sizes run from -3 to 24; with 1 << 28 the largest x + w is 1 << 29.
        std::uniform_int_distribution<int> pos(-span, span), size(-span / 8, span);
        // Braces fix the order of the draws as x, y, w, h; function arguments would leave it open
        // and the sequence could change between compilers.
        return R{pos(rng), pos(rng), size(rng), size(rng)};
    };
    std::uniform_real_distribution<float> scale(-0.5f, 3.0f);
    for (int iter = 0; iter < 20000; ++iter) {
        const int span = (iter % 3 == 0) ? (1 << 28) : 24;
        const R a = rect(span), b = rect(span);
        WRect ra = Make(a), rb = Make(b), out;

        R want;
        const bool meet = RefIntersect(a, b, &want);
        ASSERT_EQ(IntersectRect(&out, &ra, &rb), meet);
        ASSERT_EQ(Of(out), want);
        UnionRect(&out, &ra, &rb);
        ASSERT_EQ(Of(out), RefUnion(a, b));

        ASSERT_EQ(CRectOp::BottomOverTop(&ra, &rb), int64_t{a.y} + a.h < b.y);
        ASSERT_EQ(CRectOp::TopLowBottom(&ra, &rb), int64_t{b.y} + b.h < a.y);
        ASSERT_EQ(CRectOp::RightBeforeLeft(&ra, &rb), int64_t{a.x} + a.w < b.x);
        ASSERT_EQ(CRectOp::LeftAfterRight(&ra, &rb), int64_t{b.x} + b.w < a.x);
        const int64_t ax = Centre(a.x, a.w), ay = Centre(a.y, a.h);
        const int64_t bx = Centre(b.x, b.w), by = Centre(b.y, b.h);
        ASSERT_EQ(CRectOp::TopLeft(&ra, &rb), ax < bx && ay < by);
        ASSERT_EQ(CRectOp::BottomRight(&ra, &rb), bx < ax && by < ay);
        ASSERT_EQ(CRectOp::Top(&ra, &rb), ax == bx && ay < by);
        ASSERT_EQ(CRectOp::Right(&ra, &rb), bx < ax && ay == by);

        // a is asked first, so when each contains the other the expected answer is the first
        // argument.
        const WRect* contain = RefInside(a, b) ? &ra : (RefInside(b, a) ? &rb : nullptr);
        ASSERT_EQ(CRectOp::IsRectContain(&ra, &rb), contain);
        // The corner of b serves as the probe point. The right and bottom edges are included,
        // unlike in the intersection.
        const int px = b.x, py = b.y;
        ASSERT_EQ(CRectOp::IsPtIn(px, py, &ra),
                  a.x <= px && px <= int64_t{a.x} + a.w && a.y <= py && py <= int64_t{a.y} + a.h);

        ASSERT_EQ(Dirty(a, b), RefDirty(a, b)) << iter;

        // Part of the scales are negative, which turns a positive size negative and puts the
        // corner past the centre.
        const float s = scale(rng);
        CRectOp::ZoomRect(&ra, &out, s);
        ASSERT_EQ(Of(out), RefZoom(a, s));
    }
}

}  // namespace
