// Rectangle relations: intersection and union edge rules, the CRectOp predicates, the
// dirty difference (CalDirty), and the library heap.
#include <gtest/gtest.h>

#include <vector>

#include "vexo/core/geometry.h"
#include "vexo/core/memory.h"

namespace {

// Plain x, y, w, h with no depth, so the test tables can be written as brace lists. Helpers that
// compare through R say nothing about z; tests that care about depth check it on the WRect itself.
struct R {
    int x, y, w, h;
};

WRect Make(R r, int z = 0) {
    WRect out(r.x, r.y, r.w, r.h);
    out.z = z;
    return out;
}

void ExpectRect(const WRect& got, R want) {
    EXPECT_EQ(got.x, want.x);
    EXPECT_EQ(got.y, want.y);
    EXPECT_EQ(got.w, want.w);
    EXPECT_EQ(got.h, want.h);
}

// Runs CalDirty for a minus b and returns the pieces as values, so callers never handle the
// allocated block. a gets depth 7 and b depth 0, but the depth is dropped here.
std::vector<R> Dirty(R a, R b) {
    WRect ra = Make(a, 7), rb = Make(b);
    // A non-null marker that is never dereferenced: when the count is 0, the check below passes
    // only if CalDirty itself wrote nullptr to the pointer.
    WRect* pieces = reinterpret_cast<WRect*>(0x1);
    const int n = CRectOp::CalDirty(&ra, &rb, pieces);
    std::vector<R> out;
    for (int i = 0; i < n; ++i) {
        out.push_back({pieces[i].x, pieces[i].y, pieces[i].w, pieces[i].h});
    }
    if (n == 0) {
        EXPECT_EQ(pieces, nullptr);
    }
    // Must follow the copy loop, since the pieces live in this block. With no pieces the pointer
    // is null, which VEXO_FREE accepts, as the Memory test checks.
    VEXO_FREE(pieces);
    return out;
}

// Compares index by index, so the order of the pieces is part of what a case expects, not just the
// set of them.
bool Same(const std::vector<R>& a, const std::vector<R>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].w != b[i].w || a[i].h != b[i].h) {
            return false;
        }
    }
    return true;
}

// Rectangles cover x up to but not including x + w. With a at 0 and 10 wide, b at 10 misses while
// b at 9 shares one pixel. In the last case a spans -5 to 5 and b spans -20 to -4, so the overlap
// starts at -5 and is 1 wide. An empty rectangle meets only strictly inside.
TEST(IntersectRect, EdgeRules) {
    struct Case {
        R a, b;
        bool meet;
        R out;
    } cases[] = {
        {{0, 0, 10, 10}, {10, 0, 5, 5}, false, {0, 0, 0, 0}},  // touching right edge
        {{0, 0, 10, 10}, {0, 10, 5, 5}, false, {0, 0, 0, 0}},  // touching bottom edge
        {{0, 0, 10, 10}, {9, 9, 5, 5}, true, {9, 9, 1, 1}},    // one shared pixel
        {{0, 0, 10, 10}, {2, 3, 4, 5}, true, {2, 3, 4, 5}},    // inside
        {{0, 0, 10, 10}, {5, 2, 0, 3}, true, {5, 2, 0, 3}},    // zero width strictly inside
        {{5, 0, 10, 10}, {5, 2, 0, 3}, false, {0, 0, 0, 0}},   // zero width on the left edge
        {{-5, -5, 10, 10}, {-20, -20, 16, 16}, true, {-5, -5, 1, 1}},
    };
    for (const auto& c : cases) {
        WRect a = Make(c.a), b = Make(c.b), out;
        // Stale values in the output show that a miss really writes zeros to x, y, w and h, while
        // z has to keep its 42 on both a hit and a miss.
        out.x = out.y = out.w = out.h = 99;
        out.z = 42;
        EXPECT_EQ(IntersectRect(&out, &a, &b), c.meet);
        ExpectRect(out, c.out);
        EXPECT_EQ(out.z, 42);
        // The output is optional: with nullptr the function still reports whether the rectangles
        // meet.
        EXPECT_EQ(IntersectRect(nullptr, &a, &b), c.meet);
    }
}

// Every input edge must be read before the output is written. If the new x were stored first, an
// aliased a would then give a wrong right edge. Here the overlap runs from (4, 6) to (10, 10), so
// it is 6 wide and 4 high.
TEST(IntersectRect, OutputMayAliasEitherInput) {
    const R a{0, 0, 10, 10}, b{4, 6, 10, 10};
    WRect ra = Make(a), rb = Make(b), separate;
    ASSERT_TRUE(IntersectRect(&separate, &ra, &rb));
    WRect alias_a = Make(a);
    EXPECT_TRUE(IntersectRect(&alias_a, &alias_a, &rb));
    ExpectRect(alias_a, {separate.x, separate.y, separate.w, separate.h});
    WRect alias_b = Make(b);
    EXPECT_TRUE(IntersectRect(&alias_b, &ra, &alias_b));
    ExpectRect(alias_b, {4, 6, 6, 4});
}

