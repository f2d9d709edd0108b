// The transform cache: key matching, hits, order and clearing, the byte budget under a
// turning animation, and the index against the plain walk.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "vexo/bitmap/transform_cache.h"

namespace {

// A picture that counts its deletions.
struct Picture : CCommonObject {
    // Keeps the address of the test's counter, so the counter must outlive the picture. That is
    // why each test declares it ahead of its cache.
    explicit Picture(int* deleted) : deleted(deleted) {}
    ~Picture() override { ++*deleted; }
    int* deleted;
};

// Builds a heap entry whose size, origin, angle and distance form its key. Entries handed to
// AddCache are not deleted by the tests; without a picture the result serves as a probe.
CTransformBitmap* Entry(float angle, int w = 10, int h = 10, CCommonObject* pic = nullptr) {
    auto* e = new CTransformBitmap;
    e->rect = WRect(0, 0, w, h);
    e->origin = WPoint(5, 5);
    e->angle = angle;
    e->viewDistance = 300;
    e->picture = pic;
    return e;
}

}  // namespace

TEST(TransformCache, KeyMatching) {
    CTransformBitmap base;
    base.rect = WRect(1, 2, 30, 40);
    base.origin = WPoint(3, 4);
    base.angle = 12.5f;
    base.viewDistance = 500;
    struct Case {
        const char* name;
        void (*change)(CTransformBitmap&);
        bool match;
    };
    // Each row changes a fresh probe and says whether it still matches. The rectangle's x, y and z
    // are not part of the key, since a picture may be reused elsewhere; its width and height are.
    // The smallest possible step in the angle is already a miss.
    const std::vector<Case> cases = {
        {"same", [](CTransformBitmap&) {}, true},
        {"position", [](CTransformBitmap& p) { p.rect.x = 99, p.rect.y = -7, p.rect.z = 3; }, true},
        {"width", [](CTransformBitmap& p) { p.rect.w = 31; }, false},
        {"height", [](CTransformBitmap& p) { p.rect.h = 39; }, false},
        {"origin z", [](CTransformBitmap& p) { p.origin.z = 1; }, false},
        {"angle last bit", [](CTransformBitmap& p) { p.angle = std::nextafter(12.5f, 13.0f); },
         false},
        {"distance", [](CTransformBitmap& p) { p.viewDistance = 501; }, false},
        {"flag", [](CTransformBitmap& p) { p.keyFlag = true; }, false},
        {"NaN", [](CTransformBitmap& p) { p.angle = std::nanf(""); }, false},
    };
    for (const auto& c : cases) {
        CTransformBitmap probe;
        probe.rect = base.rect;
        probe.origin = base.origin;
        probe.angle = base.angle;
        probe.viewDistance = base.viewDistance;
        c.change(probe);
        EXPECT_EQ(TransformKeyEqual(&base, &probe), c.match) << c.name;
    }
}

TEST(TransformCache, HitHandsThePictureAndSwapsRectangles) {
    int deleted = 0;
    CTransformBitmapCache cache;
    CTransformBitmap probe;
    probe.rect = WRect(0, 0, 10, 10);
    EXPECT_FALSE(cache.GetCache(&probe));  // empty: untouched
    EXPECT_EQ(probe.picture, nullptr);

    auto* pic = new Picture(&deleted);
    CTransformBitmap* e = Entry(30, 10, 10, pic);
    // The position is outside the key, so moving the entry to 100 does not stop p from finding it
    // below.
    e->rect.x = 100;
    cache.AddCache(e);
    CTransformBitmap* p = Entry(30);
    p->rect.x = 7;
    ASSERT_TRUE(cache.GetCache(p));
    EXPECT_EQ(p->picture, pic);
    EXPECT_EQ(p->rect.x, 100);  // where it was shown last
    EXPECT_EQ(e->rect.x, 7);    // where it is about to be shown
    // After the first hit the entry sits at 7. Setting p to 7 as well makes the second swap
    // exchange equal values.
    p->rect.x = 7;
    ASSERT_TRUE(cache.GetCache(p));
    EXPECT_EQ(p->rect.x, 7);  // a second hit at the same place moves nothing
    // The hit left p pointing at a picture the cached entry still holds, so the pointer is cleared
    // before p goes.
    p->picture = nullptr;
    delete p;  // the cached picture lives on
    EXPECT_EQ(deleted, 0);
    // The entry stays in the list after this call: the count is still 1, and after Clear exactly
    // one deletion has been counted.
    cache.DeleteCache(e);
    EXPECT_EQ(cache.count, 1);
    cache.Clear();
    EXPECT_EQ(deleted, 1);
}

TEST(TransformCache, OrderAndClear) {
    int deleted = 0;
    CTransformBitmapCache cache;
    CTransformBitmap* a = Entry(1, 10, 10, new Picture(&deleted));
    CTransformBitmap* b = Entry(2, 10, 10, new Picture(&deleted));
    CTransformBitmap* c = Entry(3, 10, 10, new Picture(&deleted));
    cache.AddCache(a);
    cache.AddCache(b);
    cache.AddCache(c);
    EXPECT_EQ(cache.count, 3);
    EXPECT_EQ(cache.first, a);
    EXPECT_EQ(cache.last, c);
    // Each 10 x 10 picture counts as 10 * 10 * 4 = 400 bytes, worked out from the entry's size, as
    // Picture itself holds no pixels.
    EXPECT_EQ(cache.GetByteCount(), 3u * 400);
    CTransformBitmap probe;
    probe.rect = a->rect;
    probe.origin = a->origin;
    probe.angle = 1;
    probe.viewDistance = 300;
    // A hit moves the entry to the end of the list: a, b, c becomes b, c, a, which leaves b as the
    // oldest.
    ASSERT_TRUE(cache.GetCache(&probe));
    EXPECT_EQ(cache.last, a);  // most recently used
    EXPECT_EQ(cache.first, b);
    EXPECT_TRUE(cache.CheckInvariants());
    // Clear is about to delete this picture. Without the reset the probe would hold a dangling
    // pointer when it goes out of scope.
    probe.picture = nullptr;
    cache.Clear();
    EXPECT_EQ(cache.count, 0);
    EXPECT_EQ(cache.first, nullptr);
    EXPECT_EQ(cache.last, nullptr);
    EXPECT_EQ(cache.GetByteCount(), 0u);
    EXPECT_EQ(deleted, 3);
}

