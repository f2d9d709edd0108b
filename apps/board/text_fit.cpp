// Centres a line of plain text in a rectangle by measuring it in the display's font.
#include "board/text_fit.h"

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

}  // namespace vexo::board
