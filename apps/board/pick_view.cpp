// The browser view's widgets and their layout.
#include "board/pick_view.h"

#include <algorithm>

#include "vexo/widgets/paint.h"

namespace vexo::board {

namespace {

constexpr int kViewColour = 0xF4F0EC;  // 0xBBGGRR, as the lobby's square
constexpr int kRowColour = 0xFFFFFF;
constexpr int kLitColour = 0xF0D8B8;  // the selected row: a pale blue

}  // namespace

PickLayout PickLayout::For(int w, int h) {
    PickLayout l;
    const int pad = 8, line = 28;
    l.title = WRect(pad, pad, w - 2 * pad, line);
    l.fieldLabel = WRect(pad, pad + line + 4, std::min(110, w / 4), line);
    l.field = WRect(l.fieldLabel.x + l.fieldLabel.w + 6, l.fieldLabel.y,
                    std::max(0, w - 2 * pad - l.fieldLabel.w - 6), line);
    l.buttons = WRect(pad, h - pad - 34, w - 2 * pad, 34);
    l.note = WRect(pad, l.buttons.y - 4 - line, w - 2 * pad, line);
    const int top = l.field.y + line + 8, room = std::max(0, l.note.y - 4 - top);
    l.rowH = 26;
    l.rowCount = std::max(1, room / l.rowH);
    l.rows = WRect(pad, top, w - 2 * pad, l.rowCount * l.rowH);
    return l;
}

template <class T>
T* PickView::Make() {
    auto w = std::make_unique<T>();
    T* raw = w.get();
    owned_.push_back(std::move(w));
    InsertWidget(raw, ZORDER_NORMAL);
    return raw;
}

PickView::PickView(const WRect& r, const std::string& title, const std::string& fieldLabel,
                   const std::vector<std::string>& buttons)
    : at_(r), layout_(PickLayout::For(r.w, r.h)) {
    SetRect(r.x, r.y, r.w, r.h);
    bkColor = kViewColour;
    const PickLayout& l = layout_;
    auto* head = Make<Label>();
    head->SetRect(l.title.x, l.title.y, l.title.w, l.title.h);
    head->bkColor = kViewColour;
    head->SetText("<b>" + title + "</b>");
    auto* label = Make<Label>();
    label->SetRect(l.fieldLabel.x, l.fieldLabel.y, l.fieldLabel.w, l.fieldLabel.h);
    label->bkColor = kViewColour;
    label->SetText(fieldLabel);
    field_ = Make<CInputTextWidget>();
    field_->SetRect(l.field.x, l.field.y, l.field.w, l.field.h);
    field_->bkColor = kRowColour;
    for (int i = 0; i < l.rowCount; ++i) {
        auto* row = Make<Button>();
        row->SetRect(l.rows.x, l.rows.y + i * l.rowH, l.rows.w, l.rowH - 2);
        row->bkColor = kRowColour;
        row->SetVisible(false);
        row->onClick = [this, i] {
            const bool open = i == selected_;
            if (onRow) {
                onRow(i, open);  // last: it may rebuild the view
            }
        };
        rows_.push_back(row);
    }
    note_ = Make<Label>();
    note_->SetRect(l.note.x, l.note.y, l.note.w, l.note.h);
    note_->bkColor = kViewColour;
    const int count = int(buttons.size()), gap = 10;
    const int bw = count == 0 ? 0 : std::min(120, (l.buttons.w - gap * (count - 1)) / count);
    int x = l.buttons.x + (l.buttons.w - count * bw - (count - 1) * gap) / 2;
    for (size_t i = 0; i < buttons.size(); ++i) {
        auto* b = Make<Button>();
        b->SetRect(x, l.buttons.y, bw, l.buttons.h);
        b->caption = buttons[i];
        b->SetText(b->caption);
        b->framed = true;
        b->centred = true;
        b->bkColor = kRowColour;
        b->onClick = [this, i] {
            if (onButton) {
                onButton(i);
            }
        };
        buttons_.push_back(b);
        x += bw + gap;
    }
}

PickView::~PickView() {
    for (auto& w : owned_) {
        RemoveWidget(w.get());
    }
}

void PickView::SetRows(const std::vector<std::string>& rows, int selected) {
    selected_ = selected;
    for (size_t i = 0; i < rows_.size(); ++i) {
        Button* row = rows_[i];
        const bool shown = i < rows.size();
        row->SetText(shown ? rows[i] : std::string());
        row->SetColour(int(i) == selected ? kLitColour : kRowColour);
        if (shown != bool(row->IsVisible())) {
            row->SetVisible(shown);
            WRect r = RowRect(int(i));
            InvalidateScreenArea(&r);
        }
    }
}

void PickView::SetNote(const std::string& markup) {
    note_->SetText(markup);
}

WRect PickView::RowRect(int i) const {
    return WRect(at_.x + layout_.rows.x, at_.y + layout_.rows.y + i * layout_.rowH, layout_.rows.w,
                 layout_.rowH - 2);
}

WRect PickView::ButtonRect(size_t i) const {
    WRect r;
    buttons_[i]->GetRect(&r);
    return WRect(at_.x + r.x, at_.y + r.y, r.w, r.h);
}

int PickView::CustDraw(CFrameSurface* s) {
    WRect r;
    GetRectAsScreen(&r);
    vexo::widgets::FillClipped(s, r, bkColor);
    return CContainerWidget::CustDraw(s);
}

}  // namespace vexo::board
