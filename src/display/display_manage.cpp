// The display manager: the current manager, surfaces for painting, their composition into
// the window, and the image cache.
#include "vexo/display/display_manage.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <vector>

#include "display/composite_plan.h"
#include "vexo/core/intrusive_list.h"
#include "vexo/display/draw_html.h"
#include "vexo/display/tile_command.h"
#include "vexo/platform/bitmap.h"
#include "vexo/platform/thread.h"

using vexo::core::ListOf;
using vexo::platform::CDrawContext;
using vexo::platform::kSrcCopy;

namespace {

// The current display manager. The free functions use it under g_currentLock, and a
// manager stops being current under it too, so a flush from the timer thread never
// reaches a manager that is being destroyed. Lock order: g_currentLock, then a manager's
// lock (then its window's pixel lock).
CMutex g_currentLock;
CDisplayManage* g_current VEXO_GUARDED_BY(g_currentLock) = nullptr;

unsigned CallingThread() {
    return vexo::platform::GetCurrentThreadId();
}

// The display managers with a window, for the end of a thread that painted on them.
// Never destroyed: a thread may end after the statics have gone.
std::vector<CDisplayManage*>& Managers() VEXO_REQUIRES(g_currentLock) {
    static auto* managers = new std::vector<CDisplayManage*>;
    return *managers;
}

// Lives as long as a thread that has a surface of its own listed: when the thread ends,
// its surfaces that it never ended lose their thread, so that the next flush drops them
// (another thread's surface is otherwise left for its own flush, which will not come).
struct ThreadSurfaceNote {
    bool armed = false;
    ~ThreadSurfaceNote() {
        if (armed) {
            CDisplayManage::ReleaseThreadSurfaces(CallingThread());
        }
    }
};
thread_local ThreadSurfaceNote tSurfaceNote;

vexo::platform::Font MakeTextFont() {
    vexo::platform::LogFont lf;
    lf.height = -13;  // a character height of 13, normal weight: the display's text font
    lf.weight = 400;
    std::strcpy(lf.faceName, "Tahoma");
    return vexo::platform::Font::Create(lf);
}

}  // namespace

CWidgetResource::CWidgetResource(const char* n, CVexoBitmap* img) : image(img) {
    std::strncpy(name, n, kMaxName);
    name[kMaxName] = '\0';
}

CWidgetResource::~CWidgetResource() {
    delete image;
    delete mask1;
    delete mask2;
}

int CWidgetResource::isMe(const char* n) const {
    return n && std::strcmp(name, n) == 0 ? 1 : 0;
}

CDisplayManage::CDisplayManage() = default;

CDisplayManage::CDisplayManage(HWND window, int width, int height) : font(MakeTextFont()) {
    {
        CLockGuard guard(g_currentLock);
        g_current = this;
        Managers().push_back(this);
    }
    windowDC = new CDrawContext(window);
    windowDC->SelectFont(font);
    screenBuffer = new CScreenBuffer(windowDC, width, height);
    screenBuffer->SetFont(&font);
}

CDisplayManage::~CDisplayManage() {
    {
        CLockGuard guard(g_currentLock);
        if (g_current == this) {
            g_current = nullptr;
        }
        std::erase(Managers(), this);
    }
    for (CWidgetResource* r = ListOf(resourceFirst, resourceLast, resourceCount).TakeAll(); r;) {
        CWidgetResource* next = r->next;
        delete r;
        r = next;
    }
    {
        CLockGuard guard(lock);
        for (CFrameSurface* s = ListOf(surfaceFirst, surfaceLast, surfaceCount).TakeAll(); s;) {
            CFrameSurface* next = s->next;
            delete s;
            s = next;
        }
    }
    delete screenBuffer;
    delete windowDC;
}

void CDisplayManage::InvalidateScreenRectFromDisplay(WRect* r, bool flag) {
    if (root) {
        root->InvalidateScreenRectFromDisplay(r, flag);
    }
}

