// Dirty records and their table: defaults and clones, adding and removing, merging and
// intersecting, and what a merged record keeps.
#include <gtest/gtest.h>

#include <vector>

#include "vexo/display/dirty_table.h"

namespace {

// Tests of dirty records and of the linked table that holds them. R is the plain value form of a
// record: Make turns one into a heap SDL_Rect for the table, and Contents reads a table back into
// a vector, so lists can be written and compared as values. The tests go from single records,
// through linking and unlinking, to rectangle arithmetic and the merging of neighbours. A record
// that was put in a table is deleted by a test only after Remove has unlinked it.
struct R {
    int x, y, w, h;
    int alpha = 255;
    int bitmap = 1;  // stands for a bitmap identity
};

SDL_Rect* Make(const R& r) {
    auto* rec = new SDL_Rect;
    rec->x = r.x;
    rec->y = r.y;
    rec->w = r.w;
    rec->h = r.h;
    rec->alpha = r.alpha;
    // The small number becomes a distinct, non-null address (1 gives 16, 2 gives 32), and Contents
    // divides by 16 to get it back. Nothing lives at that address, so it may be compared but never
    // dereferenced.
    rec->bitmap = reinterpret_cast<CMemBitmap*>(intptr_t(r.bitmap) * 16);
    return rec;
}

std::vector<R> Contents(const CDirtyTable& t) {
    std::vector<R> out;
    // The walk follows next from first, so the result is in list order, which the merge cases
    // depend on.
    for (SDL_Rect* r = t.first; r; r = r->next) {
        out.push_back({r->x, r->y, r->w, r->h, r->alpha, int(intptr_t(r->bitmap) / 16)});
    }
    return out;
}

}  // namespace

TEST(SdlRect, DefaultsAndClone) {
    SDL_Rect r;
    EXPECT_EQ(r.GetDrawOp(), 2u);
    EXPECT_FALSE(r.IsBackGround());
    EXPECT_FALSE(r.IsPlusOffset());
    EXPECT_EQ(r.bitmap, nullptr);
    r.x = 1, r.y = 2, r.w = 3, r.h = 4, r.alpha = 77;
    r.background = true;
    r.plusOffset = true;
    // Set away from the default of 2, so that a clone which copied the operation would be noticed.
    r.SetDrawOp(0);
    SDL_Rect* c = r.Clone();
    EXPECT_EQ(c->GetDrawOp(), 2u);  // whatever the source's
    EXPECT_EQ(c->x + c->y + c->w + c->h, 10);
    EXPECT_EQ(c->alpha, 77);
    EXPECT_TRUE(c->IsBackGround());
    EXPECT_TRUE(c->IsPlusOffset());
    EXPECT_EQ(c->next, nullptr);
    delete c;
}

TEST(DirtyTable, AddRemoveClear) {
    CDirtyTable t(16);
    EXPECT_EQ(t.capacity, 16);
    t.Clear();  // empty stays empty
    EXPECT_TRUE(t.CheckInvariants());
    SDL_Rect* a = Make({0, 0, 1, 1});
    SDL_Rect* b = Make({1, 0, 1, 1});
    SDL_Rect* c = Make({2, 0, 1, 1});
    // Appending b, putting a in front and appending c gives the order a, b, c. That places b in
    // the middle, so removing it has to link a directly to c.
    t.Add(b);
    t.AddToHead(a);
    t.Add(c);
    EXPECT_EQ(t.GetCount(), 3);
    EXPECT_EQ(t.first, a);
    EXPECT_EQ(t.last, c);
    EXPECT_EQ(t.Remove(b), 1);
    // The pointer is still valid here, as b is deleted only further down; Remove reports 0 for a
    // record that is not linked.
    EXPECT_EQ(t.Remove(b), 0);  // not in the table any more
    EXPECT_TRUE(t.CheckInvariants());
    EXPECT_EQ(a->next, c);
    delete b;
    // First the head goes, then the only record left, after which both end pointers must be null.
    EXPECT_EQ(t.Remove(a), 1);
    EXPECT_EQ(t.Remove(c), 1);
    EXPECT_EQ(t.first, nullptr);
    EXPECT_EQ(t.last, nullptr);
    delete a;
    delete c;
    t.Add(Make({0, 0, 1, 1}));
    t.Clear();
    EXPECT_EQ(t.GetCount(), 0);
    EXPECT_TRUE(t.CheckInvariants());
}

