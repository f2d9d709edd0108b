// The drawing operations of frame surfaces: each paints into the surface bitmap through
// a context from it (screen coordinates converted by the bitmap's position) and adds a
// record for what it painted.
#include <algorithm>
#include <climits>
#include <cstdint>

#include "vexo/display/display_manage.h"
#include "vexo/display/draw_html.h"
#include "vexo/display/frame_surface.h"
#include "vexo/display/tile_command.h"
#include "vexo/platform/bitmap.h"

using vexo::platform::Bitmap;
using vexo::platform::CDcStateGuard;
using vexo::platform::CDrawContext;
using vexo::platform::Color;
using vexo::platform::kSrcAnd;
using vexo::platform::kSrcCopy;
using vexo::platform::kSrcPaint;
using vexo::platform::kTransparent;

namespace {

// A context borrowed from a memory bitmap for one operation.
class BitmapDC {
  public:
    explicit BitmapDC(CMemBitmap* b) : b_(b), dc_(b->CreateMemDC()) {}
    ~BitmapDC() { b_->ReleaseMemDC(dc_); }
    BitmapDC(const BitmapDC&) = delete;
    BitmapDC& operator=(const BitmapDC&) = delete;
    CDrawContext* operator->() { return dc_; }
    CDrawContext* get() { return dc_; }

  private:
    CMemBitmap* b_;
    CDrawContext* dc_;
};

// A plain memory context with a platform bitmap selected, for the length of a scope.
class PictureDC {
  public:
    explicit PictureDC(Bitmap* b) { dc_.SelectBitmap(b); }
    ~PictureDC() { dc_.SelectBitmap(nullptr); }
    PictureDC(const PictureDC&) = delete;
    PictureDC& operator=(const PictureDC&) = delete;
    CDrawContext* get() { return &dc_; }
    CDrawContext* operator->() { return &dc_; }

  private:
    CDrawContext dc_;
};

// Saturating int64 position, kept far from the int64 limits.
int64_t Advance(int64_t pos, int64_t step) {
    constexpr int64_t kLimit = int64_t(1) << 62;
    return std::clamp<int64_t>(pos + step, -kLimit, kLimit);
}

// a + b saturated to int: source positions and sizes come from commands in files.
int SatAdd(int a, int b) {
    return int(std::clamp<int64_t>(int64_t(a) + b, INT_MIN, INT_MAX));
}

int SatDiff(int a, int b) {
    return int(std::clamp<int64_t>(int64_t(a) - b, INT_MIN, INT_MAX));
}

bool FitsInt(int64_t v) {
    return v >= INT_MIN && v <= INT_MAX;
}

bool Inside(const WRect& outer, const WRect& inner) {
    return int64_t(inner.x) >= outer.x && int64_t(inner.y) >= outer.y &&
           int64_t(inner.x) + inner.w <= int64_t(outer.x) + outer.w &&
           int64_t(inner.y) + inner.h <= int64_t(outer.y) + outer.h;
}

// Where one drawing operation paints, so that it changes no pixel outside the clip
// rectangle: the surface bitmap itself when all the operation may touch (box) lies
// inside the clip, else a scratch copy of the part of the bitmap that is inside both,
// copied back at the end. The context draws in the target's own coordinates: Local
// converts screen coordinates to them.
class ClippedTarget {
  public:
    ClippedTarget(CMemBitmap* surface, const WRect& clip, const WRect& box) : surface_(surface) {
        const WRect pixels(surface->rect.x, surface->rect.y, surface->PixelWidth(),
                           surface->PixelHeight());
        WRect area;
        if (!IntersectRect(&area, &clip, &pixels) || !IntersectRect(&area, &area, &box)) {
            return;  // nothing the operation may touch is inside the clip
        }
        if (Inside(clip, box)) {
            dc_ = surface->CreateMemDC();
            origin_ = WRect(surface->rect.x, surface->rect.y, 0, 0);
            return;
        }
        scratch_ = new CMemBitmap(surface->refDC, &area);
        if (scratch_->PixelWidth() != area.w || scratch_->PixelHeight() != area.h) {
            return;
        }
        dc_ = scratch_->CreateMemDC();
        origin_ = area;
        CDrawContext* from = surface->CreateMemDC();
        dc_->BitBlt(0, 0, area.w, area.h, from, area.x - surface->rect.x, area.y - surface->rect.y,
                    kSrcCopy);
        surface->ReleaseMemDC(from);
    }
    ~ClippedTarget() {
        if (scratch_ == nullptr) {
            if (dc_ != nullptr) {
                surface_->ReleaseMemDC(dc_);
            }
            return;
        }
        if (dc_ != nullptr) {
            CDrawContext* to = surface_->CreateMemDC();
            to->BitBlt(origin_.x - surface_->rect.x, origin_.y - surface_->rect.y, origin_.w,
                       origin_.h, dc_, 0, 0, kSrcCopy);
            surface_->ReleaseMemDC(to);
            scratch_->ReleaseMemDC(dc_);
        }
        delete scratch_;
    }
    ClippedTarget(const ClippedTarget&) = delete;
    ClippedTarget& operator=(const ClippedTarget&) = delete;