void CDisplayManage::RegisterRootContainer(CWidgetDisplayInterface* r) {
    assert(r != nullptr);
    root = r;
}

void CDisplayManage::EraseScreen(WRect* r) {
    if (windowDC && windowDC->GetWindowTarget()) {
        vexo::platform::CWindowFrame frame(windowDC->GetWindowTarget());
        windowDC->FillSolidRect(r->x, r->y, r->w, r->h, vexo::platform::Color(backgroundColour));
    }
}

void CDisplayManage::GetClipRect(WRect* out) {
    if (CFrameSurface* s = GetCurFrameSurface()) {
        s->GetClipRect(out);
    }
}

void CDisplayManage::SetClipRect(WRect* in) {
    if (CFrameSurface* s = GetCurFrameSurface()) {
        s->SetClipRect(in);
    }
}

CFrameSurface* CDisplayManage::CreateNewOfflineSurface(WRect* r) {
    auto* s = new CFrameSurface(screenBuffer, r);
    s->threadId = CallingThread();
    return s;
}

CMemoryFrameSurface* CDisplayManage::CreateNewMemorySurface(WRect* r) {
    auto* s = new CMemoryFrameSurface(screenBuffer, r);
    s->threadId = CallingThread();
    return s;
}

CFrameSurface* CDisplayManage::BeginPaint(WRect* r) {
    CFrameSurface* s = CreateNewOfflineSurface(r);
    s->BeginPaint();
    return s;
}

void CDisplayManage::EndPaint(CFrameSurface* s) {
    s->EndPaint();
    s->MergeDirtyRect();
    AddFrameSurface(s);
    // This manager's own flush: the surface is listed here, whichever manager is current.
    FlushSurface();
}

CMemoryFrameSurface* CDisplayManage::BeginMemoryPaint(WRect* r) {
    CMemoryFrameSurface* s = CreateNewMemorySurface(r);
    s->BeginPaint();
    return s;
}

void CDisplayManage::EndMemoryPaint(CMemoryFrameSurface* s) {
    s->EndPaint();
    s->MergeDirtyRect();
}

CFrameSurface* CDisplayManage::FindThreadSurface(unsigned thread) {
    for (CFrameSurface* s = surfaceFirst; s; s = s->next) {
        if (s->threadId == thread && !s->IsPaintFinished()) {
            return s;
        }
    }
    return nullptr;
}

CFrameSurface* CDisplayManage::GetCurrentThreadFrameSurface(bool existingOnly, WRect* r) {
    const unsigned thread = CallingThread();
    {
        CLockGuard guard(lock);
        if (CFrameSurface* s = FindThreadSurface(thread)) {
            return s;
        }
    }
    if (existingOnly) {
        return nullptr;
    }
    // Created outside the lock: making a surface allocates its bitmap. Only this thread
    // lists surfaces for itself, so none can have appeared for it meanwhile.
    tSurfaceNote.armed = true;
    return AddFrameSurface(CreateNewOfflineSurface(r));
}

void CDisplayManage::ReleaseThreadSurfaces(unsigned thread) {
    CLockGuard current(g_currentLock);
    for (CDisplayManage* dm : Managers()) {
        CLockGuard guard(dm->lock);
        for (CFrameSurface* s = dm->surfaceFirst; s; s = s->next) {
            if (s->threadId == thread && !s->IsMemorySurface()) {
                s->threadId = 0;
            }
        }
    }
}

CFrameSurface* CDisplayManage::GetCurFrameSurface() {
    return GetCurrentThreadFrameSurface(/*existingOnly=*/true, nullptr);
}

bool CDisplayManage::IsListed(CFrameSurface* s) {
    return ListOf(surfaceFirst, surfaceLast, surfaceCount).Contains(s);
}

int CDisplayManage::IsFrameSurfaceAlreadyIn(CFrameSurface* s) {
    CLockGuard guard(lock);
    return IsListed(s) ? 1 : 0;
}

