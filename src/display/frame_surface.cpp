// Construction, flags, the display list and the transforms of frame surfaces. The drawing
// operations are in surface_draw.cpp.
#include "vexo/display/frame_surface.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>
#include <new>
#include <vector>

#include "vexo/core/memory.h"
#include "vexo/core/thread_annotations.h"
#include "vexo/platform/thread.h"
#include "vexo/platform/window.h"

using vexo::platform::kSrcCopy;

namespace {

// Saturates instead of wrapping, for the 64-bit sums in Move: 2147483647 + 10 stays 2147483647.
int ClampInt(int64_t v) {
    return int(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
}

// Truncation toward zero, saturated (NaN gives 0).
int TruncSat(float f) {
    if (std::isnan(f)) {
        return 0;
    }
    // As a float the literal rounds up to 2147483648, the first value an int cannot hold. The
    // largest float below it is 2147483520, which converts exactly, so nothing between the two
    // tests can overflow the cast.
    if (f >= 2147483647.0f) {
        return INT_MAX;
    }
    if (f <= -2147483648.0f) {
        return INT_MIN;
    }
    return int(f);
}

// IsRectContain answers with one of the pointers it was given, so its result is matched by address
// against the local copy. Equal rectangles count as contained through the first test.
bool Contains(const WRect& outer, const WRect& inner) {
    WRect a = outer, b = inner;
    return CRectOp::IsRectSame(&a, &b) || CRectOp::IsRectContain(&a, &b) == &a;
}

}  // namespace

// Holds plain pointers: destroying the surface frees the list but not the bitmaps in it.
struct CFrameSurface::State {
    // The saved backgrounds in list order, each once. The list is the surface's own: a
    // capture that several surfaces restore from stands in each of their lists.
    std::vector<CMemBitmap*> backgrounds;
    // Given by the UI thread, read by a flush on any thread.
    mutable CMutex excludeLock;
    // Replaced as a whole by SetExcludedRects, never edited in place.
    std::vector<WRect> excluded VEXO_GUARDED_BY(excludeLock);
};

// buffer may be null, which leaves the bitmap without a reference context; rc may not, as it is
// read here.
CFrameSurface::CFrameSurface(CScreenBuffer* buffer, const WRect* rc)
    : screenBuffer(buffer), dirty(new CDirtyTable), state_(std::make_unique<State>()) {
    // Must exist before SetRect, which writes through it.
    surfaceBitmap = new CMemBitmap(buffer ? buffer->GetScreenCDC() : nullptr, rc);
    SetRect(rc);
    clipRect = *rc;  // drawing clips its pixels: until told otherwise, to the surface
}

// Deletes the bitmap installed at this moment; one swapped out earlier by SetSurfaceBitmap is no
// longer reachable from here.
CFrameSurface::~CFrameSurface() {
    delete surfaceBitmap;
    delete dirty;
}

void CFrameSurface::RemoveBackGroundDirtyRect() {
    for (SDL_Rect* r = dirty->first; r;) {
        SDL_Rect* next = r->next;
        if (r->background) {
            dirty->Remove(r);
            delete r;
        }
        r = next;
    }
}

// An alpha of -1 stands for the surface's own alpha, and a null source for the surface bitmap
// current at this call. The record stores that pointer, so a later SetSurfaceBitmap does not
// redirect it.
void CFrameSurface::AddDirtyRect(const WRect* rc, int a, CMemBitmap* source, bool toHead,
                                 bool plusOffset, bool background) {
    auto* r = new SDL_Rect;
    r->x = rc->x;
    r->y = rc->y;
    r->w = rc->w;
    r->h = rc->h;
    r->alpha = a == -1 ? alpha : a;
    r->bitmap = source ? source : surfaceBitmap;
    r->plusOffset = plusOffset;
    r->background = background;
    if (toHead) {
        dirty->AddToHead(r);
    } else {
        dirty->Add(r);
    }
}

// Alpha and bitmap are the surface's own. The result of the intersection is not tested, so one
// record is added per call even when the drawing fell wholly outside the clip.
void CFrameSurface::AddDrawnRect(const WRect& r, bool clip) {
    WRect rec = r;
    if (clip) {
        IntersectRect(&rec, &r, &clipRect);
    }
    AddDirtyRect(&rec, -1, nullptr, /*toHead=*/false, /*plusOffset=*/true, /*background=*/false);
}

void CFrameSurface::SetViewPort(const WRect* vp) {
    viewport = *vp;
    hasViewport = true;
}

// Writes out in either case; only the return value tells whether a viewport was ever set.
bool CFrameSurface::GetViewPort(WRect* out) const {
    *out = viewport;
    return hasViewport;
}

// Matches by pointer and takes background records too. The next link is read first because the
// record is deleted inside the loop.
void CFrameSurface::RemoveRect(CMemBitmap* b) {
    for (SDL_Rect* r = dirty->first; r;) {
        SDL_Rect* next = r->next;
        if (r->bitmap == b) {
            dirty->Remove(r);
            delete r;
        }
        r = next;
    }
}

// Ownership of the old bitmap passes to the caller. Neither rect nor the existing records are
// changed: the records go on naming the old bitmap, so RemoveRect must drop them before it is
// deleted, and CheckInvariants holds only if the new bitmap has the surface's rectangle.
CMemBitmap* CFrameSurface::SetSurfaceBitmap(CMemBitmap* b) {
    assert(b != nullptr);
    CMemBitmap* old = surfaceBitmap;
    surfaceBitmap = b;
    return old;
}

CFrameSurface::CDC* CFrameSurface::GetScreenCDC() {
    return screenBuffer ? screenBuffer->GetScreenCDC() : nullptr;
}

// SetPainFinish comes first because it raises the remove and destroy flags whatever its argument;
// called after the next two lines it would leave both raised.
void CFrameSurface::EndPaint() {
    SetPainFinish(false);
    SetDestroyFlag(false);
    SetRemoveFlag(false);
    SetUpdated(true);
}

void CFrameSurface::SetPainFinish(bool b) {
    paintFinished = b;
    removeFlag = true;
    destroyFlag = true;
}

// Sets the bitmap's rectangle and the surface's copy together; CheckInvariants compares the two.
void CFrameSurface::SetRect(const WRect* rc) {
    surfaceBitmap->SetRect(rc);
    rect = *rc;
}

void CFrameSurface::GetRect(WRect* out) const {
    surfaceBitmap->GetRect(out);
}

void CFrameSurface::GetBitBltOffset(int& x, int& y) const {
    x = bltOffsetX;
    y = bltOffsetY;
}

void CFrameSurface::SetBitBltOffset(int x, int y) {
    bltOffsetX = x;
    bltOffsetY = y;
}

void CFrameSurface::MergeDirtyRect() {
    dirty->MergeNeighborRect();
}

// Swaps all records of the surface bitmap for one that covers it whole; records of other bitmaps
// stay. Removal has to come first, or it would take the new record as well.
void CFrameSurface::Aggregate() {
    RemoveRect(surfaceBitmap);
    AddDirtyRect(&surfaceBitmap->rect, -1, nullptr, /*toHead=*/false, /*plusOffset=*/true,
                 /*background=*/false);
}

// Cuts ex out of each record that is not suspended. With two pieces left, a persistent record A
// becomes A (suspended), p0, p1, the pieces being one-shot. A second call with another rectangle
// then passes over A and replaces p0 and p1 by their own pieces.
void CFrameSurface::ReCalSurfaceByExcludeRect(const WRect* ex) {
    SDL_Rect* r = dirty->first;
    while (r) {
        // Taken before the inserts, so the new pieces are not visited again in this pass.
        SDL_Rect* next = r->next;
        if (r->drawOp == kDrawOpSuspended) {
            r = next;
            continue;
        }
        const WRect area(r->x, r->y, r->w, r->h);
        WRect* pieces = nullptr;
        const int n = CRectOp::CalDirty(&area, ex, pieces);
        if (n == kCalDirtyNoMemory) {
            // The pieces could not be computed: keep the record as it is, so it is drawn
            // whole rather than read as covered.
            r = next;
            continue;
        }
        const bool once = r->drawOp == kDrawOpOnce;
        // Moves along with each insert, so the pieces stand directly behind r in the order
        // computed and keep r's place among the other records.
        SDL_Rect* pos = r;
        for (int i = 0; i < n; ++i) {
            SDL_Rect* c = r->Clone();
            c->x = pieces[i].x;
            c->y = pieces[i].y;
            c->w = pieces[i].w;
            c->h = pieces[i].h;
            c->drawOp = kDrawOpOnce;
            dirty->InsertAfter(pos, c);
            pos = c;
        }
        VEXO_FREE(pieces);
        // A one-shot record is used up by its pieces, and with n == 0 it simply disappears. A
        // persistent one stays in the list, only suspended.
        if (once) {
            dirty->Remove(r);
            delete r;
        } else {
            r->drawOp = kDrawOpSuspended;
        }
        r = next;
    }
}

// Goes by records, not by bitmaps: a bitmap named by two records is saved twice. Restore and the
// transforms below walk the list in the same way.
void CFrameSurface::Save() {
    for (SDL_Rect* r = dirty->first; r; r = r->next) {
        if (!r->background && r->bitmap) {
            r->bitmap->GetBMP()->Save();
        }
    }
}

void CFrameSurface::Restore() {
    for (SDL_Rect* r = dirty->first; r; r = r->next) {
        if (!r->background && r->bitmap) {
            r->bitmap->GetBMP()->Restore();
        }
    }
}

// Mode 1 zooms in; every other value, 0 included, zooms out.
void CFrameSurface::Zoom(unsigned mode, float f) {
    for (SDL_Rect* r = dirty->first; r; r = r->next) {
        if (r->background || !r->bitmap) {
            continue;
        }
        if (mode == 1) {
            r->bitmap->GetBMP()->ZoomIn(f);
        } else {
            r->bitmap->GetBMP()->ZoomOut(f);
        }
    }
}

void CFrameSurface::Stretch(float sx, float sy) {
    for (SDL_Rect* r = dirty->first; r; r = r->next) {
        if (r->background || !r->bitmap) {
            continue;
        }
        r->bitmap->GetBMP()->Stretch(sx, sy);
        // Read back from the pixels instead of computed from sx and sy, so the record agrees with
        // whatever size the bitmap really has now.
        r->w = r->bitmap->PixelWidth();
        r->h = r->bitmap->PixelHeight();
    }
}

void CFrameSurface::Rotate(float a, float b) {
    for (SDL_Rect* r = dirty->first; r; r = r->next) {
        if (!r->background && r->bitmap) {
            r->bitmap->GetBMP()->Rotate_y(a, b, 255);
        }
    }
}

// Shears each bitmap in place by f cut to an integer (3.7 gives 3, -3.7 gives -3), then takes the
// new size over into the record. The return value is always null, so there is nothing to own.
CMemBitmap* CFrameSurface::FilpSurface(float f) {
    for (SDL_Rect* r = dirty->first; r; r = r->next) {
        if (r->background || !r->bitmap) {
            continue;
        }
        r->bitmap->FlipBmp(TruncSat(f));
        r->w = r->bitmap->rect.w;
        r->h = r->bitmap->rect.h;
    }
    return nullptr;
}

// Shifts the records by the distance the surface travels, so each keeps its place relative to it.
// From x = 10, an argument of 4294967291 means -5: dx is -15 and a record at 30 goes to 15.
void CFrameSurface::Move(unsigned x, unsigned y) {
    WRect rc;
    GetRect(&rc);
    // The unsigned arguments carry signed screen positions.
    const int nx = int(x), ny = int(y);
    // In 64 bits because the distance between two int positions can exceed the int range.
    const int64_t dx = int64_t(nx) - rc.x, dy = int64_t(ny) - rc.y;
    rc.x = nx;
    rc.y = ny;
    SetRect(&rc);
    for (SDL_Rect* r = dirty->first; r; r = r->next) {
        if (!r->background) {
            r->x = ClampInt(r->x + dx);
            r->y = ClampInt(r->y + dy);
        }
    }
}

// Copies the ends and size of the list into the plain fields. Has to follow every change of the
// list, or those fields would name bitmaps no longer in it.
void CFrameSurface::MirrorBackgrounds() {
    const std::vector<CMemBitmap*>& list = state_->backgrounds;
    backgroundFirst = list.empty() ? nullptr : list.front();
    backgroundLast = list.empty() ? nullptr : list.back();
    backgroundCount = int(list.size());
}

void CFrameSurface::UnlinkBackground(CMemBitmap* b) {
    std::erase(state_->backgrounds, b);
    MirrorBackgrounds();
}

// Null starts the walk, and null ends it. A bitmap not in the list also gives null, so fetch the
// successor before unlinking the current one.
CMemBitmap* CFrameSurface::NextBackGround(const CMemBitmap* b) const {
    const std::vector<CMemBitmap*>& list = state_->backgrounds;
    if (!b) {
        return list.empty() ? nullptr : list.front();
    }
    auto it = std::find(list.begin(), list.end(), b);
    return it == list.end() || it + 1 == list.end() ? nullptr : *(it + 1);
}

// Marked entries only leave this list; their bitmaps are not deleted, since other surfaces may
// still list them.
void CFrameSurface::MergeBackGroundBmp() {
    std::vector<CMemBitmap*>& list = state_->backgrounds;
    if (list.empty()) {
        return;
    }
    // The marks are this list's own (a bitmap's redundant flag would be shared with the
    // other surfaces that list it).
    std::vector<char> marked(list.size(), 0);
    size_t prev = 0;
    for (size_t cur = 1; cur < list.size(); ++cur) {
        WRect* inner = CRectOp::IsRectContain(&list[prev]->rect, &list[cur]->rect);
        if (!inner) {
            continue;
        }
        marked[inner == &list[cur]->rect ? cur : prev] = 1;
        prev = cur;
    }
    // Compacts in place, in order: kept never passes i, so no unread entry is overwritten. Marks
    // 0, 1, 0 over A, B, C leave A, C.
    size_t kept = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        if (!marked[i]) {
            list[kept++] = list[i];
        }
    }
    list.resize(kept);
    MirrorBackgrounds();
}