    // Null when nothing is to be drawn.
    CDrawContext* get() { return dc_; }
    CDrawContext* operator->() { return dc_; }
    void Local(int& x, int& y) const {
        x = SatDiff(x, origin_.x);
        y = SatDiff(y, origin_.y);
    }
    void Local(WRect* r) const { Local(r->x, r->y); }

  private:
    CMemBitmap* surface_;
    CMemBitmap* scratch_ = nullptr;
    CDrawContext* dc_ = nullptr;
    WRect origin_;
};

}  // namespace

int CFrameSurface::MoveTo(int x, int y) {
    penPos.x = x;
    penPos.y = y;
    BitmapDC dc(surfaceBitmap);
    int cx = x, cy = y;
    surfaceBitmap->ScreenToClient(cx, cy);
    dc->MoveTo(cx, cy);
    return 0;
}

int CFrameSurface::LineTo(int x, int y, int colour) {
    const int64_t x0 = std::min(penPos.x, x), x1 = std::max(penPos.x, x);
    const int64_t y0 = std::min(penPos.y, y), y1 = std::max(penPos.y, y);
    const WRect box(int(x0), int(y0), int(std::min<int64_t>(x1 - x0 + 1, INT_MAX)),
                    int(std::min<int64_t>(y1 - y0 + 1, INT_MAX)));
    {
        ClippedTarget dc(surfaceBitmap, clipRect, box);
        if (dc.get() != nullptr) {
            int fx = penPos.x, fy = penPos.y, tx = x, ty = y;
            dc.Local(fx, fy);
            dc.Local(tx, ty);
            const Color old = dc->SelectPenColor(Color(colour));
            dc->MoveTo(fx, fy);
            dc->LineTo(tx, ty);
            dc->SelectPenColor(old);
        }
    }
    AddDrawnRect(box, /*clip=*/true);
    penPos.x = x;
    penPos.y = y;
    return 0;
}

int CFrameSurface::FillRect(const WRect* r, int colour) {
    WRect part;
    if (IntersectRect(&part, r, &clipRect)) {
        BitmapDC dc(surfaceBitmap);
        surfaceBitmap->ScreenToClient(&part);
        dc->FillSolidRect(part.x, part.y, part.w, part.h, Color(colour));  // 64-bit edges
    }
    AddDrawnRect(*r, /*clip=*/true);
    return 0;
}

int CFrameSurface::DrawRectangle(const WRect* r, int colour) {
    const int right = SatAdd(r->x, r->w), bottom = SatAdd(r->y, r->h);
    MoveTo(r->x, r->y);
    LineTo(r->x, bottom, colour);
    LineTo(right, bottom, colour);
    LineTo(right, r->y, colour);
    LineTo(r->x, r->y, colour);
    return 0;
}

int CFrameSurface::DrawLine(int x1, int y1, int x2, int y2) {
    MoveTo(x1, y1);
    LineTo(x2, y2, 0x555555);
    return 0;
}

void CFrameSurface::DrawTextA(const char* text, int length, const WRect* r, unsigned format) {
    {
        // Text may reach past r (a word longer than the line): anything of the bitmap.
        ClippedTarget dc(surfaceBitmap, clipRect, surfaceBitmap->rect);
        if (dc.get() == nullptr) {
            AddDrawnRect(*r, true);
            return;
        }
        CDcStateGuard guard(dc.get());
        WRect c = *r;
        dc.Local(&c);
        dc->SetBkMode(kTransparent);
        if (screenBuffer && screenBuffer->GetFont()) {
            dc->SelectFont(*screenBuffer->GetFont());
        }
        vexo::platform::Rect box = vexo::platform::ToRect(c);
        DrawHTML(dc.get(), text, length, &box, format);
    }
    AddDrawnRect(*r, /*clip=*/true);
}

