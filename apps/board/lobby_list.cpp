// The lobby's table list: items kept in step with the server's lists, sliding in and out.
#include "board/lobby_list.h"

#include <algorithm>
#include <cstring>

#include "vexo/animation/animate_engine.h"
#include "vexo/animation/animate_record.h"
#include "vexo/core/memory.h"
#include "vexo/widgets/paint.h"
#include "vexo/widgets/theme.h"

namespace vexo::board {

using vexo::widgets::FillClipped;

namespace {

constexpr int kGap = 2;               // list colour under each item
constexpr int kRowColour = 0xFFFFFF;  // 0xBBGGRR
// The selected table: the shade of a chosen control.
const int kChosenColour = vexo::widgets::Surface(vexo::widgets::DefaultTheme().pressed);
constexpr int kHoverColour = 0xC08030;  // the hover mask, laid over at the list's opacity
constexpr int kSlideWait = 12;          // ticks a new item waits for one sliding out
constexpr size_t kMaxSlides = 4;        // items coming and going at once that slide

}  // namespace

// One table: a block of colour with its markup text, over a gap of the list's colour
// (drawn here too, so that the item's photograph carries it).
class LobbyList::Row : public CWidget {
  public:
    Row(unsigned id, int gapColour) : id_(id), gapColour_(gapColour) { bkColor = kRowColour; }
    unsigned Id() const { return id_; }
    void SetText(const std::string& text, const LobbyCells& cells) {
        if (text != text_ || cells != cells_) {
            text_ = text;
            cells_ = cells;
            Repaint();
        }
    }
    void SetColour(int colour) {
        if (colour != bkColor) {
            bkColor = colour;
            Repaint();
        }
    }
    int CustDraw(CFrameSurface* s) override {
        WRect r;
        GetRectAsScreen(&r);
        const int h = std::max(0, r.h - kGap);
        FillClipped(s, WRect(r.x, r.y, r.w, h), bkColor);
        FillClipped(s, WRect(r.x, r.y + h, r.w, r.h - h), gapColour_);
        if (!text_.empty()) {
            CDisplayManage* dm = GetDisplayManage();
            const int lineH = dm != nullptr ? std::max(1, dm->font.GetMetrics().height) : 16;
            const WRect t(r.x + 6, r.y + (h - lineH) / 2, r.w - 12, h);
            s->DrawTextA(text_.c_str(), int(text_.size()), &t, 0);
        } else {
            DrawCells(s, GetDisplayManage(), WRect(r.x, r.y, r.w, h), cells_, false);
        }
        return 0;
    }