TEST(TransformCache, ATurningAnimationStaysWithinTheBudget) {
    int deleted = 0;
    CTransformBitmapCache cache;
    cache.SetByteBudget(10 * 400);
    for (int i = 0; i < 1000; ++i) {
        // The angles run from 0 to 359.64 without repeating, so no two entries share a key. From
        // the eleventh on, each add has to push out the oldest: 1000 - 10 = 990 deletions.
        CTransformBitmap* e = Entry(float(i) * 0.36f, 10, 10, new Picture(&deleted));
        cache.AddCache(e);
        ASSERT_LE(cache.GetByteCount(), 10u * 400);
    }
    EXPECT_EQ(cache.count, 10);
    EXPECT_EQ(deleted, 990);
    EXPECT_TRUE(cache.CheckInvariants());
    // The newest stay; an entry alone over the budget is kept until the next one comes.
    CTransformBitmap* big = Entry(-1, 100, 100, new Picture(&deleted));
    // Whether counted as 1 << 20 or as 100 * 100 * 4 = 40000 bytes, the entry exceeds the budget
    // of 4000, so the ten older ones leave and it stays alone.
    big->pictureBytes = 1 << 20;
    cache.AddCache(big);
    EXPECT_EQ(cache.count, 1);
    EXPECT_EQ(cache.first, big);
    // Lowering the budget does not evict the last entry either, even at zero.
    cache.SetByteBudget(0);
    EXPECT_EQ(cache.count, 1);
    EXPECT_EQ(CTransformBitmapCache::GetDefaultByteBudget(), size_t(16) << 20);
}

TEST(TransformCache, IndexedLookupAgreesWithTheWalk) {
    // Two caches fed the same random adds and probes (few shapes, so hits, misses,
    // evictions, zero signs and NaNs all occur): every answer and every state agree.
    std::mt19937 rng(3);
    CTransformBitmapCache indexed, walked;
    indexed.SetByteBudget(40 * 400);
    walked.SetByteBudget(40 * 400);
    auto shape = [&](CTransformBitmap& e) {
        // Equality and bit patterns part ways here: 0.0f equals -0.0f though their bits differ,
        // and a NaN differs even from itself. An index that treated them otherwise than the walk
        // would show up as a different answer.
        const float angles[] = {0.0f, -0.0f, 1.5f, 30.0f, std::nanf(""), 90.0f};
        e.rect = WRect(int(rng() % 50), 0, 10 + int(rng() % 3), 10);
        e.origin = WPoint(int(rng() % 2), 0);
        e.angle = angles[rng() % 6];
        e.viewDistance = (rng() % 2) ? 300.0f : 500.0f;
        e.keyFlag = rng() % 4 == 0;
    };
    for (int step = 0; step < 5000; ++step) {
        CTransformBitmap probe;
        shape(probe);
        // The second probe is copied, not shaped again, because shape draws from rng and would
        // give other values.
        CTransformBitmap probe2;
        probe2.rect = probe.rect;
        probe2.origin = probe.origin;
        probe2.angle = probe.angle;
        probe2.viewDistance = probe.viewDistance;
        probe2.keyFlag = probe.keyFlag;
        const bool a = indexed.GetCache(&probe);
        const bool b = walked.GetCacheByWalk(&probe2);
        ASSERT_EQ(a, b) << step;
        // On a hit rect.x is the position the found entry held before, so equal values suggest
        // that both searches reached the same entry, not merely that both hit.
        EXPECT_EQ(probe.rect.x, probe2.rect.x) << step;
        probe.picture = probe2.picture = nullptr;
        if (!a) {
            // Each cache gets an entry of its own, because an entry carries the links of the list
            // it is in.
            auto* e1 = new CTransformBitmap;
            auto* e2 = new CTransformBitmap;
            for (auto* e : {e1, e2}) {
                e->rect = probe.rect;
                e->origin = probe.origin;
                e->angle = probe.angle;
                e->viewDistance = probe.viewDistance;
                e->keyFlag = probe.keyFlag;
            }
            indexed.AddCache(e1);
            walked.AddCache(e2);
        }
        ASSERT_EQ(indexed.count, walked.count) << step;
        if (step % 97 == 0) {
            ASSERT_TRUE(indexed.CheckInvariants()) << step;
        }
    }
    // The two lists hold the same keys in the same order.
    for (auto *x = indexed.first, *y = walked.first; x || y; x = x->next, y = y->next) {
        // The loop runs while either list has a node. This assertion leaves the test when one ends
        // early, before a null pointer is followed.
        ASSERT_TRUE(x && y);
        EXPECT_EQ(x->rect.x, y->rect.x);
    }
}
