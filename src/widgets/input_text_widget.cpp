// CInputTextWidget: a one-line text field with focus, typed text and editing keys.
#include <algorithm>
#include <cstring>

#include "vexo/platform/input.h"
#include "vexo/widgets/basic_widgets.h"
#include "vexo/widgets/container_widget.h"
#include "vexo/widgets/paint.h"
#include "vexo/widgets/theme.h"

namespace {

namespace p = vexo::platform;

// Used only by the unframed field; a framed one takes its side margin from the theme's padding.
constexpr int kPadding = 3;

// In UTF-8 the bytes after a character's first have the form 10xxxxxx. For é, stored as C3 A9, C3
// masks to C0 (a first byte) and A9 to 80 (a continuation). The caret code relies on this to step
// over whole characters.
bool IsContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Clears the focus of every widget of the tree under w except keep.
void DropFocusBelow(CWidget* w, CWidget* keep) {
    if (w != keep && w->IsFocus()) {
        w->LostFocus();
    }
    if (auto* c = dynamic_cast<CContainerWidget*>(w)) {
        for (CWidget* child = c->firstChild; child != nullptr; child = child->next) {
            DropFocusBelow(child, keep);
        }
    }
}

// The longest prefix of text of at most limit bytes that ends on a character boundary.
size_t CutAtBoundary(const std::string& text, size_t limit) {
    if (text.size() <= limit) {
        return text.size();
    }
    size_t n = limit;
    // text[n] is the first byte left out, and it exists because the text is longer than limit. If
    // it continues a character, the cut would split that character, so the cut moves back to its
    // first byte: 61 C3 A9 with limit 2 gives 1.
    while (n > 0 && IsContinuation(text[n])) {
        --n;
    }
    return n;
}

}  // namespace

int CInputTextWidget::GainFocus() {
    // The rest of the tree loses focus before this field gains it, so typed text reaches one field
    // at most.
    DropFocusBelow(GetRootContainer(), this);
    return CWidget::GainFocus();
}

int CInputTextWidget::LostFocus() {
    // Read before the base call, so that the test below sees whether the field had focus until
    // now.
    const bool was = focused;
    CWidget::LostFocus();
    if (was) {
        Changed();
    }
    return 0;
}

int CInputTextWidget::HandleEvent(int code, intptr_t data, int extra) {
    // Text input ends here even when the field ignores it; the base class does not see it.
    if (code == WEVENT_TEXT_INPUT) {
        if (focused && IsVisible() && data != 0) {  // a hidden field takes no input
            const auto* t = reinterpret_cast<const WTEXT_EVENT_T*>(data);
            // One zeroed byte more than the event's array, so that text filling the whole array
            // still ends in a null for Insert.
            char text[sizeof(t->text) + 1] = {};
            std::memcpy(text, t->text, sizeof(t->text));
            Insert(text);
        }
        return 0;
    }
    return CWidget::HandleEvent(code, data, extra);
}

bool CInputTextWidget::HandleMouseEvent(int code, WPoint* screenPt, int extra) {
    if (code == WEVENT_MOUSE_DOWN && !focused) {
        GainFocus();
        Changed();
    }
    return CWidget::HandleMouseEvent(code, screenPt, extra);
}

// caret_ is a byte offset into text_ that stays on a character boundary. The result is true for
// every key, handled or not, focused or not.
bool CInputTextWidget::HandleKeyDown(unsigned key, unsigned, unsigned) {
    if (!focused) {
        return true;
    }
    const size_t old = caret_;
    const size_t oldSize = text_.size();
    switch (key) {
        case p::kKeyBackspace:
            if (caret_ > 0) {
                // With 61 C3 A9 and the caret at 3, from goes 2, then 1, and both bytes of é are
                // erased.
                size_t from = caret_ - 1;
                while (from > 0 && IsContinuation(text_[from])) {
                    --from;
                }
                text_.erase(from, caret_ - from);
                caret_ = from;
            }
            break;
        case p::kKeyDelete:
            if (caret_ < text_.size()) {
                size_t to = caret_ + 1;
                while (to < text_.size() && IsContinuation(text_[to])) {
                    ++to;
                }
                text_.erase(caret_, to - caret_);
            }
            break;
        case p::kKeyLeft:
            while (caret_ > 0) {
                --caret_;
                if (!IsContinuation(text_[caret_])) {
                    break;
                }
            }
            break;
        case p::kKeyRight:
            if (caret_ < text_.size()) {
                ++caret_;
                while (caret_ < text_.size() && IsContinuation(text_[caret_])) {
                    ++caret_;
                }
            }
            break;
        case p::kKeyHome:
            caret_ = 0;
            break;
        case p::kKeyEnd:
            caret_ = text_.size();
            break;
        default:
            return true;
    }
    // Delete shortens the text without moving the caret, so both are compared; Home at offset 0
    // changes neither and causes no repaint.
    if (caret_ != old || text_.size() != oldSize) {
        Changed();
    }
    return true;
}