// The copy is placed at rc in screen coordinates and belongs to the caller.
CMemBitmap* CFrameSurface::CopySurface(const WRect* rc) {
    auto* b = new CMemBitmap(GetScreenCDC(), rc);
    b->CopyBitmap(surfaceBitmap);
    return b;
}

CMemBitmap* CFrameSurface::GetMemBitmap(const WRect* rc) {
    return CopySurface(rc);
}

// With a null b, captures the screen at rc into a new bitmap; with no screen it is listed without
// a capture. A given b is listed as it is and rc is not used.
CMemBitmap* CFrameSurface::AddBackGround(const WRect* rc, CMemBitmap* b) {
    const bool made = b == nullptr;
    if (!b) {
        b = new CMemBitmap(GetScreenCDC(), rc);
        if (CDC* screen = GetScreenCDC()) {
            CDC* dc = b->CreateMemDC();
            if (auto* win = screen->GetWindowTarget()) {
                // Read as a present would: not while a frame is half written.
                vexo::platform::CRecursiveLockGuard pixels(win->PixelLock());
                dc->BitBlt(0, 0, rc->w, rc->h, screen, rc->x, rc->y, kSrcCopy);
            } else {
                dc->BitBlt(0, 0, rc->w, rc->h, screen, rc->x, rc->y, kSrcCopy);
            }
            b->ReleaseMemDC(dc);
        }
    }
    std::vector<CMemBitmap*>& list = state_->backgrounds;
    // Keeps each bitmap in the list once; adding it again just returns it.
    if (std::find(list.begin(), list.end(), b) == list.end()) {
        try {
            list.push_back(b);
        } catch (const std::bad_alloc&) {
            // Only a bitmap made by this call is deleted; one passed in remains the caller's.
            if (made) {
                delete b;
            }
            return nullptr;
        }
    }
    MirrorBackgrounds();
    return b;
}

