// Centres a line of plain text in a rectangle by measuring it in the display's font.
#include "board/text_fit.h"

#include "vexo/display/draw_html.h"
#include "vexo/platform/dc.h"
#include "vexo/widgets/theme.h"

namespace vexo::board {

namespace {

const vexo::platform::Font* FontOf(CDisplayManage* dm) {
    CScreenBuffer* buffer = dm != nullptr ? dm->GetScreenBuffer() : nullptr;
    return buffer != nullptr ? buffer->GetFont() : nullptr;
}

}  // namespace

WRect CentredText(CDisplayManage* dm, const std::string& text, const WRect& r) {
    return vexo::widgets::CentredTextRect(FontOf(dm), text, r);
}

int TextWidth(CDisplayManage* dm, const std::string& text) {
    return vexo::widgets::PlainTextWidth(FontOf(dm), text);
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