void CInputTextWidget::SetText(const std::string& text) {
    text_.assign(text, 0, CutAtBoundary(text, kMaxText));
    caret_ = text_.size();
}

void CInputTextWidget::Insert(const char* utf8) {
    std::string add;
    for (const char* c = utf8; *c != '\0'; ++c) {
        // The cast matters where char is signed: bytes from 0x80 up would compare as negative and
        // non-ASCII text would be dropped.
        if (static_cast<unsigned char>(*c) >= 0x20 && *c != 0x7F) {
            add += *c;  // control characters are not text
        }
    }
    // SetText and this cut both hold text_ to kMaxText bytes, so the subtraction does not go below
    // zero. With one byte of room, a two-byte character is left out whole.
    add.resize(CutAtBoundary(add, kMaxText - text_.size()));
    if (add.empty()) {
        return;
    }
    text_.insert(caret_, add);
    caret_ += add.size();
    Changed();
}

void CInputTextWidget::Changed() {
    if (displayManage != nullptr) {
        InvalidateContent(nullptr);
    }
}

int CInputTextWidget::CustDraw(CFrameSurface* s) {
    WRect r;
    GetRectAsScreen(&r);
    CScreenBuffer* buffer = s->GetScreenBuffer();
    WRect box(r.x + kPadding, r.y, std::max(0, r.w - 2 * kPadding), r.h);
    if (framed) {
        // The theme's field: a rounded border, the focus ring while typing, the text
        // inside both.
        const vexo::widgets::Theme& t = vexo::widgets::DefaultTheme();
        vexo::widgets::DrawControlFace(s, r, vexo::widgets::ControlState::kNormal, focused, t);
        const int in = t.focusWidth + 1;
        box = WRect(r.x + t.padding, r.y + in, std::max(0, r.w - 2 * t.padding),
                    std::max(0, r.h - 2 * in));
    } else {
        vexo::widgets::FillClipped(s, r, bkColor);
    }
    WRect clip, shown;
    s->GetClipRect(&clip);
    if (box.w <= 0 || box.h <= 0 || !IntersectRect(&shown, &box, &clip)) {
        return 0;
    }
    // The text is drawn into a picture of the box, shifted so that the caret stays in
    // view, and the picture is copied into the surface within its clip.
    CMemBitmap picture(s->GetScreenCDC(), &box);
    if (picture.PixelWidth() != box.w || picture.PixelHeight() != box.h) {
        return 0;
    }
    CMemBitmap::CDC* dc = picture.CreateMemDC();
    // The picture replaces what was painted inside the box, so it starts from the field's own
    // background colour.
    const int fill =
        framed ? vexo::widgets::Surface(vexo::widgets::DefaultTheme().surface) : bkColor;
    dc->FillSolidRect(0, 0, box.w, box.h, p::Color(fill));
    if (buffer != nullptr && buffer->GetFont() != nullptr) {
        dc->SelectFont(*buffer->GetFont());
    }
    dc->SetBkMode(p::kTransparent);
    const auto colour = p::Color(textColor_);
    dc->SetTextColor(colour);
    const int caretX = dc->GetTextExtent(text_.c_str(), int(caret_)).cx;
    const int textW = dc->GetTextExtent(text_.c_str(), int(text_.size())).cx;
    // The shift is kept between paints, so the text moves only when the caret would leave the box
    // or room would be wasted on the right.
    scroll_ = ScrollFor(scroll_, caretX, textW, box.w);
    p::Rect tr{-scroll_, 0, std::max(textW, box.w) + 1, box.h};
    dc->DrawText(text_.c_str(), int(text_.size()), &tr,
                 p::kDtLeft | p::kDtVCenter | p::kDtSingleLine | p::kDtNoPrefix);
    if (focused) {
        p::TextMetrics m;
        dc->GetTextMetrics(&m);
        const int h = std::min(m.height, box.h);
        dc->FillSolidRect(caretX - scroll_, (box.h - h) / 2, 1, h, colour);
    }
    picture.ReleaseMemDC(dc);
    s->DrawBmp(&picture, &shown);
    return 0;
}

// With width 100 and both caretX and textW 250, scroll 0 becomes 151 and the caret lands in column
// 99. If the text then shrinks to 120 with the caret at its end, 151 drops to 120, and the cap of
// 21 puts the caret in column 99 again.
int CInputTextWidget::ScrollFor(int scroll, int caretX, int textW, int width) {
    // The caret column lies inside [0, width - 1] after the shift; no room is wasted
    // on the right while the text could fill it.
    if (caretX - scroll > width - 1) {
        scroll = caretX - (width - 1);
    }
    if (caretX < scroll) {
        scroll = caretX;
    }
    // The extra 1 is the caret's column after the last character. As caretX is at most textW, this
    // cap cannot push the caret out of view.
    scroll = std::min(scroll, std::max(0, textW + 1 - width));
    return std::max(scroll, 0);
}
