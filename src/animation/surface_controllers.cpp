// The controllers that animate a memory surface: slide, zoom and move. Each computes
// its step under the engine's lock and queues the drawing for the surface phase.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "vexo/animation/animate_controller.h"
#include "vexo/core/memory.h"
#include "vexo/display/frame_surface.h"
#include "vexo/display/mem_bitmap.h"

namespace {

// Makes sure a saved background of s contains a, capturing the window there if none
// does; the capture belongs to owner.
void EnsureBackground(CCommonObject* owner, CFrameSurface* s, const WRect& a) {
    // The fitted bitmap is the caller's to delete; here it only answers whether the area is
    // already covered.
    if (CMemBitmap* fit = s->GetBestFitBackGround(&a)) {
        delete fit;
        return;
    }
    CMemBitmap* b = s->AddBackGround(&a, nullptr);
    s->MergeBackGroundBmp();
    owner->AddGarbage(b);
}

// A background-record repaint of r from the saved backgrounds; false when none fits.
CMemBitmap* RepaintFromBackground(CFrameSurface* s, const WRect& r) {
    // The caller must keep the returned bitmap for as long as the dirty record that refers to it,
    // which is why both users pass it to KeepStepBitmap.
    CMemBitmap* b = s->GetBestFitBackGround(&r);
    if (b) {
        s->AddDirtyRect(&r, 255, b, true, false, true);
    }
    return b;
}

}  // namespace

// ---- slide ----

void CAnimateSlipController::Start() {
    CAnimateController::Start();
    done = false;
    travelled = 0;
    auto* p = static_cast<ANIMATE_SLIP_PARAM_T*>(param);
    CMemoryFrameSurface* s = surface;
    // The values are copied out of the record because the queued drawing runs later, in the
    // surface phase.
    const int distance = p->distance, direction = p->direction;
    QueueSurface([this, s, distance, direction]() {
        WRect r;
        s->GetRect(&r);
        int xo = 0, yo = 0;
        s->GetBitBltOffset(xo, yo);
        r.x += xo;
        r.y += yo;
        // The saved area is the whole sweep of the slide. A picture at y 100, 50 high, with a
        // distance of 30 needs 100 to 180 going down, or 70 to 150 going up.
        r.h += distance;
        if (direction == 1) {
            r.y -= distance;
        }
        EnsureBackground(this, s, r);
        s->SetRemoveFlag(false);
        RegisterSurface();
        s->Save();
    });
}

int CAnimateSlipController::Update() {
    if (done) {
        return 0;
    }
    auto* p = static_cast<ANIMATE_SLIP_PARAM_T*>(param);
    // The step grows with the tick count but is at least 1, so a slide with a negative
    // acceleration still reaches its end.
    int step = int(p->speed + float(tickIndex) * p->accel);
    if (step < 1) {
        step = 1;
    }
    travelled += step;
    if (std::abs(travelled) >= p->distance) {
        // Trims the last step to land exactly on the distance: at 95 of 100 a step of 8 overshoots
        // by 3 and becomes 5.
        step -= travelled - p->distance;
        travelled = p->distance;
        done = true;
    }
    CMemoryFrameSurface* s = surface;
    const int direction = p->direction;
    QueueSurface([this, s, step, direction]() {
        WRect r;
        s->GetRect(&r);
        int xo = 0, yo = 0;
        s->GetBitBltOffset(xo, yo);
        const int y0 = yo;
        WRect strip;
        // Only the rows the picture leaves need the background. Moving down from offset 10 to 18
        // uncovers 8 rows at its old top; moving up uncovers them at its old bottom.
        if (direction == 0) {
            yo += step;
            strip = WRect(r.x, r.y + y0, r.w, yo - y0);
        } else {
            yo -= step;
            const int h = std::abs(yo - y0);
            strip = WRect(r.x, r.y + y0 + r.h - h, r.w, h);
        }
        // The old dirty records go before the bitmaps they refer to.
        s->RemoveBackGroundDirtyRect();
        DropStepBitmaps();
        if (CMemBitmap* b = RepaintFromBackground(s, strip)) {
            KeepStepBitmap(b);
        }
        s->SetBitBltOffset(xo, yo);
        s->Restore();
        s->SetUpdated(true);
    });
    if (done) {
        Stop();
        NotifyFrameEnd();
    }
    CAnimateController::Update();
    return 0;
}

// ---- zoom ----

void CAnimateZoomController::Start() {
    // The queued drawing fills startRect and zoomRect, and later steps use them only in queued
    // drawings too. With factor 0.5 and maxScale 4, the background is saved for 2.0 times the size
    // when zooming in and for 0.5 when zooming out.
    CAnimateController::Start();
    scale = 1.0f;
    auto* p = static_cast<ANIMATE_ZOOM_PARAM_T*>(param);
    CMemoryFrameSurface* s = surface;
    const float factor = p->factor;
    // The largest step: zooming in ends at factor x maxScale, zooming out starts at
    // factor.
    const float areaScale =
        p->zoomIn ? std::max(p->factor * float(p->maxScale), p->factor) : p->factor;
    QueueSurface([this, s, factor, areaScale]() {
        startRect = s->GetSurfaceBitmap()->rect;
        CRectOp::ZoomRect(&startRect, &zoomRect, factor);
        WRect a;
        CRectOp::ZoomRect(&startRect, &a, areaScale);
        EnsureBackground(this, s, a);
        s->Aggregate();
        s->Save();
        RegisterSurface();
    });
}