TEST(DirtyTable, MergeAndIntersect) {
    SDL_Rect a, b;
    a.x = 0, a.y = 0, a.w = 10, a.h = 10;
    b.x = 20, b.y = 20, b.w = 5, b.h = 5;
    // The result is written into the second argument. Here a spans 0 to 10 and b 20 to 25, so
    // nothing is shared: the size becomes 0 instead of negative, and the position is the larger of
    // the two origins.
    CDirtyTable::IntersectRect(&a, &b);
    EXPECT_EQ(b.x, 20);
    EXPECT_EQ(b.y, 20);
    EXPECT_EQ(b.w, 0);
    EXPECT_EQ(b.h, 0);
    // b spans 5 to 15 across and -5 to 5 down; cut to a's 0 to 10 this leaves 5 to 10 and 0 to 5.
    b.x = 5, b.y = -5, b.w = 10, b.h = 10;
    CDirtyTable::IntersectRect(&a, &b);
    EXPECT_EQ(b.x, 5);
    EXPECT_EQ(b.y, 0);
    EXPECT_EQ(b.w, 5);
    EXPECT_EQ(b.h, 5);
    // The merge is the bounding box, again written into b: from a's origin 0, 0 to b's far edges
    // 30 + 1 and 40 + 1.
    b.x = 30, b.y = 40, b.w = 1, b.h = 1;
    CDirtyTable::MergeRect(&a, &b);
    EXPECT_EQ(b.x, 0);
    EXPECT_EQ(b.y, 0);
    EXPECT_EQ(b.w, 31);
    EXPECT_EQ(b.h, 41);
    // Extreme edges saturate instead of overflowing.
    a.x = 2147483600, a.w = 100;
    // The right edge of a would be 2147483700, which is past the int limit, while b still starts
    // at 0. The width therefore stops at 2147483647.
    CDirtyTable::MergeRect(&a, &b);
    EXPECT_EQ(b.w, 2147483647);
}

TEST(DirtyTable, MergeNeighborRect) {
    struct Case {
        const char* name;
        std::vector<R> in;
        std::vector<R> out;
    };
    // Only records next to each other in the list are joined, so the first and third of "not
    // neighbours in order" stay apart although they touch. A gap of one row (an end at 10, a start
    // at 11) also prevents joining, while an overlap of 0 to 10 with 5 to 15 gives a height of 15.
    // The row of three must collapse in one call.
    const std::vector<Case> cases = {
        {"column touching", {{0, 0, 10, 10}, {0, 10, 10, 10}}, {{0, 0, 10, 20}}},
        {"column gap", {{0, 0, 10, 10}, {0, 11, 10, 10}}, {{0, 0, 10, 10}, {0, 11, 10, 10}}},
        {"column reversed", {{0, 10, 10, 10}, {0, 0, 10, 10}}, {{0, 0, 10, 20}}},
        {"row of three", {{0, 0, 5, 4}, {5, 0, 5, 4}, {10, 0, 5, 4}}, {{0, 0, 15, 4}}},
        {"different alpha",
         {{0, 0, 10, 10}, {0, 10, 10, 10, 128}},
         {{0, 0, 10, 10}, {0, 10, 10, 10, 128}}},
        {"different bitmap",
         {{0, 0, 10, 10}, {0, 10, 10, 10, 255, 2}},
         {{0, 0, 10, 10}, {0, 10, 10, 10, 255, 2}}},
        {"not neighbours in order",
         {{0, 0, 10, 10}, {50, 50, 1, 1}, {0, 10, 10, 10}},
         {{0, 0, 10, 10}, {50, 50, 1, 1}, {0, 10, 10, 10}}},
        {"overlap in a column", {{0, 0, 10, 10}, {0, 5, 10, 10}}, {{0, 0, 10, 15}}},
        {"same column, different width",
         {{0, 0, 10, 10}, {0, 10, 9, 10}},
         {{0, 0, 10, 10}, {0, 10, 9, 10}}},
    };
    for (const auto& c : cases) {
        CDirtyTable t;
        for (const auto& r : c.in)
            t.Add(Make(r));
        t.MergeNeighborRect();
        EXPECT_TRUE(t.CheckInvariants()) << c.name;
        const auto got = Contents(t);
        // Stops the test on a wrong count, since the loop below indexes both lists by the same i.
        ASSERT_EQ(got.size(), c.out.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].x, c.out[i].x) << c.name << " " << i;
            EXPECT_EQ(got[i].y, c.out[i].y) << c.name << " " << i;
            EXPECT_EQ(got[i].w, c.out[i].w) << c.name << " " << i;
            EXPECT_EQ(got[i].h, c.out[i].h) << c.name << " " << i;
            EXPECT_EQ(got[i].alpha, c.out[i].alpha) << c.name << " " << i;
        }
    }
}

TEST(DirtyTable, MergedRecordKeepsTheFirstsDrawOpAndFlags) {
    CDirtyTable t;
    // The first record gets an operation and a background flag that differ from the defaults of
    // the second, so the result shows whose values were kept.
    SDL_Rect* a = Make({0, 0, 10, 10});
    a->SetDrawOp(0);
    a->background = true;
    t.Add(a);
    t.Add(Make({0, 10, 10, 10}));
    t.MergeNeighborRect();
    ASSERT_EQ(t.GetCount(), 1);
    // The first record itself grows and stays linked, which is why a may still be read after the
    // merge.
    EXPECT_EQ(t.first, a);
    EXPECT_EQ(a->GetDrawOp(), 0u);
    EXPECT_TRUE(a->IsBackGround());
}
