// The library's allocations go through VEXO_MALLOC, an exported symbol; this executable
// defines its own, which the dynamic linker binds in place of the library's, so the
// display's dirty pieces can fail to be allocated.
#include <gtest/gtest.h>

#include <cstdlib>

#include "vexo/core/memory.h"
#include "vexo/display/frame_surface.h"
#include "vexo/platform/dc.h"
#include "vexo/platform/window.h"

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

TEST(DisplayAllocationFailure, UncomputedPiecesKeepTheRecordWhole) {
    vexo::platform::CHeadlessWindow win(50, 50);
    vexo::platform::CDrawContext screen(&win);
    CScreenBuffer buffer(&screen, 50, 50);
    WRect rc(0, 0, 50, 50), ex(10, 10, 10, 10);
    CFrameSurface s(&buffer, &rc);
    s.AddDirtyRect(&rc, -1, nullptr, /*toHead=*/false, /*plusOffset=*/true, /*background=*/false);
    s.AddDirtyRect(&rc, -1, nullptr, /*toHead=*/false, /*plusOffset=*/true, /*background=*/false);
    s.GetDirtyTable()->last->SetDrawOp(kDrawOpOnce);
    g_failures = 2;
    s.ReCalSurfaceByExcludeRect(&ex);
    // Neither record reads as covered: both stay as they were and are drawn whole.
    ASSERT_EQ(s.GetDirtyTable()->GetCount(), 2);
    EXPECT_EQ(s.GetDirtyTable()->first->GetDrawOp(), kDrawOpPersistent);
    EXPECT_EQ(s.GetDirtyTable()->last->GetDrawOp(), kDrawOpOnce);
    EXPECT_EQ(s.GetDirtyTable()->last->w, 50);
    g_failures = 0;
    s.ReCalSurfaceByExcludeRect(&ex);  // the hook is in use: now it cuts
    EXPECT_EQ(s.GetDirtyTable()->GetCount(), 1 + 8 + 8);
}
