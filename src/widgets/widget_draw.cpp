// CWidget's draw pipeline and its memory surfaces.
#include <cstdint>

#include "vexo/widgets/container_widget.h"
#include "vexo/widgets/widget.h"

namespace {

bool Inside(const WRect& outer, const WRect& inner) {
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
// by every container above it as the containers clip their children when they paint. A
// surface of a child composes nothing outside it (a picture that slides or grows out of
// its list or panel stays inside the ancestors' clips).
WRect VisibleArea(CWidget* c) {
    WRect area;
    c->GetViewPort(&area);
    c->ClientToScreen(&area);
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

}  // namespace

int CWidget::CustDraw(CFrameSurface*) {
    return 0;
}

int CWidget::Draw(CFrameSurface* s) {
    if (s == nullptr) {
        return 0;
    }
    const bool memory = s->IsMemorySurface();
    if (memory && noMemoryCapture) {
        return 0;
    }
    if (!visible && !memory) {
        return 0;
    }
    WRect screen;
    GetRectAsScreen(&screen);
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
    delete cacheBmp;
    cacheBmp = nullptr;
    if (bmpCacheEnabled && PaintedWhole(s, screen)) {
        cacheBmp = s->GetMemBitmap(&screen);
        contentDirty = cacheBmp == nullptr;
    }
}

// Paints the widget at its unzoomed size into a temporary surface and stretches that
// picture onto the zoomed rectangle.
void CWidget::DrawZoomed(CFrameSurface* s, const WRect& screen) {
    const WRect saved = rect;
    rect = origRect;
    CMemoryFrameSurface* tmp = CreateWidgetSurface(nullptr);
    if (tmp != nullptr) {
        CustDraw(tmp);
    }
    rect = saved;
    if (tmp == nullptr) {
        return;
    }
    CMemBitmap* picture = tmp->GetSurfaceMemBitmap();
    if (picture != nullptr) {
        s->DrawStretchBmp(picture->GetBMP(), &screen);
    }
    delete tmp;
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
    s->SetAlpha(GetAlpha());
    displayManage->EndMemoryPaint(s);
    return s;
}
