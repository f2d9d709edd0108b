// The screen buffer: the rectangles written since the last flush, merged and copied to
// the window.
#include "vexo/display/screen_buffer.h"

#include <cstdint>
#include <optional>

#include "vexo/platform/window.h"

using vexo::platform::kSrcCopy;

CScreenBuffer::CScreenBuffer(CDC* screen, int width, int height)
    : width(width), height(height), screenDC(screen), dirty(new CDirtyTable) {
    const WRect rc(0, 0, width, height);
    bufferBitmap = new CMemBitmap(screen, &rc);
}

CScreenBuffer::~CScreenBuffer() {
    delete bufferBitmap;
    delete dirty;
}

CScreenBuffer::CDC* CScreenBuffer::CreateBufferDC() {
    if (!doubleBuffered) {
        return screenDC;
    }
    auto* dc = new CDC;
    dc->CreateCompatibleDC(screenDC);
    dc->SelectBitmap(bufferBitmap->GetBMP()->GetSafeHandle());
    return dc;
}

void CScreenBuffer::ReleaseBufferDC(CDC* dc) {
    if (dc != screenDC) {
        delete dc;
    }
}

void CScreenBuffer::AddDirtyRect(const WRect* r) {
    if (!doubleBuffered) {
        return;
    }
    // Only the buffer's own pixels can be copied: what lies outside is dropped here, so
    // that it neither costs a copy nor keeps a covered rectangle from being dropped.
    const WRect bounds(0, 0, width, height);
    WRect in;
    if (!IntersectRect(&in, r, &bounds)) {
        return;
    }
    auto* rec = new SDL_Rect;
    rec->x = in.x;
    rec->y = in.y;
    rec->w = in.w;
    rec->h = in.h;
    rec->bitmap = bufferBitmap;
    dirty->Add(rec);
}

namespace {

// The search for covered rectangles is quadratic: past this many it is skipped (a frame
// usually has a handful).
constexpr int kMaxPrunedRects = 256;

bool Inside(const SDL_Rect* inner, const SDL_Rect* outer) {
    return inner->x >= outer->x && inner->y >= outer->y &&
           int64_t(inner->x) + inner->w <= int64_t(outer->x) + outer->w &&
           int64_t(inner->y) + inner->h <= int64_t(outer->y) + outer->h;
}

// Drops every rectangle that another one covers (of two equal ones, the later): a
// translucent surface over a full-window background would otherwise be copied twice.
// Quadratic, so only for the usual short lists.
void DropCovered(CDirtyTable* t) {
    if (t->GetCount() > kMaxPrunedRects) {
        return;
    }
    for (SDL_Rect* r = t->first; r;) {
        SDL_Rect* next = r->next;
        bool covered = r->w <= 0 || r->h <= 0;
        for (SDL_Rect* o = t->first; o != r && !covered; o = o->next) {
            covered = Inside(r, o);  // an earlier one, equal or larger
        }
        for (SDL_Rect* o = r->next; o && !covered; o = o->next) {
            covered = Inside(r, o) && !Inside(o, r);  // a later one, strictly larger
        }
        if (covered) {
            t->Remove(r);
            delete r;
        }
        r = next;
    }
}

}  // namespace

void CScreenBuffer::FlushToScreen() {
    if (!doubleBuffered) {
        return;
    }
    dirty->MergeNeighborRect();
    DropCovered(dirty);
    if (dirty->GetCount() == 0) {
        return;
    }
    CDC* buffer = CreateBufferDC();
    {
        // One frame of the window: a present on another thread sees all of it or none.
        std::optional<vexo::platform::CWindowFrame> frame;
        if (screenDC->GetWindowTarget()) {
            frame.emplace(screenDC->GetWindowTarget());
        }
        for (SDL_Rect* r = dirty->first; r; r = r->next) {
            screenDC->BitBlt(r->x, r->y, r->w, r->h, buffer, r->x, r->y, kSrcCopy);
        }
    }
    ReleaseBufferDC(buffer);
    dirty->Clear();
}
