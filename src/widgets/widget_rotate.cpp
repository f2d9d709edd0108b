// CWidget's perspective rotation about a vertical axis: the photograph, the projection
// over a picture of what lies behind, the per-shape cache and the inverse mapping used by
// hit testing.
#include <cmath>
#include <vector>

#include "vexo/widgets/container_widget.h"
#include "vexo/widgets/widget.h"
#include "widgets/float_limits.h"

namespace {

constexpr float kReflectLength = 0.5f;
// A turned picture larger than this on a side is not drawn (an eye almost at the origin).
constexpr int kMaxTurnedSide = 8192;

// Whether a perspective picture exists: the eye at a finite distance in front of, or
// behind, the origin, never at it.
bool UsableEye(float angle, float distance, int originZ) {
    return std::isfinite(angle) && std::isfinite(distance) && std::fabs(distance) > 1e-3f &&
           std::fabs(distance - float(originZ)) > 1e-3f;
}

// The picture behind the widget under p: its container drawn without its direct
// children, over what the container's own container draws beneath it (a container that
// paints nothing of its own, as a list's items' container beside the list's background
// widget, would leave black there). Hidden siblings stay out of the picture. Null when
// nothing can be drawn.
CMemBitmap* PhotographBehind(CContainerWidget* c, int level, const WRect& p) {
    CContainerWidget* outer = c->GetContainer();
    CWidget* drawn = outer ? static_cast<CWidget*>(outer) : c;
    std::vector<CWidget*> leftOut;
    for (CWidget* x = outer ? outer->firstChild : nullptr; x != nullptr; x = x->next) {
        if (x != c && !x->IsVisible() && !x->noMemoryCapture) {
            x->noMemoryCapture = true;
            leftOut.push_back(x);
        }
    }
    WRect area = p;
    drawn->ScreenToClient(&area);
    c->hiddenLevel = level;
    CMemoryFrameSurface* s = drawn->CreateMemoryFrameSurface(&area, false);
    c->hiddenLevel = -1;
    for (CWidget* x : leftOut) {
        x->noMemoryCapture = false;
    }
    if (s == nullptr) {
        return nullptr;
    }
    CMemBitmap* b = s->CopySurface(&p);
    delete s;
    return b;
}

}  // namespace

int CWidget::Set3DOrig(int x, int y, int z) {
    orig3D.x = x;
    orig3D.y = y;
    orig3D.z = z;
    return 0;
}

int CWidget::SetRotateAngle(float degrees) {
    if (!std::isfinite(degrees)) {
        return -1;
    }
    rotateAngle = degrees;
    return 0;
}

void CWidget::RotateY(WPoint* origin, float degrees) {
    if (!std::isfinite(degrees)) {
        return;
    }
    Set3DOrig(origin->x, origin->y, origin->z);
    SetRotateAngle(degrees);
    rotated = true;
}

void CWidget::RestoreToOrig() {
    rotated = false;
    rotateAngle = 0.0f;
    orig3D.z = 0;
    WRect r = origRect;
    SetRect(&r, true);
}

void CWidget::DropRotationPictures() {
    delete rotateSrcBmp;
    rotateSrcBmp = nullptr;
    transformCache.Clear();
}

