// Text that peers send (names, chat) reaches DrawText: any bytes, any flags, any box.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vexo/platform/dc.h"

using namespace vexo::platform;

// Takes the box, flags and font from the first 12 bytes and passes the rest as text, with an
// explicit length because it has no terminator, to DrawText, TextOut and GetTextExtent; nothing is
// compared, so only a crash or sanitizer report counts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 12) {
        return 0;
    }
    int16_t v[4];
    std::memcpy(v, data, 8);
    uint32_t flags;
    std::memcpy(&flags, data + 8, 4);
    const char* text = reinterpret_cast<const char*>(data + 12);
    int len = int(size - 12);

    static Bitmap* bmp = Bitmap::CreateColor(64, 32);
    static Bitmap* mask = Bitmap::CreateMask(16, 16);
    CDrawContext dc;
    dc.SelectBitmap((flags & 0x80000000u) ? mask : bmp);
    dc.SetBkMode((flags & 0x40000000u) ? kOpaque : kTransparent);
    dc.SetWindowOrg(v[0] / 4, v[1] / 4);
    LogFont lf;
    // Bits 16 to 23 are read as signed, so 0xF4 gives a height of -12.
    lf.height = int8_t(flags >> 16);
    lf.weight = (flags & 0x01000000u) ? 700 : 400;
    lf.italic = flags & 0x02000000u;
    lf.underline = flags & 0x04000000u;
    dc.SelectFont(Font::Create(lf));
    Rect r{v[0], v[1], v[0] + v[2], v[1] + v[3]};
    dc.DrawText(text, len, &r, flags & 0xFFFF);
    dc.TextOut(v[2], v[3], text, len);
    dc.GetTextExtent(text, len);
    return 0;
}