  private:
    void Repaint() {
        if (IsVisible() && GetDisplayManage() != nullptr) {
            InvalidateContent(nullptr);
        }
    }
    unsigned id_;
    int gapColour_;
    std::string text_;
    LobbyCells cells_;
};

LobbyList::LobbyList(int rowHeight) : rowHeight_(std::max(kGap + 1, rowHeight)) {
    maskWidget.SetBackgroundColor(kHoverColour);
}

LobbyList::~LobbyList() {
    vexo::animation::ForgetWidget(this);
    for (auto& row : rows_) {
        vexo::animation::ForgetWidget(row.get());
        itemContainer.RemoveWidget(row.get());
    }
    maskWidget.maskedWidget = nullptr;
    selectedItem = floatItem = dockTarget = nullptr;
    rows_.clear();
    if (bar_ != nullptr) {
        bar_->onScroll = nullptr;
    }
}

LobbyList::Row* LobbyList::Find(unsigned id) const {
    for (const auto& row : rows_) {
        if (row->Id() == id) {
            return row.get();
        }
    }
    return nullptr;
}

CWidget* LobbyList::ItemOf(unsigned id) const {
    return Find(id);
}

std::vector<unsigned> LobbyList::Tables() const {
    std::vector<unsigned> ids;
    for (CWidget* c = itemContainer.firstChild; c != nullptr; c = c->next) {
        for (const auto& row : rows_) {
            if (row.get() == c && row->Id() != 0) {
                ids.push_back(row->Id());
            }
        }
    }
    return ids;
}

void LobbyList::SetEntries(const std::vector<Entry>& entries, bool animate) {
    std::vector<Entry> cut(entries.begin(),
                           entries.begin() + long(std::min(entries.size(), kMaxItems)));
    if (!filled_) {
        filled_ = true;
        Apply(cut, false);
        return;
    }
    if (moving_ > 0) {
        // Items are on their way: this change starts once they are home.
        pending_ = std::move(cut);
        pendingAnimate_ = animate;
        hasPending_ = true;
        return;
    }
    if (cut != shown_) {
        Apply(cut, animate);
    }
}

void LobbyList::Apply(const std::vector<Entry>& entries, bool animate) {
    shown_ = entries;
    // The items are about to move: the mask leaves them (the next mouse move brings it
    // back over what is then under the mouse).
    ClearHover();
    bool removed = false;
    std::vector<Row*> gone;
    for (const auto& row : rows_) {
        const bool kept = std::any_of(entries.begin(), entries.end(),
                                      [&](const Entry& e) { return e.id == row->Id(); });
        if (!kept) {
            gone.push_back(row.get());
        }
    }
    const size_t added = size_t(
        std::count_if(entries.begin(), entries.end(), [&](const Entry& e) { return !Find(e.id); }));
    // A whole new list (many tables at once) is laid out, not slid: each removal
    // photographs every item below it.
    animate = animate && gone.size() + added <= kMaxSlides;
    // From the bottom up, so each removal's followers are the items still listed.
    for (auto it = gone.rbegin(); it != gone.rend(); ++it) {
        Remove(*it, animate);
        removed = true;
    }
    for (const Entry& e : entries) {
        if (Row* row = Find(e.id)) {
            row->SetText(e.text, e.cells);
            continue;
        }
        auto row = std::make_unique<Row>(e.id, bkColor);
        row->SetRect(0, 0, 0, rowHeight_);
        row->SetText(e.text, e.cells);
        Row* raw = row.get();
        rows_.push_back(std::move(row));
        AddItem(raw, -1);
        if (animate) {
            SlideIn(raw, removed ? kSlideWait : 1);
        }
    }
    if (!animate) {
        Relayout();
        InvalidateContent(nullptr);
    }
    Colour();
    ScrollTo(Top());  // fewer items: the view comes back within them
}

void LobbyList::ClearHover() {
    if (maskWidget.IsVisible()) {
        WRect m;
        maskWidget.GetRectAsScreen(&m);
        maskWidget.Mask(nullptr, 0);
        m.z = 0;
        InvalidateRectAsScreen(&m, nullptr);
    }
    maskWidget.maskedWidget = nullptr;  // the next move over an item masks it again
}

void LobbyList::Remove(Row* row, bool animate) {
    if (selectedItem == row) {
        selectedItem = nullptr;
    }
    if (floatItem == row || dockTarget == row) {
        floatItem = dockTarget = nullptr;
    }
    if (animate) {
        // Every item below glides up, and its glide's end is counted home.
        for (CWidget* f = row->next; f != nullptr; f = f->next) {
            ++moving_;
        }
        RemoveItem(row);
    } else {
        itemContainer.RemoveWidget(row);
    }
    // The photograph slides on by itself; the item can go now.
    std::erase_if(rows_, [row](const std::unique_ptr<Row>& r) { return r.get() == row; });
}

void LobbyList::SlideIn(Row* row, int waitTicks) {
    WRect r, view;
    row->GetRect(&r);
    itemContainer.GetViewPort(&view);
    if (r.y >= view.y + view.h || r.y + r.h <= view.y) {
        return;  // out of view: it just stands there
    }
    WRect s;
    row->GetRectAsScreen(&s);
    if (bgSurface == nullptr) {
        bgSurface = bkWidget.CreateMemoryFrameSurface(nullptr, false);
    }
    CMemoryFrameSurface* photo = row->CreateMemoryFrameSurface(nullptr, false);
    if (photo == nullptr) {
        return;  // no display to slide on: the item just stands there
    }
    if (bgSurface != nullptr) {
        // What the photograph uncovers shows the list's background.
        WRect b;
        bgSurface->GetRect(&b);
        photo->AddBackGround(&b, bgSurface->GetSurfaceBitmap());
    }
    // Hidden until its photograph is home (the list's end handling shows it there).
    row->SetVisible(false);
    CAnimateThread* t = CreateNewAnimateThread(&listener);
    auto* wait = vexo::animation::NewRecord<ANIMATE_TICK_TICK_T>(t, 0, 0);
    if (wait != nullptr) {
        wait->ticks = waitTicks;
        wait->widget = row;
        AddTickTickFrame(wait);
    }
    auto* m = vexo::animation::NewRecord<ANIMATE_MOVE_PARAM_T>(t, 6.0f, 3.0f);
    if (m != nullptr) {
        m->surface = photo;
        m->widget = row;
        m->fromX = s.x + s.w;
        m->fromY = s.y;
        m->toX = s.x;
        m->toY = s.y;
        AddMoveFrame(m);
        ++moving_;
    } else {
        delete photo;
        row->SetVisible(true);
    }
    StartThread(t);
}

void LobbyList::HandleModelEvent(ModelEvent* e) {
    CListWidget::HandleModelEvent(e);
    if (e->type != ANIMATE_EVENT_THREAD_END || e->length < int(sizeof(ANIMATE_THREAD_END_T))) {
        return;
    }
    const auto* end = reinterpret_cast<const ANIMATE_THREAD_END_T*>(e->data);
    if (end->param == nullptr || end->param->kind != ANIMATE_KIND_MOVE) {
        return;
    }
    // Timer thread: only the record is read here; the rest is the UI thread's.
    CWidget* w = end->param->widget;
    vexo::animation::GetAnimateEngine()->QueueWidgetWork(this, [this, w]() {
        if (w != nullptr) {
            Arrived(w);
        } else {
            SlidOut();
        }
    });
}

void LobbyList::Arrived(CWidget* w) {
    const bool mine = std::any_of(rows_.begin(), rows_.end(),
                                  [w](const std::unique_ptr<Row>& r) { return r.get() == w; });
    if (!mine || moving_ == 0 || --moving_ > 0) {
        return;
    }
    // All home: where two changes overlapped, the items stand where they belong now.
    Relayout();
    Colour();
    if (hasPending_) {
        hasPending_ = false;
        std::vector<Entry> next = std::move(pending_);
        pending_.clear();
        if (next != shown_) {
            Apply(next, pendingAnimate_);
        }
    }
}

void LobbyList::SlidOut() {
    // The slide paints the list's background as it goes: where the lobby was hidden in
    // the meantime, what is shown there now is painted again.
    CContainerWidget* panel = GetContainer();
    if (panel != nullptr && !panel->IsVisible()) {
        WRect r;
        GetRectAsScreen(&r);
        r.z = 0;
        if (CWidget* root = GetRootContainer()) {
            root->InvalidateScreenArea(&r);
        }
    }
}

void LobbyList::Relayout() {
    int y = 0;
    bool moved = false;
    WRect area;
    itemContainer.GetRect(&area);
    for (CWidget* c = itemContainer.firstChild; c != nullptr; c = c->next) {
        WRect r;
        c->GetRect(&r);
        if (r.x != 0 || r.y != y || r.w != area.w || !c->IsVisible()) {
            r.x = 0;
            r.y = y;
            r.w = area.w;
            c->SetRect(&r, true);
            c->SetVisible(true);
            moved = true;
        }
        y += r.h;
    }
    if (moved) {
        InvalidateContent(nullptr);
    }
    SyncBar();
}

void LobbyList::Colour() {
    for (const auto& row : rows_) {
        row->SetColour(row->Id() != 0 && row->Id() == selected_ ? kChosenColour : kRowColour);
    }
}

void LobbyList::SetSelected(unsigned id) {
    selected_ = id;
    Colour();
    Row* row = Find(id);
    if (row == nullptr || id == 0) {
        return;
    }
    // Into view: the least scroll that shows the whole item.
    WRect r, v;
    row->GetRect(&r);
    itemContainer.GetViewPort(&v);
    int dy = 0;
    if (r.y < v.y) {
        dy = r.y - v.y;
    } else if (r.y + r.h > v.y + v.h) {
        dy = r.y + r.h - (v.y + v.h);
    }
    if (dy != 0) {
        ScrollTo(v.y + dy);
    }
}

void LobbyList::AttachScrollBar(CScrollBarWidget* bar) {
    bar_ = bar;
    if (bar_ != nullptr) {
        bar_->onScroll = [this](int top) { ScrollTo(top); };
    }
    SyncBar();
}

int LobbyList::Top() {
    WRect v;
    itemContainer.GetViewPort(&v);
    return v.y;
}

void LobbyList::ScrollTo(int top) {
    WRect v, area;
    itemContainer.GetViewPort(&v);
    itemContainer.GetRect(&area);
    const int bottom = std::min(area.h, std::max(ContentHeight(), v.h));
    top = std::clamp(top, 0, std::max(0, bottom - v.h));
    if (top != v.y) {
        Scroll(0, top - v.y);
        ClearHover();  // the items moved under the mouse
        if (onScrolled) {
            onScrolled(top);
        }
    }
    SyncBar();
}

void LobbyList::ScrollRows(int rows) {
    ScrollTo(Top() + rows * rowHeight_);
}

void LobbyList::SyncBar() {
    if (bar_ == nullptr) {
        return;
    }
    WRect v;
    itemContainer.GetViewPort(&v);
    bar_->SetRange(ContentHeight(), v.h, v.y);
}

bool LobbyList::HandleMouseEvent(int code, WPoint* screenPt, int extra) {
    if (code == WEVENT_MOUSE_DOWN || screenPt == nullptr) {
        return true;
    }
    return CListWidget::HandleMouseEvent(code, screenPt, extra);
}

void LobbyList::HandleItemSelected(CWidget* item) {
    for (const auto& row : rows_) {
        if (row.get() == item && row->Id() != 0 && onPick_) {
            onPick_(row->Id());
            return;
        }
    }
}

}  // namespace vexo::board