// An empty rectangle at the origin is not skipped: its corner (0, 0) still counts, so the union
// with (10, 10, 5, 5) reaches from 0 to 15 on both axes instead of staying 5 by 5.
TEST(UnionRect, EmptyRectanglesStillPull) {
    WRect empty, r(10, 10, 5, 5), out;
    out.z = 3;
    UnionRect(&out, &empty, &r);
    ExpectRect(out, {0, 0, 15, 15});
    EXPECT_EQ(out.z, 3);
    UnionRect(&r, &r, &empty);  // aliased output
    ExpectRect(r, {0, 0, 15, 15});
}

// IsPtIn counts the far edges as inside, unlike IntersectRect. r spans 10 to 15 and 20 to 26, so
// (15, 26) is in and y = 27 is out.
TEST(CRectOp, PointAndContainment) {
    WRect r(10, 20, 5, 6), other(12, 22, 10, 1);
    EXPECT_TRUE(CRectOp::IsPtIn(15, 26, &r));
    EXPECT_TRUE(CRectOp::IsPtIn(10, 20, &r));
    EXPECT_FALSE(CRectOp::IsPtIn(9, 20, &r));
    EXPECT_FALSE(CRectOp::IsPtIn(10, 27, &r));
    WPoint p(15, 26);
    EXPECT_TRUE(CRectOp::IsPtIn(&p, &r));

    WRect inner(11, 21, 2, 2), same = r;
    // The result is the containing rectangle, whichever argument it was, and the first argument
    // when both are equal. other reaches x = 22, past the right edge of r at 15, so neither
    // contains the other and the result is null.
    EXPECT_EQ(CRectOp::IsRectContain(&r, &r), &r);
    EXPECT_EQ(CRectOp::IsRectContain(&r, &same), &r);
    EXPECT_EQ(CRectOp::IsRectContain(&r, &inner), &r);
    EXPECT_EQ(CRectOp::IsRectContain(&inner, &r), &r);
    EXPECT_EQ(CRectOp::IsRectContain(&r, &other), nullptr);

    // Depth takes no part in sameness; only a change of position or size does.
    same.z = 5;
    EXPECT_TRUE(CRectOp::IsRectSame(&r, &same));
    same.w = 6;
    EXPECT_FALSE(CRectOp::IsRectSame(&r, &same));
}

// The predicates need a real gap. The bottom of a is 0 + 10 = 10, so a rectangle starting at 10
// merely touches and fails, while one starting at 11 passes. The mirrored predicates take the
// arguments swapped.
TEST(CRectOp, EdgeRelationsAreStrict) {
    WRect a(0, 0, 10, 10), below(0, 10, 10, 10), farBelow(0, 11, 10, 10);
    EXPECT_FALSE(CRectOp::BottomOverTop(&a, &below));
    EXPECT_TRUE(CRectOp::BottomOverTop(&a, &farBelow));
    EXPECT_TRUE(CRectOp::TopLowBottom(&farBelow, &a));
    WRect right(11, 0, 10, 10);
    EXPECT_TRUE(CRectOp::RightBeforeLeft(&a, &right));
    EXPECT_TRUE(CRectOp::LeftAfterRight(&right, &a));
    WRect touching(10, 0, 3, 3);
    EXPECT_FALSE(CRectOp::RightBeforeLeft(&a, &touching));
}

// Relations go by centres, and at most one of the eight may hold. The four side relations need the
// other coordinate to be equal: (10, 0) is Top only, while (0, 0) is TopLeft and neither Top nor
// Left.
TEST(CRectOp, DirectionRelations) {
    // Centres: b at (10, 10); a placed around it.
    WRect b(5, 5, 10, 10);
    using Rel = bool (*)(const WRect*, const WRect*);
    const Rel all[8] = {CRectOp::TopLeft,     CRectOp::TopRight, CRectOp::BottomLeft,
                        CRectOp::BottomRight, CRectOp::Top,      CRectOp::Bottom,
                        CRectOp::Left,        CRectOp::Right};
    struct Case {
        int cx, cy;
        int which;  // index into all[], or -1 for none
    } cases[] = {{0, 0, 0},   {20, 0, 1}, {0, 20, 2},  {20, 20, 3}, {10, 0, 4},
                 {10, 20, 5}, {0, 10, 6}, {20, 10, 7}, {10, 10, -1}};
    for (const auto& c : cases) {
        WRect a(c.cx - 2, c.cy - 2, 4, 4);
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(all[i](&a, &b), i == c.which) << c.cx << "," << c.cy << " rel " << i;
        }
    }
}

