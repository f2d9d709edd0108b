// The library's allocations go through VEXO_MALLOC, an exported symbol; this executable
// defines its own, which the dynamic linker binds in place of the library's, so tests
// can make allocations fail on demand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "vexo/core/event.h"
#include "vexo/core/geometry.h"
#include "vexo/core/memory.h"

namespace {
int g_failures = 0;  // the next g_failures allocations fail
}

extern "C" void* VEXO_MALLOC(int size) {
    if (g_failures > 0) {
        --g_failures;
        return nullptr;
    }
    return size < 0 ? nullptr : std::malloc(static_cast<size_t>(size));
}

namespace {

// A failed allocation must not read as "b covers a" (0 pieces).
TEST(AllocationFailure, CalDirtyReportsNoMemory) {
    WRect a(0, 0, 10, 10), disjoint(20, 20, 1, 1), inner(2, 2, 2, 2);
    for (const WRect* b : {&disjoint, &inner}) {
        g_failures = 1;
        WRect* pieces = reinterpret_cast<WRect*>(0x1);
        EXPECT_EQ(CRectOp::CalDirty(&a, b, pieces), kCalDirtyNoMemory);
        EXPECT_EQ(pieces, nullptr);
    }
    // Results that allocate nothing cannot fail.
    g_failures = 1;
    WRect* none = reinterpret_cast<WRect*>(0x1);
    EXPECT_EQ(CRectOp::CalDirty(&a, &a, none), 0);
    EXPECT_EQ(none, nullptr);
    g_failures = 0;
    g_failures = 0;
    WRect* pieces = nullptr;
    EXPECT_EQ(CRectOp::CalDirty(&a, &inner, pieces), 8);  // the hook really is in use
    VEXO_FREE(pieces);
}

TEST(AllocationFailure, PayloadEventsWithoutTheirCopyAreNotDelivered) {
    CModel model;
    int heard = 0;
    ModelListener rec;
    rec.callback = [](void* ctx, ModelEvent*) { ++*static_cast<int*>(ctx); };
    rec.context = &heard;
    rec.enabled = 1;
    model.AddListener(&rec);
    const char record[4] = {1, 2, 3, 4};
    g_failures = 1;
    model.NotifyEvent(9, reinterpret_cast<intptr_t>(record), 4);
    EXPECT_EQ(heard, 0);
    model.NotifyEvent(9, reinterpret_cast<intptr_t>(record), 4);
    EXPECT_EQ(heard, 1);

    ModelEvent e;
    e.length = 4;
    e.data = reinterpret_cast<intptr_t>(std::malloc(4));
    g_failures = 1;
    EXPECT_EQ(CloneEvent(&e), nullptr);
}

}  // namespace
