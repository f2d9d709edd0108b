// A flush's copies and blends, collected and then run in bands of rows.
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

// The part of the buffer that op writes: its area inside the buffer and inside its
// source's pixels (an empty rectangle when none).
WRect Written(const CompositeOp& op, int width, int height) {
    WRect out(0, 0, 0, 0);
    const WRect buffer(0, 0, width, height);
    const WRect source(int(std::clamp<int64_t>(int64_t(op.area.x) - op.sx, INT_MIN, INT_MAX)),
                       int(std::clamp<int64_t>(int64_t(op.area.y) - op.sy, INT_MIN, INT_MAX)),
                       op.source->PixelWidth(), op.source->PixelHeight());
    WRect in;
    if (IntersectRect(&in, &op.area, &buffer) && IntersectRect(&out, &in, &source)) {
        return out;
    }
    return WRect(0, 0, 0, 0);
}

bool Contains(const WRect& outer, const WRect& inner) {
    return inner.w <= 0 || inner.h <= 0 ||
           (int64_t(inner.x) >= outer.x && int64_t(inner.y) >= outer.y &&
            int64_t(inner.x) + inner.w <= int64_t(outer.x) + outer.w &&
            int64_t(inner.y) + inner.h <= int64_t(outer.y) + outer.h);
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

std::vector<bool> CompositePlan::Hidden() const {
    std::vector<bool> hidden;
    if (ops_.size() > kMaxCoverTests) {
        return hidden;  // the pairwise test would cost more than it saves
    }
    try {
        hidden.assign(ops_.size(), false);
    } catch (const std::bad_alloc&) {
        return hidden;  // nothing is skipped
    }
    const int w = buffer_->width, h = buffer_->height;
    for (size_t j = ops_.size(); j-- > 1;) {
        if (ops_[j].alpha != 255) {
            continue;
        }
        const WRect cover = Written(ops_[j], w, h);
        for (size_t i = 0; i < j; ++i) {
            // Every pixel op i would write, a later copy writes again.
            if (!hidden[i] && Contains(cover, Written(ops_[i], w, h))) {
                hidden[i] = true;
            }
        }
    }
    return hidden;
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
    const bool banded = g_banded.load();
    const int64_t band = ops_.size() == 1 || !banded ? bottom - top : kBandRows;
    const std::vector<bool> hidden = banded ? Hidden() : std::vector<bool>();
    for (int64_t y = top; y < bottom; y += band) {
        const int y0 = int(y), y1 = int(std::min<int64_t>(y + band, bottom));
        for (size_t i = 0; i < ops_.size(); ++i) {
            if (hidden.empty() || !hidden[i]) {
                RunRows(dst, src[i], ops_[i], y0, y1);
            }
        }
    }
    for (size_t i = ops_.size(); i-- > 0;) {
        ops_[i].source->ReleaseMemDC(src[i]);
    }
    buffer_->ReleaseBufferDC(dst);
    ops_.clear();
}

}  // namespace vexo::display