// Takes the first listed background that contains rc, without comparing sizes, so list order
// decides. The result is a fresh copy the caller owns.
CMemBitmap* CFrameSurface::GetBestFitBackGround(const WRect* rc) {
    for (CMemBitmap* bg : state_->backgrounds) {
        if (Contains(bg->rect, *rc)) {
            auto* b = new CMemBitmap(GetScreenCDC(), rc);
            b->CopyBitmap(bg);
            return b;
        }
    }
    return nullptr;
}

// The copy is made before locking, so a failed allocation leaves the old set in force and the lock
// is held just for the swap. The old rectangles are freed after the guard has released. A count of
// zero or less clears the set.
bool CFrameSurface::SetExcludedRects(const WRect* rects, int n) {
    std::vector<WRect> copy;
    try {
        copy.assign(rects, rects + std::max(n, 0));
    } catch (const std::bad_alloc&) {
        return false;
    }
    CLockGuard guard(state_->excludeLock);
    state_->excluded.swap(copy);
    return true;
}

// The answer can be out of date once the lock is released.
bool CFrameSurface::HasExcludedRects() const {
    CLockGuard guard(state_->excludeLock);
    return !state_->excluded.empty();
}

void CFrameSurface::ExcludeGivenRects() {
    // Only rectangles that meet a record: any other would still split every persistent
    // record into a suspended one and a one-shot copy.
    WRect drawn;
    // The first live record sets the box, so an unset rectangle never joins the union.
    bool any = false;
    for (SDL_Rect* r = dirty->first; r; r = r->next) {
        if (r->drawOp == kDrawOpSuspended) {
            continue;
        }
        WRect a(r->x, r->y, r->w, r->h);
        if (any) {
            UnionRect(&drawn, &drawn, &a);
        } else {
            drawn = a;
            any = true;
        }
    }
    if (!any) {
        return;
    }
    CLockGuard guard(state_->excludeLock);
    for (WRect ex : state_->excluded) {
        // Tested against the bounding box of the live records: with records at x 0 to 10 and 90 to
        // 100, a rectangle at 40 to 50 still passes. The box need not be recomputed as records are
        // cut, since pieces lie inside their records.
        if (IntersectRect(nullptr, &ex, &drawn)) {
            ReCalSurfaceByExcludeRect(&ex);
        }
    }
}

bool CFrameSurface::CheckInvariants() const {
    WRect r;
    GetRect(&r);
    // GetRect reads the bitmap's rectangle, so this compares it with the surface's own copy.
    return dirty->CheckInvariants() && CRectOp::IsRectSame(&r, &rect);
}

CMemoryFrameSurface::CMemoryFrameSurface(CScreenBuffer* buffer, const WRect* rc)
    : CFrameSurface(buffer, rc) {
    isMemory = true;
}

CMemoryFrameSurface::~CMemoryFrameSurface() = default;

// Differs from the base in passing false to SetUpdated.
void CMemoryFrameSurface::EndPaint() {
    SetPainFinish(false);
    SetDestroyFlag(false);
    SetRemoveFlag(false);
    SetUpdated(false);
}

// Unlike the base version, leaves the remove and destroy flags alone.
void CMemoryFrameSurface::SetPainFinish(bool b) {
    paintFinished = b;
}
