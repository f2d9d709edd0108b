// Drawing contexts: the selected bitmap, saved states, clipping, raster operations,
// blends, fills, lines and pixel access.
#include "vexo/platform/dc.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "vexo/platform/pixel_ops.h"
#include "vexo/platform/window.h"

namespace vexo::platform {

namespace {

// Saved states a context keeps: far deeper than any painting nests, and a SaveDC without
// its RestoreDC in a loop cannot grow memory without end.
constexpr size_t kMaxSaveLevels = 64;

// One axis of a block copy: destination start d and source start s of n pixels, clipped
// to destination extent dn and source extent sn. 64-bit so hostile values cannot wrap.
bool ClipAxis(int64_t d, int64_t s, int64_t n, int64_t dn, int64_t sn, int& od, int& os, int& on) {
    if (n <= 0) {
        return false;
    }
    if (d < 0) {
        s -= d;
        n += d;
        d = 0;
    }
    if (s < 0) {
        d -= s;
        n += s;
        s = 0;
    }
    n = std::min({n, dn - d, sn - s});
    if (n <= 0) {
        return false;
    }
    od = int(d);
    os = int(s);
    on = int(n);
    return true;
}

// Clips [a, a + n) to [0, extent); false when nothing is left.
bool ClipRange(int64_t a, int64_t n, int64_t extent, int& oa, int& on) {
    int64_t b = std::min(a + n, extent);
    a = std::max<int64_t>(a, 0);
    if (b <= a) {
        return false;
    }
    oa = int(a);
    on = int(b - a);
    return true;
}

inline uint8_t ColorToMaskBit(Color c) {
    unsigned sum = ColorR(c) + ColorG(c) + ColorB(c);
    return sum > 382 ? 1 : 0;  // brighter than mid-grey: 382 is half of 3 x 255
}

inline uint8_t RopBit(uint8_t d, uint8_t s, uint32_t rop) {
    switch (rop) {
        case kSrcCopy:
            return s;
        case kSrcAnd:
            return d & s;
        case kSrcPaint:
            return d | s;
        default:
            return d ^ s;
    }
}

bool KnownRop(uint32_t rop) {
    return rop == kSrcCopy || rop == kSrcAnd || rop == kSrcPaint || rop == kSrcInvert;
}

// The colours of the conversions between colour and mask rows (see CombineRow).
struct RowConverter {
    uint32_t srcKey;  // colour source -> mask: pixel equal to this (24 bits) gives 1
    uint32_t fg, bg;  // mask source -> colour: 0 gives fg, 1 gives bg
};

}  // namespace

CDrawContext::CDrawContext() = default;

CDrawContext::CDrawContext(CWindowTarget* window) : window_(window) {}

CDrawContext::~CDrawContext() {
    if (bitmap_) {
        bitmap_->ReleaseSelect();
    }
}

bool CDrawContext::CreateCompatibleDC(CDrawContext*) {
    SelectBitmap(nullptr);
    window_ = nullptr;
    state_ = State();
    saved_.clear();
    return true;
}

BitmapHandle CDrawContext::SelectBitmap(BitmapHandle b) {
    if (window_) {
        return nullptr;
    }
    BitmapHandle prev = bitmap_;
    if (b == prev) {
        return prev;
    }
    if (b) {
        b->AddSelect();
    }
    bitmap_ = b;
    if (prev) {
        // The caller gets the handle back; if its deletion was deferred it is gone now,
        // exactly as a deleted handle would be.
        prev->ReleaseSelect();
    }
    return prev;
}

BitmapHandle CDrawContext::GetSelectedBitmap() const {
    return window_ ? window_->Framebuffer() : bitmap_;
}

bool CDrawContext::CheckInvariants() const {
    auto valid = [](const State& st) {
        return (st.bkMode == kTransparent || st.bkMode == kOpaque) && (st.textColor >> 24) == 0 &&
               (st.bkColor >> 24) == 0 && (st.penColor >> 24) == 0;
    };
    if (window_ && bitmap_) {
        return false;
    }
    if (bitmap_ && (bitmap_->SelectCount() < 1 || !bitmap_->CheckInvariants())) {
        return false;
    }
    if (saved_.size() > kMaxSaveLevels || !valid(state_)) {
        return false;
    }
    for (const State& st : saved_) {
        if (!valid(st)) {
            return false;
        }
    }
    return true;
}

int CDrawContext::SaveDC() {
    if (saved_.size() >= kMaxSaveLevels) {
        return 0;
    }
    try {
        saved_.push_back(state_);
    } catch (const std::bad_alloc&) {
        return 0;  // out of memory: no level, as when too deep
    }
    return int(saved_.size());
}

bool CDrawContext::RestoreDC(int level) {
    int n = int(saved_.size());
    if (level < 0) {
        level = n + 1 + level;
    }
    if (level < 1 || level > n) {
        return false;
    }
    state_ = std::move(saved_[size_t(level - 1)]);
    saved_.resize(size_t(level - 1));
    return true;
}

Color CDrawContext::SetTextColor(Color c) {
    return std::exchange(state_.textColor, c & 0x00FFFFFFu);
}

Color CDrawContext::SetBkColor(Color c) {
    return std::exchange(state_.bkColor, c & 0x00FFFFFFu);
}

int CDrawContext::SetBkMode(int mode) {
    if (mode != kTransparent && mode != kOpaque) {
        return 0;
    }
    return std::exchange(state_.bkMode, mode);
}

Font CDrawContext::SelectFont(const Font& f) {
    return std::exchange(state_.font, f);
}

const Font& CDrawContext::EffectiveFont() const {
    static const Font stock = Font::Stock();
    return state_.font.IsNull() ? stock : state_.font;
}

Color CDrawContext::SelectPenColor(Color c) {
    return std::exchange(state_.penColor, c & 0x00FFFFFFu);
}

Point CDrawContext::MoveTo(int x, int y) {
    return std::exchange(state_.pos, Point{x, y});
}

Point CDrawContext::SetWindowOrg(int x, int y) {
    return std::exchange(state_.windowOrg, Point{x, y});
}

Point CDrawContext::SetViewportOrg(int x, int y) {
    return std::exchange(state_.viewportOrg, Point{x, y});
}

int CDrawContext::SetMapMode(int mode) {
    return mode == kMapModeText ? kMapModeText : 0;
}

Size CDrawContext::SetWindowExt(int cx, int cy) {
    return std::exchange(state_.windowExt, Size{cx, cy});
}

Size CDrawContext::SetViewportExt(int cx, int cy) {
    return std::exchange(state_.viewportExt, Size{cx, cy});
}

CDrawContext::DevOffset CDrawContext::Offset() const {
    return DevOffset{int64_t(state_.viewportOrg.x) - state_.windowOrg.x,
                     int64_t(state_.viewportOrg.y) - state_.windowOrg.y};
}

namespace {

// Moves points and rectangles by a device offset, or back by its negation; coordinates
// past the int range wrap modulo 2^32.
void ShiftPoints(Point* pts, int count, int64_t dx, int64_t dy) {
    for (int i = 0; pts && i < count; ++i) {
        pts[i].x = int(pts[i].x + dx);
        pts[i].y = int(pts[i].y + dy);
    }
}

void ShiftRect(Rect* r, int64_t dx, int64_t dy) {
    if (r) {
        *r = Rect{int(r->left + dx), int(r->top + dy), int(r->right + dx), int(r->bottom + dy)};
    }
}

}  // namespace

void CDrawContext::LPtoDP(Point* pts, int count) const {
    const DevOffset o = Offset();
    ShiftPoints(pts, count, o.x, o.y);
}

void CDrawContext::LPtoDP(Rect* r) const {
    const DevOffset o = Offset();
    ShiftRect(r, o.x, o.y);
}

void CDrawContext::DPtoLP(Point* pts, int count) const {
    const DevOffset o = Offset();
    ShiftPoints(pts, count, -o.x, -o.y);
}

void CDrawContext::DPtoLP(Rect* r) const {
    const DevOffset o = Offset();
    ShiftRect(r, -o.x, -o.y);
}

bool CDrawContext::GetClipBox(Rect* out) const {
    if (!out) {
        return false;
    }
    const Bitmap* b = GetSelectedBitmap();
    if (!b) {
        *out = Rect{};
        return false;
    }
    *out = Rect{0, 0, b->Width(), b->Height()};
    DPtoLP(out);
    return true;
}

int CDrawContext::GetDeviceCaps(DeviceCap cap) const {
    ScreenDesc s = GetScreenDesc();
    switch (cap) {
        case DeviceCap::kHorzRes:
            return window_ ? window_->Width() : s.width;
        case DeviceCap::kVertRes:
            return window_ ? window_->Height() : s.height;
        case DeviceCap::kBitsPixel:
            return s.bitsPerPixel;
        case DeviceCap::kPlanes:
            return 1;
        case DeviceCap::kLogPixelsX:
            return s.dpiX;
        case DeviceCap::kLogPixelsY:
            return s.dpiY;
    }
    return 0;
}

void CDrawContext::NotifyChanged(const Rect& r) {
    if (window_ && !r.IsEmpty()) {
        window_->OnRectChanged(r);
    }
}

namespace {

// Converts source pixels into the destination's representation and combines them:
// one destination row of n pixels, source columns from `cols` (or contiguous from sx).
void CombineRow(Bitmap* dst, int dy, int dx, const Bitmap* src, int sy, const int* cols, int sx,
                int n, uint32_t rop, const RowConverter& cv, uint32_t* tmp) {
    if (!dst->IsMask() && !src->IsMask()) {
        uint32_t* d = dst->Bits32() + size_t(dy) * dst->Width() + dx;
        const uint32_t* s = src->Bits32() + size_t(sy) * src->Width();
        if (!cols) {
            pix::RopRow(d, s + sx, size_t(n), rop);
            return;
        }
        for (int i = 0; i < n; ++i)
            tmp[i] = s[cols[i]];
        pix::RopRow(d, tmp, size_t(n), rop);
        return;
    }
    auto srcAt = [&](int i) { return cols ? cols[i] : sx + i; };
    if (dst->IsMask()) {
        uint8_t* d = dst->MaskBits() + size_t(dy) * dst->Width() + dx;
        if (src->IsMask()) {
            const uint8_t* s = src->MaskBits() + size_t(sy) * src->Width();
            for (int i = 0; i < n; ++i)
                d[i] = RopBit(d[i], s[srcAt(i)], rop);
        } else {
            const uint32_t* s = src->Bits32() + size_t(sy) * src->Width();
            for (int i = 0; i < n; ++i) {
                uint8_t bit = (s[srcAt(i)] & 0x00FFFFFFu) == cv.srcKey ? 1 : 0;
                d[i] = RopBit(d[i], bit, rop);
            }
        }
        return;
    }
    // Mask source onto colour.
    uint32_t* d = dst->Bits32() + size_t(dy) * dst->Width() + dx;
    const uint8_t* s = src->MaskBits() + size_t(sy) * src->Width();
    for (int i = 0; i < n; ++i)
        tmp[i] = s[srcAt(i)] ? cv.bg : cv.fg;
    pix::RopRow(d, tmp, size_t(n), rop);
}

// A private copy of src's block (x, y, w, h), for copies within one bitmap.
Bitmap* CopyBlock(const Bitmap* src, int x, int y, int w, int h) {
    Bitmap* b = Bitmap::Create(w, h, src->Format());
    if (!b) {
        return nullptr;
    }
    size_t bpp = src->IsMask() ? 1 : 4;
    const uint8_t* s =
        src->IsMask() ? src->MaskBits() : reinterpret_cast<const uint8_t*>(src->Bits32());
    uint8_t* d = b->IsMask() ? b->MaskBits() : reinterpret_cast<uint8_t*>(b->Bits32());
    for (int r = 0; r < h; ++r) {
        std::memcpy(d + size_t(r) * w * bpp, s + (size_t(y + r) * src->Width() + x) * bpp,
                    size_t(w) * bpp);
    }
    return b;
}

struct BlockGuard {
    Bitmap* b = nullptr;
    ~BlockGuard() { Bitmap::Delete(b); }
};

}  // namespace

bool CDrawContext::BitBlt(int x, int y, int w, int h, CDrawContext* src, int sx, int sy,
                          uint32_t rop) {
    Bitmap* dst = GetSelectedBitmap();
    if (!src || !KnownRop(rop) || !dst || !src->GetSelectedBitmap()) {
        return false;
    }
    const Bitmap* sb = src->GetSelectedBitmap();
    DevOffset o = Offset(), so = src->Offset();
    int dx0, sx0, n, dy0, sy0, m;
    if (!ClipAxis(x + o.x, sx + so.x, w, dst->Width(), sb->Width(), dx0, sx0, n) ||
        !ClipAxis(y + o.y, sy + so.y, h, dst->Height(), sb->Height(), dy0, sy0, m)) {
        return true;  // nothing of it lies inside both bitmaps
    }
    BlockGuard copy;
    if (sb == dst) {
        copy.b = CopyBlock(sb, sx0, sy0, n, m);
        if (!copy.b) {
            return false;
        }
        sb = copy.b;
        sx0 = sy0 = 0;
    }
    const RowConverter cv{ColorToPixel(src->GetBkColor()), ColorToPixel(state_.textColor),
                          ColorToPixel(state_.bkColor)};
    std::vector<uint32_t> tmp(sb->IsMask() && !dst->IsMask() ? size_t(n) : 0);
    for (int r = 0; r < m; ++r) {
        CombineRow(dst, dy0 + r, dx0, sb, sy0 + r, nullptr, sx0, n, rop, cv, tmp.data());
    }
    NotifyChanged(Rect{dx0, dy0, dx0 + n, dy0 + m});
    return true;
}

namespace {

// Destination indices i in [0, n) whose source index s0 + floor(i * sn / n) lies in
// [0, extent), intersected with destination indices d0 + i in [0, dextent). 64-bit.
bool StretchAxis(int64_t d0, int64_t n, int64_t s0, int64_t sn, int64_t dextent, int64_t extent,
                 int64_t& first, int64_t& last) {
    // s0 + i * sn / n >= 0  <=>  i * sn >= -s0 * n  <=> i >= ceil(-s0 * n / sn)
    using Wide = __int128;
    auto ceilDiv = [](Wide a, Wide b) { return a >= 0 ? (a + b - 1) / b : -((-a) / b); };
    auto clampN = [n](Wide v) { return int64_t(v < 0 ? Wide(0) : (v > n ? Wide(n) : v)); };
    first = clampN(ceilDiv(-Wide(s0) * n, sn));
    // s0 + i * sn / n < extent  <=>  i * sn < (extent - s0) * n  <=> i < ceil(...)
    last = clampN(ceilDiv((Wide(extent) - s0) * n, sn));
    first = std::max(first, -d0);
    last = std::min(last, dextent - d0);
    return first < last;
}

// The part of a stretched copy that lies inside both bitmaps, in device pixels:
// destination columns dx + [i0, i1) and rows dy + [j0, j1); destination column i reads
// source column ssx + i * sw / w, row j source row ssy + j * sh / h.
struct StretchBox {
    int64_t w, h, sw, sh;
    int64_t dx, dy, ssx, ssy;
    int64_t i0, i1, j0, j1;

