// The animation showcase's page: its panels, the list, the card row, the mirror bar and the
// flipping and zooming surfaces; the mouse's input, and the pulse that starts a new round.
#include "anim_scene.h"

#include <cstring>
#include <string>

#include "common/filled_panel.h"
#include "vexo/animation/animate_engine.h"
#include "vexo/animation/animate_record.h"
#include "vexo/core/memory.h"
#include "vexo/widgets/paint.h"
#include "vexo/widgets/root_input.h"
#include "vexo/widgets/theme.h"

namespace vexo::animdemo {

namespace {

using vexo::widgets::FillClipped;

using vexo::app::Bgr;
using Panel = vexo::app::FilledPanel<>;

// A coloured block with a lighter band and an optional caption.
class Tile : public CWidget {
  public:
    Tile(int colour, std::string text) : label(std::move(text)) { bkColor = colour; }
    int CustDraw(CFrameSurface* s) override {
        WRect r;
        GetRectAsScreen(&r);
        FillClipped(s, r, bkColor);
        WRect band(r.x + 4, r.y + 4, r.w - 8, r.h / 4);
        // Each channel becomes half its value plus 128, all three at once. The mask drops the bit
        // that the shift pushes from one channel into the next, and 127 + 128 = 255 cannot carry:
        // a channel of 40 gives 148, one of 200 gives 228.
        FillClipped(s, band, (bkColor >> 1 & 0x7F7F7F) + 0x808080);
        if (label.empty()) {
            return 0;
        }
        // A row's caption stands the theme's padding in from the left; a card's is centred.
        // Dark text or white, whichever reads better on the tile.
        namespace w = vexo::widgets;
        const uint32_t fill = uint32_t(w::Surface(uint32_t(bkColor)));  // back to 0xRRGGBB
        const uint32_t dark = w::DefaultTheme().text;
        const uint32_t ink =
            w::ContrastRatio(dark, fill) >= w::ContrastRatio(0xFFFFFF, fill) ? dark : 0xFFFFFF;
        if (centred) {
            w::DrawCentredLabel(s, label, r, ink);
        } else {
            const int pad = w::DefaultTheme().padding;
            WRect t(r.x + pad, r.y + r.h / 2 - 8, r.w - 2 * pad, 20);
            const std::string markup =
                "<font color=" + w::MarkupColour(ink) + ">" + label + "</font>";
            s->DrawTextA(markup.c_str(), int(markup.size()), &t, 17);
        }
        return 0;
    }
    std::string label;
    bool centred = true;
};

}  // namespace

// Containers get raw pointers only; the scene owns the widgets, the tiles through owned_ and the
// containers through their own members. The first paint comes last, when the tree is complete and
// the display is marked ready.
AnimScene::AnimScene(vexo::platform::CWindowTarget* window)
    : dm_(window, kWidth, kHeight),
      root_(std::make_unique<Panel>()),
      list_(std::make_unique<CListWidget>()),
      row_(std::make_unique<C3DListWidget>()),
      bar_(std::make_unique<CBarWidget>()),
      stage_(std::make_unique<Panel>()) {
    root_->SetRect(0, 0, kWidth, kHeight);
    root_->bkColor = Bgr(28, 30, 38);
    WRect lr(24, 24, 300, 720);
    list_->bkColor = Bgr(70, 72, 80);
    list_->SetRect(&lr, /*flag=*/true);
    root_->InsertWidget(list_.get(), ZORDER_NORMAL);
    WRect br(352, 24, 648, 170);
    bar_->bkColor = Bgr(16, 16, 20);
    bar_->SetRect(&br, /*flag=*/true);
    root_->InsertWidget(bar_.get(), ZORDER_NORMAL);
    WRect rr(352, 214, 648, 300);
    row_->bkColor = Bgr(20, 28, 52);
    row_->SetRect(&rr, /*flag=*/true);
    root_->InsertWidget(row_.get(), ZORDER_NORMAL);
    stage_->SetRect(352, 534, 648, 210);
    stage_->bkColor = Bgr(44, 30, 24);
    root_->InsertWidget(stage_.get(), ZORDER_NORMAL);

    const char* names[] = {"Black to play", "White passes", "Ko fight", "Territory",
                           "Captured: 3",   "Atari",        "Joseki",   "Seki",
                           "Komi 6.5",      "Byo-yomi",     "Dame",     "Ladder"};
    // The factors keep each channel within 0 to 255 for twelve rows: red climbs from 40 to 205 and
    // blue falls from 200 to 68. Check them again when rows are added.
    for (int i = 0; i < 12; ++i) {
        items_.push_back(Own(
            std::make_unique<Tile>(Bgr(40 + 15 * i, 90 + 10 * (i % 4), 200 - 12 * i), names[i])));
        items_.back()->SetRect(0, 0, 300, 56);
        static_cast<Tile*>(items_.back())->centred = false;
    }
    for (int i = 0; i < 10; ++i) {
        icons_.push_back(
            Own(std::make_unique<Tile>(Bgr(240 - 18 * i, 120 + 12 * i, 60 + 18 * i), "")));
        icons_.back()->SetRect(0, 0, 52, 52);
    }
    for (int i = 0; i < 8; ++i) {
        cards_.push_back(Own(std::make_unique<Tile>(Bgr(230, 170 - 12 * i, 60 + 20 * i),
                                                    "card " + std::to_string(i + 1))));
        cards_.back()->SetRect(0, 0, 160, 220);
    }
    for (int i = 0; i < 3; ++i) {
        flips_.push_back(Own(
            std::make_unique<Tile>(Bgr(60 + 60 * i, 180, 240 - 50 * i), i == 1 ? "zoom" : "flip")));
        // Three tiles 210 apart stand at x 40, 250 and 460, so the last ends at 610 inside the
        // 648-wide stage. FlipCard repeats this formula to bring a card home, so change both
        // together.
        flips_.back()->SetRect(40 + 210 * i, 30, 150, 100);
        stage_->InsertWidget(flips_.back(), ZORDER_NORMAL);
    }
    root_->SetDisplayManage(&dm_);
    for (CWidget* w : items_) {
        list_->AddItem(w, -1);
    }
    for (CWidget* w : icons_) {
        bar_->AddItem(w, -1);
    }
    for (CWidget* w : cards_) {
        row_->AddItem(w, -1);
    }
    row_->SetFocusItem(cards_[1]);
    row_->ReCalLayout(/*turnFocus=*/true);
    dm_.RegisterRootContainer(root_.get());
    dm_.SetBackGroundColor(root_->bkColor);
    dm_.SetDisplayReady(true);
    PaintAll();
}

AnimScene::~AnimScene() {
    for (auto& w : owned_) {
        vexo::animation::ForgetWidget(w.get());
    }
    // items_ also lists the rows that Pulse has taken out, so this runs for rows that are not in
    // the list at the moment.
    for (CWidget* w : items_) {
        list_->itemContainer.RemoveWidget(w);
    }
    for (CWidget* w : cards_) {
        row_->itemContainer.RemoveWidget(w);
    }
    for (CWidget* w : flips_) {
        stage_->RemoveWidget(w);
    }
    for (CContainerWidget* c :
         {static_cast<CContainerWidget*>(list_.get()), static_cast<CContainerWidget*>(row_.get()),
          static_cast<CContainerWidget*>(bar_.get()), stage_.get()}) {
        root_->RemoveWidget(c);
    }
    bar_.reset();  // its reflections go while the icons live
}

// The returned pointer stays good while owned_ grows: the vector moves its unique_ptrs, not the
// widgets they point to.
CWidget* AnimScene::Own(std::unique_ptr<CWidget> w) {
    owned_.push_back(std::move(w));
    return owned_.back().get();
}

void AnimScene::PaintAll() {
    WRect all(0, 0, kWidth, kHeight);
    root_->InvalidateScreenArea(&all);
}

// Escape is held back from the widgets; other events go down the tree and give true whether or not
// a widget used them.
bool AnimScene::Input(const vexo::platform::InputEvent& e) {
    if (e.type == vexo::platform::InputType::kKeyDown && e.key == vexo::platform::kKeyEscape) {
        return false;
    }
    vexo::widgets::DispatchInput(root_.get(), e);
    return true;
}

// w must be one of flips_, as the search for its index has no other end. The new picture is made
// after the card is flat at home, so that it shows the card at rest. Without a surface the card
// simply stays there.
void AnimScene::FlipCard(CWidget* w, bool reflect) {
    // The last flip's picture goes and the card lies flat at home again (the flips
    // start 1.5 s apart and take about 0.6 s).
    w->SetAnimateBmp(nullptr);
    int index = 0;
    while (flips_[size_t(index)] != w) {
        ++index;
    }
    WRect home(40 + 210 * index, 30, 150, 100);
    w->SetRect(&home, /*flag=*/true);
    w->InvalidateContent(nullptr);
    CMemoryFrameSurface* s = w->CreateMemoryFrameSurface(nullptr, /*flag=*/false);
    if (!s) {
        return;
    }
    CAnimateThread* t = CreateNewAnimateThread(nullptr);
    auto* p = vexo::animation::NewRecord<ANIMATE_FLIP_PARAM_T>(t, 4, 0);
    p->widget = w;
    p->surface = s;
    p->startAngle = 0;
    p->endAngle = 70;
    p->viewDistance = 400;
    p->origX = 75;
    p->origZ = -300;
    p->reflect = reflect;
    p->reflectFactor = 0.4f;
    AddFlipFrame(p);
    auto* back = vexo::animation::NewRecord<ANIMATE_TICK_TICK_T>(t, 0, 0);
    back->ticks = 20;
    back->widget = w;
    AddTickTickFrame(back);
    StartThread(t);
}

// The zoom is given a picture of the tile, and nothing here moves or resizes the tile itself, so
// unlike FlipCard there is no home to restore.
void AnimScene::ZoomIcon(CWidget* w) {
    CMemoryFrameSurface* s = w->CreateMemoryFrameSurface(nullptr, /*flag=*/false);
    if (!s) {
        return;
    }
    CAnimateThread* t = CreateNewAnimateThread(nullptr);
    auto* z = vexo::animation::NewRecord<ANIMATE_ZOOM_PARAM_T>(t, 0.1f, 0);
    z->surface = s;
    z->zoomIn = true;
    z->factor = 1.0f;
    z->maxScale = 2;
    AddZoomFrame(z);
    StartThread(t);
}

// Several cycles of different length run off one counter, which is 1 on the first call. Round 6,
// for example, puts a row back if one is out, starts both flips and zooms the middle tile.
void AnimScene::Pulse() {
    ++round_;
    if (round_ % 2 == 1 && list_->itemContainer.childCount > 6) {
        // Rounds 1, 3 and 5 take index 1, 0 and 2. A row still moving is left for a later round,
        // and the list is not cut below six.
        CWidget* first = list_->itemContainer.GetWidget(round_ % 3);
        if (first && !first->IsAnimating()) {
            list_->RemoveItem(first);
            removed_.push_back(first);
        }
    } else if (!removed_.empty()) {
        // First out, first back. Odd rounds come here too when the list is down to six rows.
        CWidget* back = removed_.front();
        removed_.erase(removed_.begin());
        list_->AddItem(back, -1);
        list_->InvalidateContent(nullptr);
    }
    WRect ib;
    icons_[size_t(round_ % 10)]->GetRectAsScreen(&ib);
    // A made-up mouse move 10 pixels inside one icon, sent straight to the bar, visits the ten
    // icons in turn; round_ % 10 must match their number.
    WPoint over(ib.x + 10, ib.y + 10);
    bar_->HandleMouseEvent(WEVENT_MOUSE_MOVE, &over, 0);
    if (round_ % 4 == 0) {
        // Read before SetFocusItem changes it. When a card other than cards_[1] is selected, the
        // switch goes to cards_[1].
        CWidget* from = row_->GetSelectedItem();
        CWidget* to = cards_[size_t(from == cards_[1] ? 2 : 1)];
        row_->SetFocusItem(to);
        row_->PlayItemSwitchAnimation(from, to);
    }
    // Rounds 1, 6, 11 and so on; at 300 ms a round that is the 1.5 s FlipCard counts on.
    if (round_ % 5 == 1) {
        FlipCard(flips_[0], /*reflect=*/true);
        FlipCard(flips_[2], /*reflect=*/false);
    }
    if (round_ % 3 == 0) {
        ZoomIcon(flips_[1]);
    }
}

}  // namespace vexo::animdemo
