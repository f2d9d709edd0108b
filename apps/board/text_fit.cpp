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

// A context in the display's font; false when the display has none. A context of our
// own: the buffer's may be drawing on the animation thread.
bool FontContext(CDisplayManage* dm, vexo::platform::CDrawContext& dc) {
    CScreenBuffer* buffer = dm != nullptr ? dm->GetScreenBuffer() : nullptr;
    if (buffer == nullptr || buffer->GetFont() == nullptr) {
        return false;
    }
    dc.SelectFont(*buffer->GetFont());
    return true;
}

int WidthOf(vexo::platform::CDrawContext& dc, const std::string& text, size_t n) {
    return int(dc.GetTextExtent(text.c_str(), int(n)).cx);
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

std::string Ellipsized(CDisplayManage* dm, const std::string& text, int width) {
    vexo::platform::CDrawContext dc;
    if (!FontContext(dm, dc) || WidthOf(dc, text, text.size()) <= width) {
        return text;
    }
    static const std::string kEllipsis = "\u2026";
    const int room = width - WidthOf(dc, kEllipsis, kEllipsis.size());
    if (room < 0) {
        return "";
    }
    // The longest prefix that fits, by halving over the byte count; then back to the
    // start of a character.
    size_t lo = 0, hi = text.size();
    while (lo < hi) {
        const size_t mid = (lo + hi + 1) / 2;
        if (WidthOf(dc, text, mid) <= room) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    while (lo > 0 && (static_cast<unsigned char>(text[lo]) & 0xC0) == 0x80) {
        --lo;
    }
    size_t end = lo;
    while (end > 0 && text[end - 1] == ' ') {
        --end;  // no gap before the ellipsis
    }
    return text.substr(0, end) + kEllipsis;
}

}  // namespace vexo::board