    int64_t SourceCol(int64_t i) const { return ssx + i * sw / w; }
    int64_t SourceRow(int64_t j) const { return ssy + j * sh / h; }
    Rect DestRect() const { return Rect{int(dx + i0), int(dy + j0), int(dx + i1), int(dy + j1)}; }

    // False when nothing of the copy lies inside both bitmaps.
    bool Clip(const Bitmap* dst, const Bitmap* src) {
        return StretchAxis(dx, w, ssx, sw, dst->Width(), src->Width(), i0, i1) &&
               StretchAxis(dy, h, ssy, sh, dst->Height(), src->Height(), j0, j1);
    }

    // The bitmap to read: src itself, or, for a copy within one bitmap, a private copy
    // (held by `hold`) of the source block the box reads, with the box's source origin
    // moved onto it. Null when that copy cannot be made.
    const Bitmap* Source(const Bitmap* src, const Bitmap* dst, BlockGuard& hold) {
        if (src != dst) {
            return src;
        }
        const int64_t c0 = SourceCol(i0), c1 = SourceCol(i1 - 1) + 1;
        const int64_t r0 = SourceRow(j0), r1 = SourceRow(j1 - 1) + 1;
        hold.b = CopyBlock(src, int(c0), int(r0), int(c1 - c0), int(r1 - r0));
        ssx -= c0;
        ssy -= r0;
        return hold.b;
    }
};

// Colour to colour rows of a stretched copy. Destination rows that sample the source
// row of the row above are made from that row: a SRCCOPY copies the row just written,
// another rop reuses the gathered source pixels.
void StretchColorRows(Bitmap* dst, const Bitmap* src, const StretchBox& box, const int* cols,
                      uint32_t rop) {
    const size_t n = size_t(box.i1 - box.i0);
    static_assert(sizeof(int) == sizeof(int32_t));
    const int32_t* table = reinterpret_cast<const int32_t*>(cols);
    std::vector<uint32_t> tmp(rop == kSrcCopy ? 0 : n);
    const uint32_t* prev = nullptr;
    int64_t prevRow = -1;
    for (int64_t j = box.j0; j < box.j1; ++j) {
        const int64_t sr = box.SourceRow(j);
        uint32_t* d = dst->Bits32() + size_t(box.dy + j) * dst->Width() + size_t(box.dx + box.i0);
        if (sr != prevRow) {
            const uint32_t* s = src->Bits32() + size_t(sr) * src->Width();
            pix::GatherRow(rop == kSrcCopy ? d : tmp.data(), s, table, n);
            prevRow = sr;
            prev = d;
            if (rop == kSrcCopy) {
                continue;
            }
        } else if (rop == kSrcCopy) {
            pix::RopRow(d, prev, n, kSrcCopy);
            continue;
        }
        pix::RopRow(d, tmp.data(), n, rop);
    }
}

// The bilinear form of a colour to colour SRCCOPY: destination column i samples source
// position ssx + (i + 0.5) * sw / w - 0.5 (rows alike), kept inside the part of the source
// block that lies in src. False (nothing drawn) when that part is narrower or lower than
// two pixels, or without memory for the pass rows.
bool StretchSmoothRows(Bitmap* dst, const Bitmap* src, const StretchBox& box) {
    const int64_t x0 = std::max<int64_t>(box.ssx, 0);
    const int64_t x1 = std::min<int64_t>(box.ssx + box.sw, src->Width()) - 1;
    const int64_t y0 = std::max<int64_t>(box.ssy, 0);
    const int64_t y1 = std::min<int64_t>(box.ssy + box.sh, src->Height()) - 1;
    if (x1 <= x0 || y1 <= y0) {
        return false;
    }
    const size_t n = size_t(box.i1 - box.i0), m = size_t(box.j1 - box.j0);
    std::vector<int32_t> cols, rows;
    std::vector<uint8_t> wx, wy;
    try {
        cols.resize(n);
        wx.resize(n);
        rows.resize(m);
        wy.resize(m);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const double fx = double(box.sw) / double(box.w), fy = double(box.sh) / double(box.h);
    pix::BilinearAxis(cols.data(), wx.data(), n, box.i0, fx, double(box.ssx), int(x0), int(x1));
    pix::BilinearAxis(rows.data(), wy.data(), m, box.j0, fy, double(box.ssy), int(y0), int(y1));
    uint32_t* d = dst->Bits32() + size_t(box.dy + box.j0) * dst->Width() + size_t(box.dx + box.i0);
    return pix::BilinearBlock(d, size_t(dst->Width()), nullptr, 0, src->Bits32(),
                              size_t(src->Width()), cols.data(), wx.data(), n, rows.data(),
                              wy.data(), m);
}

}  // namespace

bool CDrawContext::StretchBlt(int x, int y, int w, int h, CDrawContext* src, int sx, int sy, int sw,
                              int sh, uint32_t rop) {
    return StretchBlt(x, y, w, h, src, sx, sy, sw, sh, rop, GetDefaultSampleQuality());
}

bool CDrawContext::StretchBlt(int x, int y, int w, int h, CDrawContext* src, int sx, int sy, int sw,
                              int sh, uint32_t rop, SampleQuality quality) {
    Bitmap* dst = GetSelectedBitmap();
    if (!src || !KnownRop(rop) || !dst || !src->GetSelectedBitmap() || w <= 0 || h <= 0 ||
        sw <= 0 || sh <= 0) {
        return false;
    }
    const Bitmap* sb = src->GetSelectedBitmap();
    const DevOffset o = Offset(), so = src->Offset();
    StretchBox box{w, h, sw, sh, x + o.x, y + o.y, sx + so.x, sy + so.y, 0, 0, 0, 0};
    if (!box.Clip(dst, sb)) {
        return true;
    }
    if (quality == SampleQuality::kSmooth && rop == kSrcCopy && sb != dst && !dst->IsMask() &&
        !sb->IsMask() && StretchSmoothRows(dst, sb, box)) {
        NotifyChanged(box.DestRect());
        return true;
    }
    BlockGuard copy;
    sb = box.Source(sb, dst, copy);
    if (!sb) {
        return false;
    }
    const int n = int(box.i1 - box.i0);
    std::vector<int> cols(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        cols[size_t(i)] = int(box.SourceCol(box.i0 + i));
    if (!dst->IsMask() && !sb->IsMask()) {
        StretchColorRows(dst, sb, box, cols.data(), rop);
        NotifyChanged(box.DestRect());
        return true;
    }
    const RowConverter cv{ColorToPixel(src->GetBkColor()), ColorToPixel(state_.textColor),
                          ColorToPixel(state_.bkColor)};
    std::vector<uint32_t> tmp(static_cast<size_t>(n));
    for (int64_t j = box.j0; j < box.j1; ++j) {
        CombineRow(dst, int(box.dy + j), int(box.dx + box.i0), sb, int(box.SourceRow(j)),
                   cols.data(), 0, n, rop, cv, tmp.data());
    }
    NotifyChanged(box.DestRect());
    return true;
}

bool CDrawContext::AlphaBlend(int x, int y, int w, int h, CDrawContext* src, int sx, int sy, int sw,
                              int sh, uint8_t alpha) {
    Bitmap* dst = GetSelectedBitmap();
    if (!src || !dst || !src->GetSelectedBitmap() || w <= 0 || h <= 0 || sw <= 0 || sh <= 0) {
        return false;
    }
    const Bitmap* sb = src->GetSelectedBitmap();
    if (dst->IsMask() || sb->IsMask()) {
        return false;
    }
    const DevOffset o = Offset(), so = src->Offset();
    StretchBox box{w, h, sw, sh, x + o.x, y + o.y, sx + so.x, sy + so.y, 0, 0, 0, 0};
    if (!box.Clip(dst, sb)) {
        return true;
    }
    BlockGuard copy;
    sb = box.Source(sb, dst, copy);
    if (!sb) {
        return false;
    }
    const int n = int(box.i1 - box.i0);
    const bool same = (w == sw);
    const int64_t col0 = box.SourceCol(box.i0);
    std::vector<uint32_t> tmp(same ? 0 : size_t(n));
    const int sbw = sb->Width();
    for (int64_t j = box.j0; j < box.j1; ++j) {
        const uint32_t* srow = sb->Bits32() + size_t(box.SourceRow(j)) * sbw;
        uint32_t* drow =
            dst->Bits32() + size_t(box.dy + j) * dst->Width() + size_t(box.dx + box.i0);
        if (same) {
            pix::BlendRow(drow, srow + col0, size_t(n), alpha);
        } else {
            // Nearest-neighbour columns relative to the block's own start.
            for (int i = 0; i < n; ++i)
                tmp[size_t(i)] = srow[box.SourceCol(box.i0 + i)];
            pix::BlendRow(drow, tmp.data(), size_t(n), alpha);
        }
    }
    NotifyChanged(box.DestRect());
    return true;
}

void CDrawContext::FillSolidRectDevice(Bitmap* dst, const Rect& r, Color c) {
    const int n = r.Width();
    if (dst->IsMask()) {
        uint8_t bit = ColorToMaskBit(c);
        for (int y = r.top; y < r.bottom; ++y) {
            std::memset(dst->MaskBits() + size_t(y) * dst->Width() + r.left, bit, size_t(n));
        }
        return;
    }
    uint32_t px = ColorToPixel(c & 0x00FFFFFFu);
    for (int y = r.top; y < r.bottom; ++y) {
        pix::FillRow(dst->Bits32() + size_t(y) * dst->Width() + r.left, size_t(n), px);
    }
}

bool CDrawContext::FillSolidRect(const Rect& r, Color c) {
    return FillSolidEdges(EdgesOf(r), c);
}

bool CDrawContext::FillSolidEdges(const RectEdges& r, Color c) {
    Bitmap* dst = GetSelectedBitmap();
    if (!dst) {
        return false;
    }
    DevOffset o = Offset();
    int x0, n, y0, m;
    if (!ClipRange(r.left + o.x, r.right - r.left, dst->Width(), x0, n) ||
        !ClipRange(r.top + o.y, r.bottom - r.top, dst->Height(), y0, m)) {
        return true;
    }
    FillSolidRectDevice(dst, Rect{x0, y0, x0 + n, y0 + m}, c);
    NotifyChanged(Rect{x0, y0, x0 + n, y0 + m});
    return true;
}

Color CDrawContext::GetPixel(int x, int y) const {
    const Bitmap* b = GetSelectedBitmap();
    if (!b) {
        return kNoColor;
    }
    DevOffset o = Offset();
    int64_t dx = x + o.x, dy = y + o.y;
    if (dx < 0 || dy < 0 || dx >= b->Width() || dy >= b->Height()) {
        return kNoColor;
    }
    size_t i = size_t(dy) * b->Width() + size_t(dx);
    if (b->IsMask()) {
        return b->MaskBits()[i] ? 0x00FFFFFFu : 0u;
    }
    return PixelToColor(b->Bits32()[i]);
}

Color CDrawContext::SetPixel(int x, int y, Color c) {
    Bitmap* b = GetSelectedBitmap();
    if (!b) {
        return kNoColor;
    }
    DevOffset o = Offset();
    int64_t dx = x + o.x, dy = y + o.y;
    if (dx < 0 || dy < 0 || dx >= b->Width() || dy >= b->Height()) {
        return kNoColor;
    }
    size_t i = size_t(dy) * b->Width() + size_t(dx);
    c &= 0x00FFFFFFu;
    if (b->IsMask()) {
        b->MaskBits()[i] = ColorToMaskBit(c);
    } else {
        b->Bits32()[i] = ColorToPixel(c);
    }
    NotifyChanged(Rect{int(dx), int(dy), int(dx) + 1, int(dy) + 1});
    return c;
}

bool CDrawContext::LineTo(int x, int y) {
    Point from = state_.pos;
    state_.pos = Point{x, y};
    Bitmap* b = GetSelectedBitmap();
    if (!b) {
        return false;
    }
    DevOffset o = Offset();
    int64_t x0 = from.x + o.x, y0 = from.y + o.y;
    int64_t x1 = x + o.x, y1 = y + o.y;
    int64_t adx = x1 > x0 ? x1 - x0 : x0 - x1, ady = y1 > y0 ? y1 - y0 : y0 - y1;
    int sxs = x1 >= x0 ? 1 : -1, sys = y1 >= y0 ? 1 : -1;
    bool xMajor = adx >= ady;
    // Walk the major axis from step 0 to (not including) its length; the minor
    // coordinate at step k is the nearest to k * minor / major (halves away from the
    // start). Only steps whose major coordinate lies inside the bitmap are visited.
    int64_t major = xMajor ? adx : ady, minor = xMajor ? ady : adx;
    int64_t m0 = xMajor ? x0 : y0, n0 = xMajor ? y0 : x0;
    int ms = xMajor ? sxs : sys, ns = xMajor ? sys : sxs;
    int64_t mext = xMajor ? b->Width() : b->Height(), next = xMajor ? b->Height() : b->Width();
    int64_t k0, k1;
    if (ms > 0) {
        k0 = std::max<int64_t>(0, -m0);
        k1 = std::min<int64_t>(major, mext - m0);
    } else {
        k0 = std::max<int64_t>(0, m0 - mext + 1);
        k1 = std::min<int64_t>(major, m0 + 1);
    }
    uint32_t px = ColorToPixel(state_.penColor);
    uint8_t bit = ColorToMaskBit(state_.penColor);
    int64_t lo[2] = {INT64_MAX, INT64_MAX}, hi[2] = {INT64_MIN, INT64_MIN};
    for (int64_t k = k0; k < k1; ++k) {
        int64_t mc = m0 + ms * k;
        int64_t nc = n0 + ns * int64_t((__int128(2) * k * minor + major) / (__int128(2) * major));
        if (nc < 0 || nc >= next) {
            continue;
        }
        int64_t px_x = xMajor ? mc : nc, px_y = xMajor ? nc : mc;
        size_t i = size_t(px_y) * b->Width() + size_t(px_x);
        if (b->IsMask()) {
            b->MaskBits()[i] = bit;
        } else {
            b->Bits32()[i] = px;
        }
        lo[0] = std::min(lo[0], px_x);
        lo[1] = std::min(lo[1], px_y);
        hi[0] = std::max(hi[0], px_x);
        hi[1] = std::max(hi[1], px_y);
    }
    if (lo[0] <= hi[0]) {
        NotifyChanged(Rect{int(lo[0]), int(lo[1]), int(hi[0]) + 1, int(hi[1]) + 1});
    }
    return true;
}

}  // namespace vexo::platform
