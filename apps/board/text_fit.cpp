// Centres a line of plain text in a rectangle by measuring it in the display's font.
#include "board/text_fit.h"

#include "vexo/display/draw_html.h"
#include "vexo/platform/dc.h"

namespace vexo::board {

WRect CentredText(CDisplayManage* dm, const std::string& text, const WRect& r) {
    CScreenBuffer* buffer = dm != nullptr ? dm->GetScreenBuffer() : nullptr;
    if (buffer == nullptr || buffer->GetFont() == nullptr) {
        return r;
    }
    // A context of our own: the buffer's may be drawing on the animation thread.
    vexo::platform::CDrawContext dc;
    dc.SelectFont(*buffer->GetFont());
    const vexo::platform::Size size = dc.GetTextExtent(text.c_str(), int(text.size()));
    if (size.cx <= 0) {
        return r;
    }
    const int w = int(size.cx), h = int(size.cy);
    return WRect(r.x + (r.w - w) / 2, r.y + (r.h - h) / 2, w + 2, h + 2);
}

int MarkupHeight(CDisplayManage* dm, const std::string& markup, int width) {
    CScreenBuffer* buffer = dm != nullptr ? dm->GetScreenBuffer() : nullptr;
    if (buffer == nullptr || buffer->GetFont() == nullptr || width <= 0) {
        return 0;
    }
    vexo::platform::CDrawContext dc;
    dc.SelectFont(*buffer->GetFont());
    vexo::platform::Rect r{0, 0, width, 0};
    DrawHTML(&dc, markup.c_str(), int(markup.size()), &r,
             vexo::platform::kDtWordBreak | vexo::platform::kDtCalcRect);
    return r.bottom - r.top;
}

}  // namespace vexo::board