void CWidget::DrawRotateY(CFrameSurface* s) {
    if (container == nullptr) {
        return;  // a root is never rotated
    }
    WRect o = origRect;
    container->ClientToScreen(&o);
    if (!UsableEye(rotateAngle, viewDistance, orig3D.z)) {
        WRect screen;
        GetRectAsScreen(&screen);
        DrawContent(s, screen);  // no perspective to draw: the widget as it stands
        return;
    }
    auto* e = new CTransformBitmap;
    e->origin = orig3D;
    e->angle = rotateAngle;
    e->viewDistance = viewDistance;
    e->rect = o;
    e->quality = vexo::platform::GetDefaultSampleQuality();
    const bool cached = transformCache.GetCache(e);
    if (!cached) {
        WRect screen;
        GetRectAsScreen(&screen);
        if (rotateSrcBmp == nullptr) {
            CMemoryFrameSurface* m = CreateMemoryFrameSurface(nullptr, false);
            if (m == nullptr) {
                delete e;
                return;
            }
            rotateSrcBmp = m->CopySurface(&screen);
            delete m;
        }
        CVexoBitmap* photo = rotateSrcBmp->GetBMP();
        photo->SetOrig(float(orig3D.x), float(orig3D.y), float(orig3D.z));
        float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        photo->GetRotateYDestSize(x1, y1, x2, y2, rotateAngle, viewDistance);
        using vexo::widgets::SaturatedInt;
        WRect p(SaturatedInt(double(o.x) + x1), SaturatedInt(double(o.y) + y1),
                SaturatedInt(double(x2) - x1), SaturatedInt(double(y2) - y1));
        photo->reflect = true;
        photo->reflectLength = kReflectLength;
        p.h = SaturatedInt((kReflectLength + 1.0) * double(p.h) + 1.0);
        if (p.w <= 0 || p.h <= 0 || p.w > kMaxTurnedSide || p.h > kMaxTurnedSide) {
            delete e;
            return;
        }
        CMemBitmap* b = PhotographBehind(container, level, p);
        if (b == nullptr) {
            delete e;
            return;
        }
        photo->SetBackGround(b->GetBMP(), 0, 0);
        photo->Rotate_y(rotateAngle, viewDistance, 255, e->quality);
        photo->SetBackGround(nullptr, 0, 0);
        b->SetRect(&p);
        e->picture = b;
        e->pictureBytes = b->ByteSize();
        transformCache.AddCache(e);
    }
    auto* picture = static_cast<CMemBitmap*>(e->picture);
    WRect r;
    picture->GetRect(&r);
    r.x += o.x - e->rect.x;
    r.y += o.y - e->rect.y;
    picture->SetRect(&r);
    e->rect.x = o.x;
    e->rect.y = o.y;
    SetTransformRect(&r);
    // The picture (reflection included) reaches past the widget's own rectangle, to which
    // the container clipped; it is kept inside the visible area of every container above
    // it and the rectangle being repainted.
    WRect clip, drawn, repaint;
    s->GetClipRect(&clip);
    bool inside = true;
    drawn = r;
    for (CContainerWidget* c = container; c != nullptr && inside; c = c->GetContainer()) {
        WRect visible;
        c->GetViewPort(&visible);
        c->ClientToScreen(&visible);
        inside = IntersectRect(&drawn, &drawn, &visible);
    }
    if (inside && s->GetViewPort(&repaint)) {
        inside = IntersectRect(&drawn, &drawn, &repaint);
    }
    if (inside) {
        s->SetClipRect(&drawn);
        s->DrawBmp(picture, &drawn);
        s->SetClipRect(&clip);
    }
    if (cached) {
        e->picture = nullptr;
        delete e;
    }
}

void CWidget::ConvertPPointTo2DPoint(float& x, float& y) {
    if (!UsableEye(rotateAngle, viewDistance, orig3D.z)) {
        return;  // drawn flat: the point is where it is
    }
    const float d = viewDistance;
    const float ox = float(orig3D.x), oy = float(orig3D.y), oz = float(orig3D.z);
    WRect r;
    GetRectAsScreen(&r);
    const float u = x - float(r.x) - ox;
    const float v = y - float(r.y) - oy;
    float bx = 0, by = 0;
    if (rotateAngle == 0.0f) {
        const double k = double(d) / (double(d) - double(oz));
        bx = float(double(u) / k);
        by = float(double(v) / k);
    } else if (u == 0.0f) {
        bx = 0.0f;  // the point on the axis stays on it
        by = v * (1.0f - oz / d);
    } else {
        const float rad = rotateAngle * 3.14159265358979f / 180.0f;
        const float c = std::cos(rad), sn = std::sin(rad);
        const float q = oz / d;
        bx = (1.0f - q) / (sn / d + c / u);
        by = v * (1.0f - bx * sn / d - q);
    }
    x = bx + ox + float(r.x);
    y = by + oy + float(r.y);
}