void CFrameSurface::DrawBmp(CMemBitmap* b, const WRect* r) {
    WRect overlap;
    if (IntersectRect(&overlap, &b->rect, r) && IntersectRect(&overlap, &overlap, &clipRect)) {
        BitmapDC src(b);
        BitmapDC dst(surfaceBitmap);
        WRect d = overlap;
        surfaceBitmap->ScreenToClient(&d);
        // The block starts where the overlap lies inside b: a rectangle that cuts b's
        // left or top edge must not show b's top-left corner.
        dst->BitBlt(d.x, d.y, d.w, d.h, src.get(), overlap.x - b->rect.x, overlap.y - b->rect.y,
                    kSrcCopy);
    }
    AddDrawnRect(*r, /*clip=*/true);
}

void CFrameSurface::DrawStretchBmp(CVexoBitmap* picture, const WRect* r) {
    Bitmap* pic = picture ? picture->GetSafeHandle() : nullptr;
    if (pic && pic->Width() > 0 && pic->Height() > 0 && r->w > 0 && r->h > 0) {
        ClippedTarget dst(surfaceBitmap, clipRect, *r);
        if (dst.get() != nullptr) {
            PictureDC src(pic);
            WRect d = *r;
            dst.Local(&d);
            dst->StretchBlt(d.x, d.y, d.w, d.h, src.get(), 0, 0, pic->Width(), pic->Height(),
                            kSrcCopy);
        }
    }
    AddDrawnRect(*r, /*clip=*/true);
}

void CFrameSurface::DrawTransparentBmp(CMemBitmap* source, int dx, int dy, int dw, int dh, int sx,
                                       int sy, int sw, int sh, int a) {
    if (!screenBuffer || !source) {
        return;
    }
    CDrawContext* buffer = screenBuffer->CreateBufferDC();
    {
        BitmapDC src(source);
        buffer->AlphaBlend(dx, dy, dw, dh, src.get(), sx, sy, sw, sh, uint8_t(a & 0xFF));
    }
    screenBuffer->ReleaseBufferDC(buffer);
}

void CFrameSurface::DrawKeyedBlock(CDC* dst, CVexoBitmap* picture, int kx, int ky, int sx, int sy,
                                   int w, int h, int dx, int dy) {
    Bitmap* pic = picture ? picture->GetSafeHandle() : nullptr;
    if (!dst || !pic || w <= 0 || h <= 0) {
        return;
    }
    // Work on a copy of the block: the mask blackens the key colour in the picture it is
    // made from, and the caller's picture must stay as it is for the next draw.
    CVexoBitmap block(0xFFFFFF);
    if (!block.CreateCompatibleBitmap(nullptr, w, h)) {
        return;
    }
    Color key;
    {
        PictureDC src(pic);
        key = src->GetPixel(kx, ky);
        PictureDC copy(block.GetSafeHandle());
        copy->BitBlt(0, 0, w, h, src.get(), sx, sy, kSrcCopy);
    }
    Bitmap* mask = block.CreateBitmapMask(key, 0, 0, w, h);
    if (!mask) {
        return;
    }
    {
        PictureDC m(mask);
        PictureDC p(block.GetSafeHandle());
        CDcStateGuard guard(dst);
        // A mask bit 1 (key colour) keeps the destination, 0 clears it for the OR.
        dst->SetTextColor(0x000000);
        dst->SetBkColor(0xFFFFFF);
        dst->BitBlt(dx, dy, w, h, m.get(), 0, 0, kSrcAnd);
        dst->BitBlt(dx, dy, w, h, p.get(), 0, 0, kSrcPaint);
    }
    Bitmap::Delete(mask);
}

void CFrameSurface::DrawSelfMaskBmp(CDC* dst, CVexoBitmap* picture, int sx, int sy, int w, int h,
                                    int dx, int dy, int, int) {
    DrawKeyedBlock(dst, picture, sx, sy, sx, sy, w, h, dx, dy);
}