CFrameSurface* CDisplayManage::AddFrameSurface(CFrameSurface* s) {
    CLockGuard guard(lock);
    if (!s || IsListed(s)) {
        return s;
    }
    ListOf(surfaceFirst, surfaceLast, surfaceCount).PushBack(s);
    return s;
}

void CDisplayManage::Unlink(CFrameSurface* s) {
    ListOf(surfaceFirst, surfaceLast, surfaceCount).Unlink(s);
}

int CDisplayManage::RemoveFrameSurface(CFrameSurface* s) {
    CLockGuard guard(lock);
    if (!IsListed(s)) {
        return 0;
    }
    Unlink(s);
    return 1;
}

void CDisplayManage::ForgetWidget(void* widget) {
    CLockGuard guard(lock);
    for (CFrameSurface* s = surfaceFirst; s; s = s->next) {
        if (s->GetWidget() == widget) {
            s->SetWidget(nullptr);
        }
    }
}

int CDisplayManage::GetSurfaceCount() {
    CLockGuard guard(lock);
    return surfaceCount;
}

bool CDisplayManage::CheckInvariants() {
    CLockGuard guard(lock);
    return ListOf(surfaceFirst, surfaceLast, surfaceCount).CheckInvariants();
}

void CDisplayManage::SetOverlapExcluder(OverlapExcluder fn, void* context) {
    excluder_ = fn;
    excluderContext_ = context;
}

void CDisplayManage::CompositeRecord(CFrameSurface* s, SDL_Rect* r,
                                     vexo::display::CompositePlan& plan, const WRect* within) {
    WRect area(r->x, r->y, r->w, r->h);
    if (within && !IntersectRect(&area, &area, within)) {
        return;
    }
    WRect vp;
    if (s->GetViewPort(&vp) && !IntersectRect(&area, &area, &vp)) {
        return;
    }
    if (area.w <= 0 || area.h <= 0 || !r->bitmap) {
        return;
    }
    vexo::display::CompositeOp op;
    op.area = area;
    op.source = r->bitmap;
    op.sx = area.x;
    op.sy = area.y;
    r->bitmap->ScreenToClient(op.sx, op.sy);
    if ((s->GetAlpha() == 255 && r->alpha == 255) || r->background) {
        op.alpha = 255;  // a plain copy
    } else {
        // The blend of DrawTransparentBmp: the record's opacity below 255, else the
        // surface's (an opacity of 255 blends as a copy).
        op.alpha = (r->alpha < 255 ? r->alpha : s->GetAlpha()) & 0xFF;
    }
    plan.Add(op);
    screenBuffer->AddDirtyRect(&area);
}

void CDisplayManage::CompositeSurface(CFrameSurface* s, vexo::display::CompositePlan& plan,
                                      const std::vector<WRect>* within) {
    if (s->IsMemorySurface() && s->HasExcludedRects()) {
        s->ExcludeGivenRects();  // an animated surface: the tree was asked beforehand
    } else if (s->IsMemorySurface() && s->GetWidget() && excluder_) {
        excluder_(s, s->GetWidget(), excluderContext_);
    }
    CDirtyTable* list = s->GetDirtyTable();
    for (SDL_Rect* r = list->first; r;) {
        SDL_Rect* next = r->next;
        if (r->drawOp == kDrawOpSuspended) {
            r->drawOp = kDrawOpPersistent;
            r = next;
            continue;
        }
        WRect area(r->x, r->y, r->w, r->h), vp;
        const bool outside = s->GetViewPort(&vp) && !IntersectRect(nullptr, &area, &vp);
        if (within == nullptr) {
            CompositeRecord(s, r, plan);
        } else if (!r->background) {
            // A saved background is older than the tree's painting over it: only the
            // surface's own picture goes over that.
            for (const WRect& part : *within) {
                CompositeRecord(s, r, plan, &part);
            }
        }
        // A one-shot record outside the viewport waits for a flush that can draw it.
        if (r->drawOp == kDrawOpOnce && !outside) {
            list->Remove(r);
            delete r;
        }
        r = next;
    }
}

