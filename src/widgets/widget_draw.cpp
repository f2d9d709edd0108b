// CWidget's draw pipeline and its memory surfaces.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vexo/display/display_manage.h"
#include "vexo/widgets/container_widget.h"
#include "vexo/widgets/widget.h"

namespace {

// Decides how a widget reaches a surface: not at all, as a rotated picture, as an animation
// picture, from its cached bitmap, or painted afresh. Draw makes that choice in a fixed order and
// leaves painting to DrawContent, which also renews the cache. CreateMemoryFrameSurface sends the
// same Draw into a surface prepared by CreateWidgetSurface, so screen and memory painting share
// rect, contentDirty and cacheBmp.
bool Inside(const WRect& outer, const WRect& inner) {
    // Widened to 64 bits so that x + w cannot overflow. An inner span of x 150, w 60 ends at 210
    // and fails against an outer one ending at 200.
    return int64_t(inner.x) >= outer.x && int64_t(inner.y) >= outer.y &&
           int64_t(inner.x) + inner.w <= int64_t(outer.x) + outer.w &&
           int64_t(inner.y) + inner.h <= int64_t(outer.y) + outer.h;
}

// Whether the whole of screen was just painted into s: only then may its picture be
// cached. A repaint of part of the widget leaves the rest of the surface unpainted, and
// a cache of it would show that rest later.
bool PaintedWhole(CFrameSurface* s, const WRect& screen) {
    WRect clip, area;
    s->GetClipRect(&clip);
    s->GetRect(&area);
    return Inside(clip, screen) && Inside(area, screen);
}

// Where c's children may show on the screen: c's viewport, cut by c's own rectangle and
// by every container above it as the containers clip their children when they paint
// (nowhere when c is not in the tree the display shows). A
// surface of a child composes nothing outside it (a picture that slides or grows out of
// its list or panel stays inside the ancestors' clips).
WRect VisibleArea(CWidget* c) {
    WRect area;
    c->GetViewPort(&area);
    c->ClientToScreen(&area);
    // Out of the tree the display shows (a list taken out and still animated): nowhere.
    CWidget* top = c->GetRootContainer();
    CDisplayManage* dm = top->GetDisplayManage();
    if (dm == nullptr || dm->root != static_cast<CWidgetDisplayInterface*>(top)) {
        return WRect(area.x, area.y, 0, 0);
    }
    for (CWidget* w = c; w != nullptr; w = w->GetContainer()) {
        WRect r;
        w->GetRectAsScreen(&r);
        if (CWidget* owner = w->GetContainer()) {
            WRect v;
            owner->GetViewPort(&v);
            owner->ClientToScreen(&v);
            if (!IntersectRect(&r, &r, &v)) {
                return WRect(area.x, area.y, 0, 0);
            }
        }
        if (!IntersectRect(&area, &area, &r)) {
            return WRect(area.x, area.y, 0, 0);
        }
    }
    return area;
}

// The colour pixels of b (Width() per row), or null.
uint32_t* Pixels(CMemBitmap* b, int* w, int* h) {
    if (b == nullptr || b->GetBMP() == nullptr || b->GetBMP()->GetSafeHandle() == nullptr) {
        return nullptr;
    }
    vexo::platform::Bitmap* p = b->GetBMP()->GetSafeHandle();
    *w = p->Width();
    *h = p->Height();
    return p->Bits32();
}

// Stretches the picture painted over black (dark) and over white (light) onto r of s:
// channel by channel the dark value where the pixel under it is black, the light one where
// it is white, in proportion between (a widget that covers all of its picture draws as
// one plain stretch).
void StretchOver(CFrameSurface* s, const WRect& r, CMemBitmap* dark, CMemBitmap* light) {
    int dw = 0, dh = 0, lw = 0, lh = 0, tw = 0, th = 0;
    uint32_t* d = Pixels(dark, &dw, &dh);
    uint32_t* l = Pixels(light, &lw, &lh);
    if (d == nullptr || l == nullptr || dw != lw || dh != lh) {
        return;
    }
    const size_t n = size_t(dw) * size_t(dh);
    bool covered = true;
    for (size_t i = 0; i < n && covered; ++i) {
        covered = ((d[i] ^ l[i]) & 0xFFFFFF) == 0;
    }
    if (covered) {
        s->DrawStretchBmp(dark->GetBMP(), &r);
        return;
    }
    CMemBitmap* target = s->GetSurfaceBitmap();
    uint32_t* t = Pixels(target, &tw, &th);
    WRect clip, area;
    s->GetClipRect(&clip);
    if (t == nullptr || !IntersectRect(&area, &r, &clip) ||
        !IntersectRect(&area, &area, &target->rect)) {
        s->DrawStretchBmp(dark->GetBMP(), &r);  // records only: nothing to read under it
        return;
    }
    // What lies under it, then each stretched picture in turn, read from the target.
    auto grab = [&](std::vector<uint32_t>& out) {
        out.resize(size_t(area.w) * size_t(area.h));
        for (int y = 0; y < area.h; ++y) {
            const uint32_t* row = t + size_t(area.y - target->rect.y + y) * size_t(tw) +
                                  size_t(area.x - target->rect.x);
            std::copy(row, row + area.w, out.begin() + ptrdiff_t(size_t(y) * size_t(area.w)));
        }
    };
    std::vector<uint32_t> under, lit;
    grab(under);
    s->DrawStretchBmp(light->GetBMP(), &r);
    grab(lit);
    s->DrawStretchBmp(dark->GetBMP(), &r);
    for (int y = 0; y < area.h; ++y) {
        uint32_t* row =
            t + size_t(area.y - target->rect.y + y) * size_t(tw) + size_t(area.x - target->rect.x);
        for (int x = 0; x < area.w; ++x) {
            const size_t i = size_t(y) * size_t(area.w) + size_t(x);
            const uint32_t a = row[x], b = lit[i], u = under[i];
            uint32_t out = a & 0xFF000000u;
            for (int sh = 0; sh < 24; sh += 8) {
                const int ca = int((a >> sh) & 0xFF), cb = int((b >> sh) & 0xFF);
                const int cu = int((u >> sh) & 0xFF);
                out |= uint32_t(ca + ((cb - ca) * cu + 127) / 255) << sh;
            }
            row[x] = out;
        }
    }
}

}  // namespace