int CAnimateZoomController::Update() {
    CAnimateController::Update();
    auto* p = static_cast<ANIMATE_ZOOM_PARAM_T*>(param);
    // scale runs upwards from 1 in both directions; zooming out divides by it. With factor 1 and
    // maxScale 4, zooming in ends at 4 and zooming out at a quarter.
    scale += p->speed + float(tickIndex) * p->accel;
    if (scale > float(p->maxScale)) {
        scale = float(p->maxScale);
        done = true;
    }
    CMemoryFrameSurface* s = surface;
    const bool in = p->zoomIn;
    const float f = in ? p->factor * scale : p->factor / scale;
    QueueSurface([this, s, in, f]() {
        // Each step scales the picture saved by Start, so losses from scaling do not add up.
        s->Restore();
        WRect z;
        CRectOp::ZoomRect(&startRect, &z, f);
        // A growing picture covers its previous step. A shrinking one does not, so the previous,
        // larger rectangle is redrawn to clear its rim.
        const WRect d = in ? z : zoomRect;
        CMemBitmap* b = s->GetBestFitBackGround(&d);
        if (!b) {
            return;  // Start saved a background over the largest step
        }
        int cx = d.x, cy = d.y;
        b->ScreenToClient(cx, cy);
        CVexoBitmap* c = b->CloneBmp(cx, cy, d.w, d.h);
        CVexoBitmap* picture = s->GetSurfaceBitmap()->GetBMP();
        picture->SetBackGround(c, z.x - d.x, z.y - d.y);
        s->Zoom(in ? 1 : 0, f);
        // The picture must let go of the clone before it is deleted.
        picture->SetBackGround(nullptr, 0, 0);
        delete c;
        delete b;
        s->SetRect(&d);
        s->RemoveRect(s->GetSurfaceBitmap());
        s->AddDirtyRect(&d, -1, nullptr, false, true, false);
        zoomRect = z;
        s->SetUpdated(true);
    });
    if (done) {
        Stop();
        NotifyFrameEnd();
    }
    return 0;
}

// ---- move ----

void CAnimateMoveController::Start() {
    CAnimateController::Start();
    auto* p = static_cast<ANIMATE_MOVE_PARAM_T*>(param);
    CMemoryFrameSurface* s = surface;
    s->GetRect(&startRect);
    // The box around the whole path, whichever way it runs: from (10, 20) to (60, 20) a 30 by 40
    // picture needs x 10, y 20, width 80 and height 40.
    WRect a(std::min(p->fromX, p->toX), std::min(p->fromY, p->toY),
            std::abs(p->toX - p->fromX) + startRect.w, std::abs(p->toY - p->fromY) + startRect.h);
    WRect vp;
    if (s->GetViewPort(&vp)) {
        WRect cut;
        if (!IntersectRect(&cut, &a, &vp)) {
            done = true;  // wholly outside what is shown: ends at the first tick
            return;
        }
        a = cut;
    }
    curX = float(p->fromX);
    curY = float(p->fromY);
    lastRect = WRect(p->fromX, p->fromY, startRect.w, startRect.h);
    QueueSurface([this, s, a]() {
        EnsureBackground(this, s, a);
        s->Aggregate();
        RegisterSurface();
    });
}

int CAnimateMoveController::Update() {
    CAnimateController::Update();
    if (done) {
        Stop();
        NotifyFrameEnd();
        return 0;
    }
    auto* p = static_cast<ANIMATE_MOVE_PARAM_T*>(param);
    const float d = p->speed + float(tickIndex) * p->accel;
    done = vexo::animation::StepLine(curX, curY, p->fromX, p->fromY, p->toX, p->toY, d);
    const WRect r(int(curX), int(curY), startRect.w, startRect.h);
    // The rectangles advance on the tick and not in the queued drawing, so each drawing owns its
    // matching pair of old and new places.
    const WRect last = lastRect;
    lastRect = r;
    CMemoryFrameSurface* s = surface;
    QueueSurface([this, s, r, last]() {
        WRect* pieces = nullptr;
        // CalDirty hands back an allocated array, freed after the loop.
        const int n = CRectOp::CalDirty(&last, &r, pieces);
        s->RemoveBackGroundDirtyRect();
        DropStepBitmaps();
        WRect vp;
        const bool hasVp = s->GetViewPort(&vp);
        for (int i = 0; i < n; ++i) {
            WRect piece = pieces[i];
            if (hasVp && !IntersectRect(&piece, &pieces[i], &vp)) {
                continue;
            }
            if (CMemBitmap* b = RepaintFromBackground(s, piece)) {
                KeepStepBitmap(b);
            }
        }
        VEXO_FREE(pieces);
        // A translucent picture lets what is beneath show through, so the background under its new
        // place must be fresh as well.
        if (s->GetAlpha() < 255) {
            WRect under = r;
            if (hasVp) {
                WRect cut;
                if (IntersectRect(&cut, &r, &vp)) {
                    under = cut;
                }
            }
            if (CMemBitmap* b = RepaintFromBackground(s, under)) {
                KeepStepBitmap(b);
            }
        }
        s->Move(unsigned(r.x), unsigned(r.y));
        s->SetUpdated(true);
    });
    if (done) {
        Stop();
        NotifyFrameEnd();
    }
    return 0;
}
