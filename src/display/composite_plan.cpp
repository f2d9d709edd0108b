#include "display/composite_plan.h"

#include "vexo/display/display_manage.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <new>

using vexo::platform::CDrawContext;
using vexo::platform::kSrcCopy;

namespace vexo::display {

namespace {

std::atomic<bool> g_banded{true};

// Runs the rows [top, bottom) of op with its source context src.
void RunRows(CDrawContext* dst, CDrawContext* src, const CompositeOp& op, int top, int bottom) {
    const int y0 = std::max(top, op.area.y);
    const int y1 = int(std::min<int64_t>(bottom, int64_t(op.area.y) + op.area.h));
    if (y1 <= y0) {
        return;
    }
    const int sy = int(std::clamp<int64_t>(int64_t(op.sy) + (y0 - op.area.y), INT_MIN, INT_MAX));
    if (op.alpha == 255) {
        dst->BitBlt(op.area.x, y0, op.area.w, y1 - y0, src, op.sx, sy, kSrcCopy);
    } else {
        dst->AlphaBlend(op.area.x, y0, op.area.w, y1 - y0, src, op.sx, sy, op.area.w, y1 - y0,
                        uint8_t(op.alpha & 0xFF));
    }
}

}  // namespace

void SetBandedComposite(bool on) {
    g_banded.store(on);
}

bool IsBandedComposite() {
    return g_banded.load();
}

void CompositePlan::Add(const CompositeOp& op) {
    try {
        ops_.push_back(op);
    } catch (const std::bad_alloc&) {
        Run();
        CDrawContext* dst = buffer_->CreateBufferDC();
        CDrawContext* src = op.source->CreateMemDC();
        RunRows(dst, src, op, op.area.y,
                int(std::min<int64_t>(int64_t(op.area.y) + op.area.h, INT_MAX)));
        op.source->ReleaseMemDC(src);
        buffer_->ReleaseBufferDC(dst);
    }
}

void CompositePlan::Run() {
    if (ops_.empty()) {
        return;
    }
    CDrawContext* dst = buffer_->CreateBufferDC();
    // One context per operation for the whole run (a bitmap named twice gets a second,
    // temporary one), given back in reverse order.
    std::vector<CDrawContext*> src;
    try {
        src.reserve(ops_.size());
    } catch (const std::bad_alloc&) {
        // Without room for the contexts: each operation whole, one at a time.
        for (const CompositeOp& op : ops_) {
            CDrawContext* s = op.source->CreateMemDC();
            RunRows(dst, s, op, op.area.y,
                    int(std::min<int64_t>(int64_t(op.area.y) + op.area.h, INT_MAX)));
            op.source->ReleaseMemDC(s);
        }
        buffer_->ReleaseBufferDC(dst);
        ops_.clear();
        return;
    }
    int64_t top = INT64_MAX, bottom = INT64_MIN;
    for (const CompositeOp& op : ops_) {
        src.push_back(op.source->CreateMemDC());
        top = std::min<int64_t>(top, op.area.y);
        bottom = std::max<int64_t>(bottom, int64_t(op.area.y) + op.area.h);
    }
    // Only the buffer's rows can be written.
    top = std::max<int64_t>(top, 0);
    bottom = std::min<int64_t>(bottom, buffer_->height);
    // A single operation gains nothing from bands.
    const int64_t band = ops_.size() == 1 || !g_banded.load() ? bottom - top : kBandRows;
    for (int64_t y = top; y < bottom; y += band) {
        const int y0 = int(y), y1 = int(std::min<int64_t>(y + band, bottom));
        for (size_t i = 0; i < ops_.size(); ++i) {
            RunRows(dst, src[i], ops_[i], y0, y1);
        }
    }
    for (size_t i = ops_.size(); i-- > 0;) {
        ops_[i].source->ReleaseMemDC(src[i]);
    }
    buffer_->ReleaseBufferDC(dst);
    ops_.clear();
}

}  // namespace vexo::display
