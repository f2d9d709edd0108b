// The browser view's widgets and their layout.
#include "board/pick_view.h"

#include <algorithm>

#include "vexo/widgets/paint.h"
#include "vexo/widgets/theme.h"

namespace vexo::board {

namespace {

// Builds a full view with a title, a labelled text field, a page of clickable rows, a note line
// and a row of buttons. PickLayout::For computes the places once, relative to the view, and the
// constructor creates the widgets from them. The owner then fills the fixed set of rows through
// SetRows and hears of clicks through onRow and onButton; the view itself never changes the
// selection on a click.
constexpr int kViewColour = 0xF4F0EC;  // 0xBBGGRR, as the lobby's square
constexpr int kRowColour = 0xFFFFFF;

}  // namespace

PickLayout PickLayout::For(int w, int h, const ScreenLayout& sl, const vexo::platform::Font* font,
                           const std::string& fieldLabel) {
    PickLayout l;
    const int pad = vexo::widgets::DefaultTheme().padding, line = sl.line, gap = sl.gap / 2;
    const int labelW = vexo::widgets::PlainTextWidth(font, fieldLabel) + 2 * pad;
    l.title = WRect(pad, pad, w - 2 * pad, line);
    l.fieldLabel = WRect(pad, pad + line + gap, std::min(labelW, w / 3), line);
    l.field = WRect(l.fieldLabel.x + l.fieldLabel.w + gap, l.fieldLabel.y,
                    std::max(0, w - 2 * pad - l.fieldLabel.w - gap), line);
    const int buttonH = sl.bar.h - sl.gap;  // as the buttons of the bar
    // The buttons and the note are anchored to the bottom, the title and the field to the top; the
    // rows get what is left between.
    l.buttons = WRect(pad, h - pad - buttonH, w - 2 * pad, buttonH);
    l.note = WRect(pad, l.buttons.y - gap - line, w - 2 * pad, line);
    const int top = l.field.y + line + pad, room = std::max(0, l.note.y - gap - top);
    l.rowH = line + 2;
    // At least one row exists, however little room there is. With a line of 20 and room for 230,
    // rowH is 22 and 10 rows take 220.
    l.rowCount = std::max(1, room / l.rowH);
    l.rows = WRect(pad, top, w - 2 * pad, l.rowCount * l.rowH);
    return l;
}

template <class T>
T* PickView::Make() {
    auto w = std::make_unique<T>();
    T* raw = w.get();
    // owned_ keeps the widget alive for the view's life. The raw pointers kept elsewhere stay
    // valid when the vector grows, since only the unique_ptrs move.
    owned_.push_back(std::move(w));
    InsertWidget(raw, ZORDER_NORMAL);
    return raw;
}

PickView::PickView(const WRect& r, const ScreenLayout& sl, const vexo::platform::Font* font,
                   const std::string& title, const std::string& fieldLabel,
                   const std::vector<std::string>& buttons)
    : at_(r), layout_(PickLayout::For(r.w, r.h, sl, font, fieldLabel)) {
    SetRect(r.x, r.y, r.w, r.h);
    bkColor = kViewColour;
    const PickLayout& l = layout_;
    auto* head = Make<Label>();
    head->SetRect(l.title.x, l.title.y, l.title.w, l.title.h);
    head->bkColor = kViewColour;
    // The title is placed inside markup, so outside text in it has to be escaped by the caller.
    head->SetText("<b>" + title + "</b>");
    auto* label = Make<Label>();
    label->SetRect(l.fieldLabel.x, l.fieldLabel.y, l.fieldLabel.w, l.fieldLabel.h);
    label->bkColor = kViewColour;
    label->SetText(fieldLabel);
    field_ = Make<CInputTextWidget>();
    field_->SetRect(l.field.x, l.field.y, l.field.w, l.field.h);
    field_->bkColor = kRowColour;
    field_->framed = true;  // as the chat pane's field
    field_->SetTextColor(vexo::widgets::Surface(vexo::widgets::DefaultTheme().text));
    for (int i = 0; i < l.rowCount; ++i) {
        auto* row = Make<Button>();
        row->SetRect(l.rows.x, l.rows.y + i * l.rowH, l.rows.w, l.rowH - 2);
        row->bkColor = kRowColour;
        row->centred = false;  // a row reads from its left edge
        // Hidden until SetRows has text for it.
        row->SetVisible(false);
        row->onClick = [this, i] {
            // A click on the row already selected means open: with selected_ 3, row 3 reports true
            // and row 5 false. It is read before the call because the view may be gone afterwards.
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
    // Each button as wide as its caption wants, all narrowed alike when the row would not
    // fit; the row centred.
    const int count = int(buttons.size()), gap = sl.gap;
    std::vector<int> widths;
    int total = 0;
    for (const std::string& caption : buttons) {
        widths.push_back(sl.ButtonWidth(vexo::widgets::PlainTextWidth(font, caption)));
        total += widths.back();
    }
    // With a width of 400, gap 10 and three buttons the room is 380, so widths of 200, 100 and 200
    // become 152, 76 and 152. Widths totalling 300 stay as they are and start 40 in.
    const int room = std::max(0, l.buttons.w - gap * std::max(0, count - 1));
    if (total > room && total > 0) {
        for (int& bw : widths) {
            bw = bw * room / total;
        }
        total = room;
    }
    int x = l.buttons.x + (l.buttons.w - total - std::max(0, count - 1) * gap) / 2;
    for (size_t i = 0; i < buttons.size(); ++i) {
        const int bw = widths[i];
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
        // Taken out of the container first: owned_ frees the widgets after this body, and the base
        // class outlives them.
        RemoveWidget(w.get());
    }
}

void PickView::SetRows(const std::vector<std::string>& rows, int selected) {
    selected_ = selected;
    // Entries beyond the number of row widgets are not shown, so the caller passes one page at a
    // time. A selected of -1 marks no row.
    for (size_t i = 0; i < rows_.size(); ++i) {
        Button* row = rows_[i];
        const bool shown = i < rows.size();
        row->SetText(shown ? rows[i] : std::string());
        row->SetSelected(int(i) == selected);
        if (shown != bool(row->IsVisible())) {
            row->SetVisible(shown);
            WRect r = RowRect(int(i));
            // A row that goes away leaves its old pixels behind unless the area it covered is
            // painted again.
            InvalidateScreenArea(&r);
        }
    }
}

void PickView::SetNote(const std::string& markup) {
    note_->SetText(markup);
}

std::vector<Button*> PickView::Controls() const {
    // The rows come first, hidden ones included, then the buttons; the text field is not among
    // them.
    std::vector<Button*> all = rows_;
    all.insert(all.end(), buttons_.begin(), buttons_.end());
    return all;
}

WRect PickView::RowRect(int i) const {
    // Child places are relative to the view, so its own origin is added. The height leaves out the
    // 2 pixels between rows.
    return WRect(at_.x + layout_.rows.x, at_.y + layout_.rows.y + i * layout_.rowH, layout_.rows.w,
                 layout_.rowH - 2);
}

WRect PickView::ButtonRect(size_t i) const {
    WRect r;
    // The index is not checked; it must be below the number of captions given to the constructor.
    buttons_[i]->GetRect(&r);
    return WRect(at_.x + r.x, at_.y + r.y, r.w, r.h);
}

int PickView::CustDraw(CFrameSurface* s) {
    WRect r;
    GetRectAsScreen(&r);
    // The background goes first, as filling it later would cover what the container draws.
    vexo::widgets::FillClipped(s, r, bkColor);
    return CContainerWidget::CustDraw(s);
}

}  // namespace vexo::board
