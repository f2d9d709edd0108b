// Tiling commands and mask lists come from host programs' files and resources: parse any
// bytes and draw the result on a small surface, whatever the counts and sizes say.
#include <cstddef>
#include <cstdint>
#include <string>

#include "vexo/display/display_manage.h"
#include "vexo/display/tile_command.h"
#include "vexo/platform/window.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string command(reinterpret_cast<const char*>(data), size);
    vexo::display::ParseTileCommand(command.c_str());
    vexo::display::ParseMaskBlocks(command.c_str());

    static vexo::platform::CHeadlessWindow win(64, 64);
    static vexo::platform::CDrawContext screen(&win);
    static CScreenBuffer buffer(&screen, 64, 64);
    static CWidgetResource* image = [] {
        auto* pic = new CVexoBitmap;
        pic->CreateCompatibleBitmap(nullptr, 16, 8);
        auto* res = new CWidgetResource("fuzz", pic);
        res->mask1 = new CVexoBitmap;
        res->mask1->CreateCompatibleBitmap(nullptr, 8, 8);
        return res;
    }();
    WRect rc(0, 0, 48, 48), r(-8, -8, 80, 80);
    CFrameSurface s(&buffer, &rc);
    s.SetClipRect(&rc);
    s.DrawImage(image, &r, false, command.c_str());
    return 0;
}