// Scaling keeps the centre. For 100 by 50 the centre is (50, 25); at 0.5 the size is 50 by 25, so
// x = 50 - 25 = 25 and y = 25 - 12.5 = 12.5, cut to 12.
TEST(CRectOp, ZoomRectTruncates) {
    WRect src(0, 0, 100, 50), dst;
    dst.z = 9;
    CRectOp::ZoomRect(&src, &dst, 0.5f);
    ExpectRect(dst, {25, 12, 50, 25});
    EXPECT_EQ(dst.z, 9);
    CRectOp::ZoomRect(&src, &src, 2.0f);  // in place
    ExpectRect(src, {-50, -25, 200, 100});
    WRect neg(-3, -3, 3, 3);
    CRectOp::ZoomRect(&neg, &neg, 0.5f);  // cx = -1.5, nw = 1.5: x = trunc(-2.25) = -2
    ExpectRect(neg, {-2, -2, 1, 1});
}

// Pieces come in a fixed order: left column from top to bottom, top middle, right column from top
// to bottom, bottom middle. Margins of zero size yield no piece. In the case with margins, the
// hole splits the width into 3, 2, 5 and the height into 4, 3, 3, giving eight pieces.
TEST(CalDirty, CountsAndOrder) {
    struct Case {
        const char* name;
        R a, b;
        std::vector<R> pieces;
    } cases[] = {
        {"same", {0, 0, 10, 10}, {0, 0, 10, 10}, {}},
        {"covered", {2, 2, 4, 4}, {0, 0, 10, 10}, {}},
        {"disjoint", {0, 0, 10, 10}, {20, 20, 5, 5}, {{0, 0, 10, 10}}},
        {"inside with margins",
         {0, 0, 10, 10},
         {3, 4, 2, 3},
         {{0, 0, 3, 4},
          {0, 4, 3, 3},
          {0, 7, 3, 3},
          {3, 0, 2, 4},
          {5, 0, 5, 4},
          {5, 4, 5, 3},
          {5, 7, 5, 3},
          {3, 7, 2, 3}}},
        {"right half", {0, 0, 10, 6}, {5, 0, 5, 6}, {{0, 0, 5, 6}}},
        {"overlapping corner",
         {0, 0, 10, 10},
         {5, 5, 10, 10},
         {{0, 0, 5, 5}, {0, 5, 5, 5}, {5, 0, 5, 5}}},
        {"top strip", {0, 0, 10, 10}, {-5, -5, 20, 8}, {{0, 3, 10, 7}}},
        // An empty a that b meets: nothing is left, and no block is handed out.
        {"zero height", {0, 0, 5, 0}, {2, -5, 1, 10}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(Same(Dirty(c.a, c.b), c.pieces)) << c.name;
    }
}

// When b misses a, the single piece is a copy of a including its z. It is still an allocated block
// that the caller frees.
TEST(CalDirty, DisjointCopyKeepsDepth) {
    WRect a(0, 0, 4, 4), b(10, 10, 1, 1);
    a.z = 7;
    WRect* pieces = nullptr;
    ASSERT_EQ(CRectOp::CalDirty(&a, &b, pieces), 1);
    EXPECT_EQ(pieces[0].z, 7);
    VEXO_FREE(pieces);
}

TEST(CalDirty, PiecesTileTheDifference) {
    // Random pairs: every pixel of a lies in exactly one piece or in b, never both.
    unsigned seed = 12345;
    // Yields 0 to mod - 1 from a fixed seed, so a failing iteration number can be reproduced. The
    // state is unsigned because its multiplication is meant to wrap, and the upper bits are used
    // since the low bits of such a generator repeat quickly.
    auto next = [&seed](int mod) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 16) % static_cast<unsigned>(mod));
    };
    for (int iter = 0; iter < 500; ++iter) {
        R a{next(8), next(8), 1 + next(10), 1 + next(10)};
        // b starts between -4 and 11 while a starts between 0 and 7, so the pairs include misses,
        // partial overlaps and full covers.
        R b{next(16) - 4, next(16) - 4, 1 + next(12), 1 + next(12)};
        auto pieces = Dirty(a, b);
        ASSERT_LE(pieces.size(), 8u);
        for (int px = a.x; px < a.x + a.w; ++px) {
            for (int py = a.y; py < a.y + a.h; ++py) {
                // Counting instead of stopping at the first hit tells a gap (0) from overlapping
                // pieces (2 or more).
                int cover = 0;
                for (const R& p : pieces) {
                    cover += px >= p.x && px < p.x + p.w && py >= p.y && py < p.y + p.h;
                }
                const bool inB = px >= b.x && px < b.x + b.w && py >= b.y && py < b.y + b.h;
                ASSERT_EQ(cover, inB ? 0 : 1) << iter;
            }
        }
    }
}

// A negative size gives nullptr, and freeing nullptr is allowed, which Dirty relies on when there
// are no pieces.
TEST(Memory, MallocAndFree) {
    EXPECT_EQ(VEXO_MALLOC(-1), nullptr);
    void* p = VEXO_MALLOC(16);
    ASSERT_NE(p, nullptr);
    VEXO_FREE(p);
    VEXO_FREE(nullptr);
}

}  // namespace