int CDisplayManage::FlushSurface() {
    CLockGuard guard(lock);
    if (surfaceCount <= 0 || !screenBuffer) {
        return 0;
    }
    const unsigned self = CallingThread();
    // The copies and blends run after every surface has been walked, so the surfaces to
    // delete wait for them (their bitmaps are the sources).
    vexo::display::CompositePlan plan(screenBuffer);
    CFrameSurface* doomed = nullptr;  // chained through their own next links
    // The tree's paintings are composed first and the animated (memory) surfaces over
    // them: a picture composed under a painting of its widget's container would stay
    // hidden until its next step (a card's turn repainting its place over a zoom that
    // grows across it). Those not updated are composed again where the tree was painted.
    std::vector<WRect> painted;  // disjoint
    std::vector<CFrameSurface*> composed;
    for (CFrameSurface* s = surfaceFirst; s;) {
        CFrameSurface* next = s->next;
        if (!s->IsMemorySurface() && !s->IsUpdated() && s->threadId != 0 && s->threadId != self) {
            // Another thread's own surface that it has not ended yet: it may be drawing
            // into it right now, so only its own flush (or a flush after its EndPaint)
            // may drop it. (A surface made outside the manager has no thread: 0.)
            s = next;
            continue;
        }
        if (s->IsUpdated() && s->IsMemorySurface()) {
            composed.push_back(s);
        } else if (s->IsUpdated()) {
            NotePainted(s, painted);
            CompositeSurface(s, plan);
        }
        s->SetPainFinish(true);
        s->SetUpdated(false);
        // A surface to be deleted leaves the list too, whatever its remove flag says:
        // deleting a listed surface would leave the list pointing at freed memory.
        if (s->IsRemove() || s->IsDestroy()) {
            Unlink(s);
        }
        if (s->IsDestroy()) {
            s->next = doomed;
            doomed = s;
        }
        s = next;
    }
    if (surfaceCount == 0) {
        surfaceFirst = surfaceLast = nullptr;
    }
    for (CFrameSurface* s : composed) {
        CompositeSurface(s, plan);  // a doomed one is deleted after the plan has run
    }
    RecomposeOver(painted, composed, plan);
    plan.Run();
    while (doomed) {
        CFrameSurface* after = doomed->next;
        delete doomed;
        doomed = after;
    }
    screenBuffer->FlushToScreen();
    return 0;
}

void CDisplayManage::NotePainted(CFrameSurface* s, std::vector<WRect>& painted) {
    for (SDL_Rect* r = s->GetDirtyTable()->first; r; r = r->next) {
        if (r->drawOp == kDrawOpSuspended || r->w <= 0 || r->h <= 0) {
            continue;
        }
        // Only the part not noted yet: the pieces stay disjoint, so that nothing is
        // composed twice over them.
        std::vector<WRect> pieces{WRect(r->x, r->y, r->w, r->h)};
        for (const WRect& d : painted) {
            std::vector<WRect> left;
            for (const WRect& p : pieces) {
                WRect cut;
                if (!IntersectRect(&cut, &p, &d)) {
                    left.push_back(p);
                    continue;
                }
                // What lies above, below, left and right of the cut.
                const int px1 = p.x + p.w, py1 = p.y + p.h, cx1 = cut.x + cut.w,
                          cy1 = cut.y + cut.h;
                if (cut.y > p.y) {
                    left.emplace_back(p.x, p.y, p.w, cut.y - p.y);
                }
                if (py1 > cy1) {
                    left.emplace_back(p.x, cy1, p.w, py1 - cy1);
                }
                if (cut.x > p.x) {
                    left.emplace_back(p.x, cut.y, cut.x - p.x, cut.h);
                }
                if (px1 > cx1) {
                    left.emplace_back(cx1, cut.y, px1 - cx1, cut.h);
                }
            }
            pieces.swap(left);
        }
        painted.insert(painted.end(), pieces.begin(), pieces.end());
    }
}