int CWidget::CustDraw(CFrameSurface*) {
    return 0;
}

int CWidget::Draw(CFrameSurface* s) {
    if (s == nullptr) {
        return 0;
    }
    const bool capture = s->IsCapture();
    if (capture && noMemoryCapture) {
        return 0;
    }
    if (!visible && !capture) {
        return 0;
    }
    WRect screen;
    GetRectAsScreen(&screen);
    // In any memory surface (a zoomed picture too) a turned or animated widget draws
    // flat: its turned picture photographs its containers, the zoomed one among them.
    const bool memory = s->IsMemorySurface();
    if (rotated && !memory) {
        DrawRotateY(s);
        return 0;
    }
    if (animating && animateBmp != nullptr && !memory) {
        WRect clip;
        s->GetClipRect(&clip);
        s->DrawBmp(animateBmp, &clip);
        return 0;
    }
    if (contentDirty || !bmpCacheEnabled || cacheBmp == nullptr) {
        DrawContent(s, screen);
        return 0;
    }
    WRect clip;
    s->GetClipRect(&clip);
    s->DrawBmp(cacheBmp, &clip);
    return 0;
}

void CWidget::DrawContent(CFrameSurface* s, const WRect& screen) {
    if (zoom == 1.0f) {
        CustDraw(s);
    } else if (animateBmp != nullptr) {
        s->DrawStretchBmp(animateBmp->GetBMP(), &screen);
    } else {
        DrawZoomed(s, screen);
    }
    // The old cache goes even when no new one can be made, so a partial repaint forces the next
    // Draw to paint again.
    delete cacheBmp;
    cacheBmp = nullptr;
    if (bmpCacheEnabled && PaintedWhole(s, screen)) {
        cacheBmp = s->GetMemBitmap(&screen);
        contentDirty = cacheBmp == nullptr;
    }
}

// Paints the widget at its unzoomed size twice, over black and over white, and stretches
// both onto the zoomed rectangle. Where the two agree the widget covered its picture; where
// they differ it left what lies under it showing (all of it where one is black and the
// other white, a blend's share of it in between), so each stretched pixel is the mix of
// the two that the pixel under it picks: a transparent or translucent part of a zoomed
// widget shows what is under it, never a black block.
void CWidget::DrawZoomed(CFrameSurface* s, const WRect& screen) {
    const WRect saved = rect;
    rect = origRect;
    CMemoryFrameSurface* over[2] = {nullptr, nullptr};
    for (int i = 0; i < 2; ++i) {
        over[i] = CreateWidgetSurface(nullptr);
        if (over[i] != nullptr) {
            over[i]->SetPaintedAsShown(true);  // the picture the widget shows, stretched
            WRect all;
            over[i]->GetRect(&all);
            over[i]->FillRect(&all, i == 0 ? 0x000000 : 0xFFFFFF);
            CustDraw(over[i]);
        }
    }
    rect = saved;
    if (over[0] != nullptr && over[1] != nullptr) {
        StretchOver(s, screen, over[0]->GetSurfaceMemBitmap(), over[1]->GetSurfaceMemBitmap());
    }
    delete over[0];
    delete over[1];
}

CMemoryFrameSurface* CWidget::CreateWidgetSurface(WRect* screenRect) {
    WRect t;
    if (screenRect != nullptr) {
        t = *screenRect;
    } else {
        GetRectAsScreen(&t);
    }
    if (displayManage == nullptr) {
        return nullptr;
    }
    CMemoryFrameSurface* s = displayManage->BeginMemoryPaint(&t);
    if (s == nullptr) {
        return nullptr;
    }
    if (container != nullptr) {
        const WRect v = VisibleArea(container);
        s->SetViewPort(&v);
    }
    s->SetWidget(static_cast<CWidget*>(this));
    s->SetAlpha(255);
    s->SetClipRect(&t);
    return s;
}

CMemoryFrameSurface* CWidget::CreateMemoryFrameSurface(WRect* clientRect, bool) {
    if (displayManage == nullptr || !displayManage->IsDisplayReady()) {
        return nullptr;
    }
    WRect t;
    if (clientRect != nullptr) {
        t = *clientRect;
        ClientToScreen(&t);
    } else {
        GetRectAsScreen(&t);
    }
    CMemoryFrameSurface* s = CreateWidgetSurface(&t);
    if (s == nullptr) {
        return nullptr;
    }
    Draw(s);
    // Set after Draw, so the content is painted at the 255 from CreateWidgetSurface and the
    // widget's own alpha applies to the finished surface.
    s->SetAlpha(GetAlpha());
    displayManage->EndMemoryPaint(s);
    return s;
}
