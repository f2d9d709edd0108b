// Markup text from peers (player names, chat in a lobby) reaches DrawHTML: any bytes, any
// flags, any box, measured and drawn.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vexo/display/draw_html.h"
#include "vexo/platform/dc.h"

using namespace vexo::platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 12) {
        return 0;
    }
    int16_t v[4];
    std::memcpy(v, data, 8);
    uint32_t flags;
    std::memcpy(&flags, data + 8, 4);
    const char* text = reinterpret_cast<const char*>(data + 12);
    const int len = int(size - 12);

    static Bitmap* bmp = Bitmap::CreateColor(96, 48);
    CDrawContext dc;
    dc.SelectBitmap(bmp);
    dc.SetBkMode(kTransparent);
    dc.MoveTo(v[0] / 8, v[1] / 8);
    Rect r{v[0], v[1], v[0] + v[2], v[1] + v[3]};
    DrawHTML(&dc, text, len, (flags & 0x80000000u) ? nullptr : &r, flags & 0xFFFF);
    Rect calc = r;
    DrawHTML(&dc, text, len, &calc, (flags & 0xFFFF) | 0x400);
    return 0;
}
