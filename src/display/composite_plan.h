// The copies and blends of one flush, collected first and then run band by band of rows:
// every pixel receives the same operations in the same order as when each runs whole, but
// the rows an opaque copy writes are still in the cache when the blends over them read
// them back.
#pragma once

#include <vector>

#include "vexo/core/geometry.h"
#include "vexo/display/mem_bitmap.h"
#include "vexo/display/screen_buffer.h"

namespace vexo::display {

// One copy (alpha 255) or constant-opacity blend of source's pixels at (sx, sy) onto the
// screen buffer at area.
struct CompositeOp {
    WRect area;
    CMemBitmap* source = nullptr;
    int sx = 0;
    int sy = 0;
    int alpha = 255;
};

class CompositePlan {
  public:
    explicit CompositePlan(CScreenBuffer* buffer) : buffer_(buffer) {}
    CompositePlan(const CompositePlan&) = delete;
    CompositePlan& operator=(const CompositePlan&) = delete;
    // Runs what is still planned.
    ~CompositePlan() { Run(); }

    // Plans op after the ones before it (runs it, and those before, at once when there
    // is no memory to plan it).
    void Add(const CompositeOp& op);
    // Runs every planned operation, in order, and forgets them.
    void Run();

  private:
    // 32 rows of a 1024-pixel window are 128 KiB: the rows the copies of a band write are
    // still in a core's cache when the blends over them read them back.
    static constexpr int kBandRows = 32;
    static constexpr size_t kMaxCoverTests = 256;  // operations compared pairwise at most

    // Per operation: true when later opaque copies write every pixel it would write, so
    // running it changes nothing (empty when nothing is skipped).
    std::vector<bool> Hidden() const;

    CScreenBuffer* buffer_;
    std::vector<CompositeOp> ops_;
};

}  // namespace vexo::display
