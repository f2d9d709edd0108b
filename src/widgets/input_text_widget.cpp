// CInputTextWidget: a one-line text field with focus, typed text and editing keys.
#include <algorithm>
#include <cstring>

#include "vexo/platform/input.h"
#include "vexo/widgets/basic_widgets.h"
#include "vexo/widgets/container_widget.h"
#include "vexo/widgets/paint.h"

namespace {

namespace p = vexo::platform;

constexpr int kPadding = 3;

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
    while (n > 0 && IsContinuation(text[n])) {
        --n;
    }
    return n;
}

}  // namespace

int CInputTextWidget::GainFocus() {
    DropFocusBelow(GetRootContainer(), this);
    return CWidget::GainFocus();
}

int CInputTextWidget::LostFocus() {
    const bool was = focused;
    CWidget::LostFocus();
    if (was) {
        Changed();
    }
    return 0;
}

int CInputTextWidget::HandleEvent(int code, intptr_t data, int extra) {
    if (code == WEVENT_TEXT_INPUT) {
        if (focused && IsVisible() && data != 0) {  // a hidden field takes no input
            const auto* t = reinterpret_cast<const WTEXT_EVENT_T*>(data);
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

bool CInputTextWidget::HandleKeyDown(unsigned key, unsigned, unsigned) {
    if (!focused) {
        return true;
    }
    const size_t old = caret_;
    const size_t oldSize = text_.size();
    switch (key) {
        case p::kKeyBackspace:
            if (caret_ > 0) {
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
        if (static_cast<unsigned char>(*c) >= 0x20 && *c != 0x7F) {
            add += *c;  // control characters are not text
        }
    }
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
    vexo::widgets::FillClipped(s, r, bkColor);
    CMemBitmap* b = s->GetSurfaceBitmap();
    CScreenBuffer* buffer = s->GetScreenBuffer();
    if (b == nullptr) {
        return 0;
    }
    WRect box(r.x + kPadding, r.y, std::max(0, r.w - 2 * kPadding), r.h);
    b->ScreenToClient(&box);
    CMemBitmap::CDC* dc = b->CreateMemDC();
    if (buffer != nullptr && buffer->GetFont() != nullptr) {
        dc->SelectFont(*buffer->GetFont());
    }
    dc->SetBkMode(p::kTransparent);
    const auto colour = p::Color(textColor_);
    dc->SetTextColor(colour);
    p::Rect tr{box.x, box.y, box.x + box.w, box.y + box.h};
    dc->DrawText(text_.c_str(), int(text_.size()), &tr,
                 p::kDtLeft | p::kDtVCenter | p::kDtSingleLine | p::kDtNoPrefix);
    if (focused) {
        p::TextMetrics m;
        dc->GetTextMetrics(&m);
        const int x = box.x + std::min(dc->GetTextExtent(text_.c_str(), int(caret_)).cx, box.w);
        const int h = std::min(m.height, box.h);
        const int top = box.y + (box.h - h) / 2;
        dc->FillSolidRect(x, top, 1, h, colour);
    }
    b->ReleaseMemDC(dc);
    WRect clip, drawn;
    s->GetClipRect(&clip);
    if (IntersectRect(&drawn, &r, &clip)) {
        s->AddDirtyRect(&drawn, -1, nullptr, false, true, false);
    }
    return 0;
}
