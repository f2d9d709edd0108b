// The ghost (reflection) and lift widgets.
#include "vexo/widgets/ghost_widget.h"

#include "vexo/widgets/container_widget.h"

namespace {

// Stops listener hearing the model it stands in. The source, whose garbage list deletes
// the ghost, still has its model while the list is cleared.
void Detach(ModelListener& l) {
    // A listener that was never added to a model has nothing to leave.
    if (l.model != nullptr) {
        l.model->RemoveListener(&l);
    }
}

}  // namespace

CGhostWidget::CGhostWidget() {
    isGhost = true;
    EnableBmpCache(true);
}

CGhostWidget::CGhostWidget(const CGhostWidget& o) : CWidget() {
    *this = o;
}

// The copy points at the same source but does not hear its model; AttachWidget is what subscribes
// a ghost.
CGhostWidget& CGhostWidget::operator=(const CGhostWidget& o) {
    if (this != &o) {
        CopySettingsFrom(o);
        source = o.source;
        distance = o.distance;
        mirrorPos = o.mirrorPos;
        mirrorSet = o.mirrorSet;
        contentDirty = true;
    }
    return *this;
}

CGhostWidget::~CGhostWidget() {
    Detach(listener);
}

// src must not be null. SetMyRect runs last because it needs source, and because no event comes
// until the source's rectangle next changes.
void CGhostWidget::AttachWidget(CWidget* src) {
    source = src;
    src->GetEventModel()->AddListener(GetEventListener());
    src->SetGhost(this);
    src->AddGarbage(this);
    SetMyRect();
}

void CGhostWidget::SetMyRect() {
    if (source == nullptr) {
        return;
    }
    WRect s;
    source->GetRect(&s);
    WRect r = s;
    r.z = 0;
    if (mirrorSet) {
        // Reflects the source about the line y = mirrorPos. With s.y 10, s.h 20 and mirrorPos 40
        // the source ends 10 above the line, and r.y = 40 + (40 - 10 - 20) = 50 starts 10 below
        // it.
        r.y = mirrorPos + (mirrorPos - s.y - s.h);
    } else {
        r.y = s.y + s.h + distance;
    }
    WRect old;
    // Read before SetRect, so that the repaint covers the place left as well as the place taken.
    GetRectAsScreen(&old);
    SetRect(&r, true);
    if (old.w == 0 || container == nullptr) {
        return;
    }
    WRect now, both;
    GetRectAsScreen(&now);
    UnionRect(&both, &old, &now);
    container->InvalidateRectAsScreen(&both, nullptr);
}

void CGhostWidget::HandleModelEvent(ModelEvent* e) {
    if (e != nullptr && e->type == WIDGET_EVENT_RECT_CHANGED) {
        SetMyRect();
    }
}

int CGhostWidget::Draw(CFrameSurface* s) {
    // The reflection blends the source's picture with what lies behind the ghost now:
    // either may have changed since the last paint, so no kept picture stands in for it.
    contentDirty = true;
    return CWidget::Draw(s);
}

int CGhostWidget::CustDraw(CFrameSurface* s) {
    if (source == nullptr) {
        return 0;
    }
    WRect r;
    GetRectAsScreen(&r);
    CMemoryFrameSurface* m = source->CreateMemoryFrameSurface(nullptr, false);
    if (m == nullptr) {
        return 0;
    }
    // The pixels behind the ghost must be taken before the picture is drawn over them.
    CMemBitmap* behind = s->CopySurface(&r);
    CMemBitmap* picture = m->GetSurfaceMemBitmap();
    picture->GetBMP()->DaoYin(behind->GetBMP(), true);
    m->SetRect(&r);
    WRect clip, drawn;
    s->GetClipRect(&clip);
    if (IntersectRect(&drawn, &r, &clip)) {
        s->DrawBmp(picture, &drawn);
    }
    // The surface and the copy are deleted here; picture comes from m and is not deleted on its
    // own.
    delete m;
    delete behind;
    return 0;
}

CTiShengWidget::CTiShengWidget(const CTiShengWidget& o) : CWidget() {
    *this = o;
}

CTiShengWidget& CTiShengWidget::operator=(const CTiShengWidget& o) {
    if (this != &o) {
        CopySettingsFrom(o);
        source = o.source;
    }
    return *this;
}

CTiShengWidget::~CTiShengWidget() {
    Detach(listener);
}

void CTiShengWidget::AttachWidget(CWidget* src) {
    source = src;
    src->GetEventModel()->AddListener(GetEventListener());
    src->AddGarbage(this);
}
