/*
 * Pairs a pixel store with a screen rectangle and lends out drawing contexts on it, so that
 * callers can convert screen positions and copy between bitmaps lying at different places. Every
 * context from CreateMemDC must go back through ReleaseMemDC: one is cached for reuse, any further
 * ones live for a single loan. The second class buffers drawing for a target context and copies
 * the result over when it is destroyed.
 */
#include "vexo/display/mem_bitmap.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "vexo/platform/bitmap.h"

using vexo::platform::Bitmap;
using vexo::platform::kSrcCopy;

CMemBitmap::CMemBitmap() : bitmap(new CVexoBitmap(0xFFFFFF)) {}

CMemBitmap::CMemBitmap(CDC* dc, const WRect* rc)
    : bitmap(new CVexoBitmap(0xFFFFFF)), rect(*rc), refDC(dc) {
    // An empty rectangle gets no pixels here, but still keeps its position.
    if (rc->w > 0 && rc->h > 0) {
        bitmap->CreateCompatibleBitmap(dc, rc->w, rc->h);
    }
}

CMemBitmap::~CMemBitmap() {
    // The picture goes first; its deletion is completed when the cached context lets it
    // go just below.
    delete bitmap;
    delete cachedDC;
}

namespace {

// a - b saturated: a far-off screen position stays far off instead of wrapping round.
int SatDiff(int a, int b) {
    return int(std::clamp<int64_t>(int64_t(a) - b, INT_MIN, INT_MAX));
}

}  // namespace

void CMemBitmap::ScreenToClient(int& x, int& y) const {
    x = SatDiff(x, rect.x);
    y = SatDiff(y, rect.y);
}

void CMemBitmap::ScreenToClient(WRect* r) const {
    r->x = SatDiff(r->x, rect.x);
    r->y = SatDiff(r->y, rect.y);
}

// The caller owns the result: it is either cached or deleted on release.
CMemBitmap::CDC* CMemBitmap::NewContext() {
    auto* dc = new CDC;
    dc->CreateCompatibleDC(refDC);
    dc->SelectBitmap(bitmap->GetSafeHandle());
    return dc;
}

// Lends the cached context if it is free, makes it on first use, and otherwise builds an extra
// one, so nested loans never share a context.
CMemBitmap::CDC* CMemBitmap::CreateMemDC() {
    if (cachedDC && cachedFree) {
        cachedFree = false;
        // The pixel store may have been replaced by a transform since the last use.
        if (cachedDC->GetSelectedBitmap() != bitmap->GetSafeHandle()) {
            cachedDC->SelectBitmap(bitmap->GetSafeHandle());
        }
        return cachedDC;
    }
    if (cachedDC) {
        return NewContext();
    }
    cachedDC = NewContext();
    cachedFree = false;
    return cachedDC;
}

void CMemBitmap::ReleaseMemDC(CDC* dc) {
    if (dc == cachedDC) {
        cachedFree = true;
        return;
    }
    delete dc;
}

// Aligns the two by screen position: with this at (30, 40) and src at (10, 10), reading starts at
// (20, 30) in src.
void CMemBitmap::CopyBitmap(CMemBitmap* src) {
    CDC* d = CreateMemDC();
    CDC* s = src->CreateMemDC();
    d->BitBlt(0, 0, rect.w, rect.h, s, SatDiff(rect.x, src->rect.x), SatDiff(rect.y, src->rect.y),
              kSrcCopy);
    src->ReleaseMemDC(s);
    ReleaseMemDC(d);
}

// Here x and y count from the bitmap's corner, not the screen's. The caller owns the clone; null
// means an empty size or a failed allocation.
CVexoBitmap* CMemBitmap::CloneBmp(int x, int y, int w, int h) {
    if (w <= 0 || h <= 0) {
        return nullptr;
    }
    auto* clone = new CVexoBitmap(0xFFFFFF);
    if (!clone->CreateCompatibleBitmap(refDC, w, h)) {
        delete clone;
        return nullptr;
    }
    CDC dst;
    dst.SelectBitmap(clone->GetSafeHandle());
    CDC* src = CreateMemDC();
    dst.BitBlt(0, 0, w, h, src, x, y, kSrcCopy);
    ReleaseMemDC(src);
    // Deselected first, so the clone is not tied to a context about to be destroyed.
    dst.SelectBitmap(nullptr);
    return clone;
}

void CMemBitmap::FlipBmp(int amount) {
    bitmap->ShearImage(amount, 0, 0);
    // The shear can change the size, so it is read back from the pixels.
    rect.w = PixelWidth();
    rect.h = PixelHeight();
}

int CMemBitmap::PixelWidth() const {
    const Bitmap* b = bitmap->GetSafeHandle();
    return b ? b->Width() : 0;
}

int CMemBitmap::PixelHeight() const {
    const Bitmap* b = bitmap->GetSafeHandle();
    return b ? b->Height() : 0;
}

size_t CMemBitmap::ByteSize() const {
    const Bitmap* b = bitmap->GetSafeHandle();
    return b ? b->PixelCount() * 4 : 0;
}

// With a null target memDC_ is false, which keeps the destructor from using target_.
CMemDC::CMemDC(CDC* target, const CRect* rect)
    : target_(target), memDC_(target != nullptr && !target->IsPrinting()) {
    if (!target) {
        return;  // no target: an empty context that copies nothing anywhere
    }
    if (rect) {
        rect_ = *rect;
    } else {
        target->GetClipBox(&rect_);
    }
    CreateCompatibleDC(target);
    // The bitmap is sized in device pixels, while rect_ is in the target's logical units.
    CRect device = rect_;
    target->LPtoDP(&device);
    if (bitmap_.CreateCompatibleBitmap(target, device.Width(), device.Height())) {
        oldBitmap_ = SelectBitmap(bitmap_.GetSafeHandle());
    }
    SetMapMode(target->GetMapMode());
    const auto we = target->GetWindowExt();
    SetWindowExt(we.cx, we.cy);
    const auto ve = target->GetViewportExt();
    SetViewportExt(ve.cx, ve.cy);
    // Puts the origin at rect_'s corner, so callers draw with the target's own coordinates.
    SetWindowOrg(rect_.left, rect_.top);
    FillSolidRect(rect_, target->GetBkColor());
}

CMemDC::~CMemDC() {
    if (memDC_) {
        target_->BitBlt(rect_.left, rect_.top, rect_.Width(), rect_.Height(), this, rect_.left,
                        rect_.top, kSrcCopy);
        // Bitmap_ is destroyed after this body, so it must be deselected here, once the copy is
        // done.
        SelectBitmap(oldBitmap_);
    }
}
