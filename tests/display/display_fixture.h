// A headless window with a window context and a screen buffer, and readers of the
// pictures the display draws, for the display tests.
#pragma once

#include <cstdint>
#include <vector>

#include "vexo/display/frame_surface.h"
#include "vexo/display/screen_buffer.h"
#include "vexo/platform/dc.h"
#include "vexo/platform/window.h"

namespace vexo::display::testing {

struct ScreenFixture {
    explicit ScreenFixture(int w = 200, int h = 150)
        : win(w, h), screen(&win), buffer(&screen, w, h) {}
    platform::CHeadlessWindow win;
    platform::CDrawContext screen;
    CScreenBuffer buffer;
};

// The colour (0xRRGGBB word, spare byte dropped) of a platform bitmap's pixel.
inline uint32_t PixelAt(const platform::Bitmap* b, int x, int y) {
    return b->Bits32()[size_t(y) * b->Width() + x] & 0xFFFFFF;
}
inline uint32_t PixelAt(CMemBitmap* b, int x, int y) {
    return PixelAt(b->GetBMP()->GetSafeHandle(), x, y);
}

// The records of a display list as (x, y, w, h, drawOp).
struct Rec {
    int x, y, w, h;
    unsigned op;
    bool operator==(const Rec&) const = default;
};
inline std::vector<Rec> Records(CFrameSurface& s) {
    std::vector<Rec> out;
    for (SDL_Rect* r = s.GetDirtyTable()->first; r; r = r->next)
        out.push_back({r->x, r->y, r->w, r->h, r->drawOp});
    return out;
}

}  // namespace vexo::display::testing