void CDisplayManage::RecomposeOver(const std::vector<WRect>& painted,
                                   const std::vector<CFrameSurface*>& composed,
                                   vexo::display::CompositePlan& plan) {
    if (painted.empty()) {
        return;
    }
    // The memory surfaces still listed (those to be removed have left the list above).
    for (CFrameSurface* s = surfaceFirst; s; s = s->next) {
        if (s->IsMemorySurface() && !s->IsRemove() && !s->IsDestroy() &&
            std::find(composed.begin(), composed.end(), s) == composed.end()) {
            CompositeSurface(s, plan, &painted);
        }
    }
}

CWidgetResource* CDisplayManage::AddResource(const char* name, CVexoBitmap* image,
                                             CVexoBitmap* mask1, CVexoBitmap* mask2) {
    // A longer name would be cut into a key that another path may share.
    if (!name || std::strlen(name) > size_t(CWidgetResource::kMaxName)) {
        return nullptr;
    }
    auto* r = new CWidgetResource(name, image);
    r->mask1 = mask1;
    r->mask2 = mask2;
    ListOf(resourceFirst, resourceLast, resourceCount).PushBack(r);
    return r;
}

CWidgetResource* CDisplayManage::GetResource(const char* name) {
    for (CWidgetResource* r = resourceFirst; r; r = r->next) {
        if (r->isMe(name)) {
            return r;
        }
    }
    return nullptr;
}

namespace {

// A new picture compatible with dc holding block b of picture, or null.
CVexoBitmap* CutMask(CDrawContext* dc, CVexoBitmap* picture, const vexo::display::MaskBlock& b) {
    auto* mask = new CVexoBitmap(0xFFFFFF);
    if (b.w <= 0 || b.h <= 0 || !mask->CreateCompatibleBitmap(dc, b.w, b.h)) {
        delete mask;
        return nullptr;
    }
    CDrawContext src, dst;
    src.SelectBitmap(picture->GetSafeHandle());
    dst.SelectBitmap(mask->GetSafeHandle());
    dst.BitBlt(0, 0, b.w, b.h, &src, b.x, b.y, kSrcCopy);
    src.SelectBitmap(nullptr);
    dst.SelectBitmap(nullptr);
    return mask;
}

}  // namespace

void* CDisplayManage::LoadImageA(const char* path, const char* options) {
    if (!path) {
        return nullptr;
    }
    if (CWidgetResource* r = GetResource(path)) {
        return r;
    }
    CVexoBitmap* image = nullptr;
    if (auto* handle = CVexoBitmap::LoadImageFile(path, 0xFFFFFFFF)) {
        image = new CVexoBitmap(0xFFFFFF);
        image->Attach(handle);
    }
    CWidgetResource* r = AddResource(path, image, nullptr, nullptr);
    if (!r) {
        delete image;
        return nullptr;
    }
    if (!image) {
        return r;  // nothing to draw, remembered so the file is not tried again
    }
    r->width = image->GetSafeHandle()->Width();
    r->height = image->GetSafeHandle()->Height();
    const auto blocks = vexo::display::ParseMaskBlocks(options);
    for (size_t i = 0; i < blocks.size(); ++i) {
        CVexoBitmap* m = CutMask(windowDC, image, blocks[i]);
        if (i == 0) {
            r->mask1 = m;
        } else {
            delete r->mask2;
            r->mask2 = m;
        }
    }
    return r;
}

CDisplayManage* GetCurrentDisplay() {
    CLockGuard guard(g_currentLock);
    return g_current;
}

void FlushCurrentDisplay() {
    CLockGuard guard(g_currentLock);
    if (g_current) {
        g_current->FlushSurface();
    }
}

void AddSurfaceToCurrentDisplay(CFrameSurface* s) {
    CLockGuard guard(g_currentLock);
    if (g_current) {
        g_current->AddFrameSurface(s);
    }
}

namespace vexo::display {
void WithCurrentDisplay(void (*fn)(CDisplayManage* dm, void* context), void* context) {
    CLockGuard guard(g_currentLock);
    fn(g_current, context);
}
}  // namespace vexo::display
