#include "vexo/display/screen_buffer.h"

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
    auto* rec = new SDL_Rect;
    rec->x = r->x;
    rec->y = r->y;
    rec->w = r->w;
    rec->h = r->h;
    rec->bitmap = bufferBitmap;
    dirty->Add(rec);
}

void CScreenBuffer::FlushToScreen() {
    if (!doubleBuffered) {
        return;
    }
    dirty->MergeNeighborRect();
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