void CFrameSurface::DrawImage(void* image, const WRect* tile, const WRect* visible, bool bmpMask,
                              bool selfMask, bool, int sx, int sy, int, int) {
    auto* res = static_cast<CWidgetResource*>(image);
    Bitmap* pic = res && res->image ? res->image->GetSafeHandle() : nullptr;
    if (!pic || visible->w <= 0 || visible->h <= 0) {
        return;
    }
    const int ox = SatDiff(visible->x, tile->x);
    const int oy = SatDiff(visible->y, tile->y);
    WRect d = *visible;
    surfaceBitmap->ScreenToClient(&d);
    {
        BitmapDC dst(surfaceBitmap);
        PictureDC src(pic);
        if (bmpMask) {
            // Only the visible part of the tile: the picture's block there, cut by the
            // second mask, then the first mask and the block onto the surface, both
            // aligned with the tile.
            CVexoBitmap block(0xFFFFFF);
            if (block.CreateCompatibleBitmap(nullptr, d.w, d.h)) {
                PictureDC tmp(block.GetSafeHandle());
                tmp->BitBlt(0, 0, d.w, d.h, src.get(), SatAdd(sx, ox), SatAdd(sy, oy), kSrcCopy);
                if (res->mask2 && res->mask2->GetSafeHandle()) {
                    PictureDC m2(res->mask2->GetSafeHandle());
                    tmp->BitBlt(0, 0, d.w, d.h, m2.get(), ox, oy, kSrcAnd);
                }
                if (res->mask1 && res->mask1->GetSafeHandle()) {
                    PictureDC m1(res->mask1->GetSafeHandle());
                    dst->BitBlt(d.x, d.y, d.w, d.h, m1.get(), ox, oy, kSrcAnd);
                }
                dst->BitBlt(d.x, d.y, d.w, d.h, tmp.get(), 0, 0, kSrcPaint);
            }
        } else if (selfMask) {
            // Keyed on the tile's own first pixel, so a clipped tile keeps its key.
            DrawKeyedBlock(dst.get(), res->image, sx, sy, SatAdd(sx, ox), SatAdd(sy, oy), d.w, d.h,
                           d.x, d.y);
        } else {
            dst->BitBlt(d.x, d.y, d.w, d.h, src.get(), SatAdd(sx, ox), SatAdd(sy, oy), kSrcCopy);
        }
    }
    AddDrawnRect(*visible, /*clip=*/false);
}

void CFrameSurface::DrawImage(void* image, const WRect* r, bool, const char* command) {
    WRect visible;
    if (!IntersectRect(&visible, r, &clipRect)) {
        return;
    }
    // Nothing outside the surface bitmap can be painted: this bounds the work of a
    // command whatever its counts.
    if (!IntersectRect(&visible, &visible, &surfaceBitmap->rect)) {
        return;
    }
    const vexo::display::TileCommand cmd = vexo::display::ParseTileCommand(command);
    if (cmd.groupCount <= 0) {
        return;
    }
    int64_t px = r->x, py = r->y;
    for (const auto& g : cmd.groups) {
        DrawTileGroup(image, cmd, g, visible, px, py);
    }
}

void CFrameSurface::DrawTileGroup(void* image, const vexo::display::TileCommand& cmd,
                                  const vexo::display::TileGroup& g, const WRect& visible,
                                  int64_t& px, int64_t& py) {
    using vexo::display::TileDirection;
    if (g.count <= 0) {
        return;
    }
    const int64_t stepX = cmd.direction == TileDirection::kHorizontal ? g.w : 0;
    const int64_t stepY = cmd.direction == TileDirection::kVertical ? g.h : 0;
    const int64_t visRight = int64_t(visible.x) + visible.w;
    const int64_t visBottom = int64_t(visible.y) + visible.h;
    const int64_t endX = Advance(px, stepX * g.count), endY = Advance(py, stepY * g.count);
    if (g.w <= 0 || g.h <= 0) {
        px = endX;  // no tile of this group has an area
        py = endY;
        return;
    }
    int64_t i = 0;
    // Tiles before the visible area only move the position.
    if (stepX > 0 && px + g.w <= visible.x) {
        i = std::min<int64_t>(g.count, (visible.x - px - g.w) / stepX + 1);
    } else if (stepY > 0 && py + g.h <= visible.y) {
        i = std::min<int64_t>(g.count, (visible.y - py - g.h) / stepY + 1);
    }
    px = Advance(px, stepX * i);
    py = Advance(py, stepY * i);
    for (; i < g.count; ++i) {
        if (FitsInt(px) && FitsInt(py)) {
            // Cut where an edge would pass the int range; the visible part is unchanged.
            const WRect tile(int(px), int(py), int(std::min<int64_t>(g.w, INT_MAX - px)),
                             int(std::min<int64_t>(g.h, INT_MAX - py)));
            WRect part;
            if (IntersectRect(&part, &tile, &visible)) {
                DrawImage(image, &tile, &part, cmd.bmpMask, cmd.selfMask, false, g.sx, g.sy, g.w,
                          g.h);
            }
        }
        // Standing still, or moved past the visible area: later tiles change nothing.
        if ((stepX == 0 && stepY == 0) || (stepX > 0 && px + stepX >= visRight) ||
            (stepY > 0 && py + stepY >= visBottom)) {
            break;
        }
        px = Advance(px, stepX);
        py = Advance(py, stepY);
    }
    px = endX;
    py = endY;
}
