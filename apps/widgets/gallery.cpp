// The gallery's widget tree.
#include "gallery.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "common/filled_panel.h"
#include "vexo/widgets/paint.h"
#include "vexo/widgets/root_input.h"
#include "vexo/widgets/theme.h"

namespace vexo::gallery {

namespace p = vexo::platform;
using vexo::widgets::FillClipped;

namespace {

using vexo::app::Bgr;
using Panel = vexo::app::FilledPanel<>;
// A view that paints its background, as the page of a host screen would.
using PageView = vexo::app::FilledPanel<CViewContainer>;

// A framed block with a centred caption.
class Card : public CWidget {
  public:
    int CustDraw(CFrameSurface* s) override {
        WRect r;
        GetRectAsScreen(&r);
        FillClipped(s, r, bkColor);
        WRect edge = r;
        edge.w -= 1;
        edge.h -= 1;
        s->DrawRectangle(&edge, Bgr(40, 40, 40));
        if (label.empty()) {
            return 0;
        }
        if (centred) {
            vexo::widgets::DrawCentredLabel(s, label, r, 0x000000);
        } else {
            // The theme's padding from the left edge.
            WRect t(r.x + vexo::widgets::DefaultTheme().padding, r.y + r.h / 2 - 8, r.w, 20);
            s->DrawTextA(label.c_str(), int(label.size()), &t, 17);
        }
        return 0;
    }
    std::string label;
    bool centred = true;
};

namespace w = vexo::widgets;

// A control in the shared theme that runs onClick when pressed. Its look follows its
// state: at rest, under the mouse, held down, disabled, with the focus ring; `chosen`
// fills it with the accent (the tab shown). A state can be pinned for the showcase row.
class Button : public CWidget {
  public:
    int CustDraw(CFrameSurface* s) override {
        WRect r;
        GetRectAsScreen(&r);
        const w::Theme& t = w::DefaultTheme();
        FillClipped(s, r, parentColour);
        const w::ControlState st = State();
        if (chosen) {
            w::FillRounded(s, r, t.radius, t.accent);
        } else {
            w::DrawControlFace(s, r, st, focused && st != w::ControlState::kDisabled, t);
        }
        const uint32_t ink = chosen ? t.accentText : w::ControlText(t, st);
        WRect in = r;
        in.y += st == w::ControlState::kPressed ? 1 : 0;  // held down, the label sinks
        w::DrawCentredLabel(s, label, in, ink);
        return 0;
    }
    int HandleEvent(int code, intptr_t data, int extra) override {
        if (code == WEVENT_MOUSE_UP && held_) {
            held_ = false;
            InvalidateContent(nullptr);
        }
        return CWidget::HandleEvent(code, data, extra);
    }
    bool HandleMouseEvent(int code, WPoint* pt, int extra) override {
        if (code == WEVENT_MOUSE_DOWN && !disabled) {
            held_ = true;
            InvalidateContent(nullptr);
            if (onClick) {
                onClick();
            }
        }
        return CWidget::HandleMouseEvent(code, pt, extra);
    }
    w::ControlState State() const {
        if (pinned) {
            return pinnedState;
        }
        return disabled ? w::ControlState::kDisabled
               : held_  ? w::ControlState::kPressed
                        : w::ControlState::kNormal;
    }
    std::function<void()> onClick;
    std::string label;
    int parentColour = 0xFFFFFF;  // behind the rounded corners (0xBBGGRR)
    bool chosen = false;
    bool focused = false;
    bool disabled = false;
    bool pinned = false;
    w::ControlState pinnedState = w::ControlState::kNormal;

  private:
    bool held_ = false;
};

// A column of rows with a translucent mask over the row under the mouse.
class HoverColumn : public Panel {
  public:
    int HandleEvent(int code, intptr_t data, int extra) override {
        // The event carries the mouse position as a pointer inside an integer, so a zero is tested
        // for before the cast. Moves are also ignored until mask has been set.
        if (code == WEVENT_MOUSE_MOVE && mask != nullptr && data != 0) {
            WPoint* pt = reinterpret_cast<WPoint*>(data);
            CWidget* row = GetWidget(pt, mask);
            // The mask moves when the mouse reaches another row or when it is still hidden.
            // Movement inside one row causes no repainting.
            if (row != mask->GetMaskedWidget() || !mask->IsVisible()) {
                const bool was = mask->IsVisible();
                WRect old;
                // The old rectangle has to be read before Mask moves the widget; afterwards the
                // row that needs repainting would be unknown. A mask that was hidden left nothing
                // to repaint.
                mask->GetRectAsScreen(&old);
                mask->Mask(row, 90);
                if (was) {
                    InvalidateRectAsScreen(&old, nullptr);
                }
            }
        }
        return Panel::HandleEvent(code, data, extra);
    }
    // Not owned here. BuildBasics sets it, and the gallery keeps the widget alive.
    CMaskWidget* mask = nullptr;
};

// Pictures made here and handed to the display manager's image cache under their names,
// so the image widgets find them as if loaded from files.
void AddPicture(CDisplayManage& dm, const char* name, int w, int h,
                const std::function<uint32_t(int, int)>& colourAt) {
    // The bitmap belongs to this function until AddResource accepts it. A null result means it was
    // not taken, so it is deleted here, as it is when its pixels cannot be created.
    auto* pic = new CVexoBitmap;
    if (!pic->CreateCompatibleBitmap(nullptr, w, h)) {
        delete pic;
        return;
    }
    uint32_t* px = pic->GetSafeHandle()->Bits32();
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Rows follow each other without a gap: in a picture 24 wide, the pixel at x 3, y 2
            // has index 2 * 24 + 3 = 51.
            px[size_t(y) * size_t(w) + size_t(x)] = colourAt(x, y);  // 0xRRGGBB
        }
    }
    if (dm.AddResource(name, pic, nullptr, nullptr) == nullptr) {
        delete pic;
    }
}

// A stone of radius r at (cx, cy): white or black with a soft edge, on a board colour.
uint32_t Stone(int x, int y, int cx, int cy, int r, bool white, uint32_t board) {
    // Adding 0.5 measures from the middle of the pixel. With the centre at 12, columns 11 and 12
    // lie at -0.5 and 0.5, so the stone comes out symmetric.
    const double d = std::hypot(x - cx + 0.5, y - cy + 0.5);
    if (d > r) {
        return board;
    }
    // The shade falls from 1.0 in the middle to 0.65 at the rim. A white stone goes from 255 down
    // to 165, while a black one rises from 20 to 44, so its rim is the lighter part.
    const double shade = 1.0 - 0.35 * (d / r);
    const int v = white ? int(255 * shade) : int(70 * (1.0 - shade) + 20);
    return uint32_t(v << 16 | v << 8 | v);
}

void MakePictures(CDisplayManage& dm) {
    constexpr uint32_t kBoard = 0xDCB35C;  // the wood of a Go board
    // Menu sheet: three items of 72 x 40, each its normal picture then its hover one.
    AddPicture(dm, "gallery:menu", 144, 40, [](int x, int y) {
        const bool hover = x >= 72;
        const int lx = x % 72;
        if (lx < 2 || lx > 69 || y < 2 || y > 37) {
            return hover ? 0xC03020u : 0x604020u;
        }
        if (std::hypot(lx - 36.0, y - 20.0) < 12.0) {
            return hover ? 0xFFFFFFu : 0x202020u;
        }
        return hover ? 0xF0C070u : kBoard;
    });
    // A board tile with a grid cross, for tiling.
    AddPicture(dm, "gallery:board", 24, 64,
               [](int x, int y) { return (x == 12 || y % 24 == 12) ? 0x403020u : kBoard; });
    // Two stones side by side.
    AddPicture(dm, "gallery:stones", 48, 24, [](int x, int y) {
        return x < 24 ? Stone(x, y, 12, 12, 10, /*white=*/false, kBoard)
                      : Stone(x, y, 36, 12, 10, /*white=*/true, kBoard);
    });
    // A banner with a gradient, under the message text.
    AddPicture(dm, "gallery:banner", 200, 60, [](int x, int y) {
        const int g = 160 + (x * 80) / 200;
        return uint32_t(((120 + y) << 16) | (g << 8) | 230);
    });
}

}  // namespace

// Creates a widget that the gallery owns. The containers get raw pointers, and owned_ keeps the
// objects alive for them. Widgets that belong to another widget must not be made this way, or they
// would be deleted twice.
template <class T, class... Args>
T* Gallery::Make(Args&&... args) {
    auto w = std::make_unique<T>(std::forward<Args>(args)...);
    T* raw = w.get();
    owned_.push_back(std::move(w));
    return raw;
}

Gallery::Gallery(p::CWindowTarget* window)
    : window_(window), dm_(window, window->Width(), window->Height()) {
    MakePictures(dm_);
    root_.SetRect(0, 0, window->Width(), window->Height());
    root_.SetDisplayManage(&dm_);
    dm_.RegisterRootContainer(&root_);
    auto* bg = Make<CBackGroundWidget>();
    bg->bkColor = w::Surface(w::DefaultTheme().header);
    root_.InsertWidget(bg, ZORDER_BACKGROUND);
    BuildHeader();
    BuildBasics();
    BuildEffects();
    dm_.SetDisplayReady(true);
    // A view added is shown until it is switched out: switch through both.
    views_.SwitchView(2u);
    ShowView(1);
    PaintAll();
}

Gallery::~Gallery() {
    // Drawing is turned off before the members, widgets among them, are destroyed.
    dm_.SetDisplayReady(false);
}

CMessageWidget* Gallery::Caption(CContainerWidget* parent, int x, int y, int w, const char* text) {
    auto* m = Make<CMessageWidget>();
    m->SetRect(x, y, w, 18);
    m->SetMessage(text);
    parent->InsertWidget(m, ZORDER_NORMAL);
    return m;
}

void Gallery::BuildHeader() {
    auto* header = Make<CConstraintContainer>();
    header->SetRect(0, 0, kWidth, 44);
    root_.InsertWidget(header, ZORDER_NORMAL);
    auto* title = Make<CMessageWidget>();
    title->SetRect(0, 0, 220, 24);
    title->SetMessage("<b>vexo widgets</b>");
    header->InsertWidget(title, ZORDER_NORMAL);
    WidgetConstraint c;
    c.xKind = WC_FROM_LEFT;
    c.xValue = 12;
    c.yKind = WC_CENTER_Y;
    header->SetConstraint(title, &c, nullptr);

    const char* names[] = {"Basics", "Effects"};
    for (unsigned i = 0; i < 2; ++i) {
        auto* tab = Make<Button>();
        tab->label = names[i];
        tab->parentColour = w::Surface(w::DefaultTheme().header);
        tab->SetRect(0, 0, 100, 30);
        tab->onClick = [this, i] { ShowView(i + 1); };
        header->InsertWidget(tab, ZORDER_NORMAL);
        WidgetConstraint t;
        t.xKind = i == 0 ? WC_FROM_RIGHT : WC_PREV_RIGHT;
        t.xValue = i == 0 ? -224 : 12;
        t.yKind = WC_FROM_TOP;
        t.yValue = 7;
        header->SetConstraint(tab, &t, nullptr);
        tabs_.push_back(tab);
    }
}

void Gallery::BuildBasics() {
    basics_ = Make<PageView>();
    basics_->SetRect(0, 44, kWidth, kHeight - 44);
    basics_->bkColor = w::Surface(w::DefaultTheme().window);
    views_.AddView(basics_, 1);

    // A grid menu with a tiled board background and three items that light up.
    Caption(basics_, 16, 8, 280, "Grid menu (hover the items)");
    auto* menu = Make<CGridMenuContainer>();
    menu->SetRect(16, 28, 280, 64);
    basics_->InsertWidget(menu, ZORDER_NORMAL);
    menu->SetGridProperty(3, 1, 72, 40);
    menu->SetBkGround("gallery:board", 24, 64);
    menu->bkImage->SetRect(0, 0, 280, 64);
    menu->bkImage->setImage("gallery:board", "H:1,0,0,24,64,12,");
    for (int i = 1; i <= 3; ++i) {
        CMenuProperty prop;
        prop.col = i;
        prop.row = 1;
        prop.width = 72;
        prop.height = 40;
        std::snprintf(prop.imagePath, sizeof prop.imagePath, "gallery:menu");
        menu->AddMenu(&prop);
    }

    // An image tiled by its command, and a message over a picture.
    Caption(basics_, 320, 8, 300, "Image widget (tiled by its command)");
    auto* stones = Make<CImageWidget>();
    stones->SetRect(320, 32, 288, 24);
    stones->setImage("gallery:stones", "H:1,0,0,48,24,6,");
    basics_->InsertWidget(stones, ZORDER_NORMAL);
    auto* banner = Make<CMessageWidget>();
    banner->SetRect(320, 64, 200, 60);
    banner->setImage("gallery:banner", "H:1,0,0,200,60,1,");
    banner->SetMessage("A <b>message</b> over a picture, <i>wrapped</i> at words");
    basics_->InsertWidget(banner, ZORDER_NORMAL);

    // A text input.
    Caption(basics_, 16, 110, 280, "Text input (click, then type)");
    auto* input = Make<CInputTextWidget>();
    input->SetRect(16, 130, 280, 26);
    input->bkColor = Bgr(255, 255, 255);
    input->framed = true;
    input->SetTextColor(w::Surface(w::DefaultTheme().text));
    input->SetText("Player");
    basics_->InsertWidget(input, ZORDER_NORMAL);

    // Rows with a translucent hover mask.
    Caption(basics_, 16, 172, 280, "Mask widget (hover the rows)");
    auto* column = Make<HoverColumn>();
    column->SetRect(16, 192, 280, 150);
    column->bkColor = Bgr(255, 255, 255);
    basics_->InsertWidget(column, ZORDER_NORMAL);
    const char* rows[] = {"Table 1: Li vs Cho", "Table 2: Go vs Wu", "Table 3: open",
                          "Table 4: open", "Table 5: open"};
    for (int i = 0; i < 5; ++i) {
        auto* row = Make<Card>();
        row->SetRect(0, i * 30, 280, 30);
        row->bkColor = i % 2 ? Bgr(244, 240, 232) : Bgr(255, 255, 255);
        row->label = rows[i];
        row->centred = false;
        column->InsertWidget(-1, row);
    }
    auto* mask = Make<CMaskWidget>();
    mask->bkColor = Bgr(40, 90, 200);
    mask->SetVisible(false);
    column->InsertWidget(mask, ZORDER_TOPMOST);
    column->mask = mask;

    // A translucent block to drag about, over a background widget of its own area.
    Caption(basics_, 320, 172, 300, "Drag the translucent block");
    auto* field = Make<Panel>();
    field->SetRect(320, 192, 300, 150);
    field->bkColor = Bgr(210, 220, 235);
    basics_->InsertWidget(field, ZORDER_NORMAL);
    auto* stripes = Make<CImageWidget>();
    stripes->SetRect(0, 60, 300, 24);
    stripes->setImage("gallery:stones", "H:1,0,0,48,24,7,");
    field->InsertWidget(stripes, ZORDER_NORMAL);
    auto* block = Make<Card>();
    block->SetRect(30, 30, 90, 60);
    block->bkColor = Bgr(200, 60, 40);
    block->label = "drag me";
    block->SetAlpha(190);
    block->EnableMouseMove(true);
    field->InsertWidget(block, ZORDER_NORMAL);
    BuildButtonRow();
}

void Gallery::BuildButtonRow() {
    // One button in each of its looks, side by side.
    Caption(basics_, 16, 352, 600, "Buttons: at rest, hovered, pressed, focused, disabled");
    const struct {
        const char* label;
        w::ControlState state;
        bool focused;
    } kLooks[] = {{"Rest", w::ControlState::kNormal, false},
                  {"Hover", w::ControlState::kHover, false},
                  {"Pressed", w::ControlState::kPressed, false},
                  {"Focus", w::ControlState::kNormal, true},
                  {"Disabled", w::ControlState::kDisabled, false}};
    int x = 16;
    for (const auto& look : kLooks) {
        auto* b = Make<Button>();
        b->SetRect(x, 374, 110, 32);
        b->label = look.label;
        b->parentColour = basics_->bkColor;
        b->pinned = true;
        b->pinnedState = look.state;
        b->focused = look.focused;
        b->disabled = look.state == w::ControlState::kDisabled;
        basics_->InsertWidget(b, ZORDER_NORMAL);
        x += 122;
    }
}

void Gallery::BuildEffects() {
    effects_ = Make<PageView>();
    effects_->SetRect(0, 44, kWidth, kHeight - 44);
    effects_->bkColor = Bgr(48, 52, 60);
    views_.AddView(effects_, 2);

    // Cards turned in perspective over a panel.
    Caption(effects_, 16, 8, 400, "<font color=#FFFFFF>Rotation about the vertical axis</font>");
    auto* stage = Make<Panel>();
    stage->SetRect(16, 28, 608, 170);
    stage->bkColor = Bgr(70, 76, 90);
    effects_->InsertWidget(stage, ZORDER_NORMAL);
    const float angles[] = {35.0f, 0.0f, -35.0f};
    const int colours[] = {Bgr(220, 80, 60), Bgr(80, 170, 90), Bgr(70, 110, 220)};
    for (int i = 0; i < 3; ++i) {
        auto* card = Make<Card>();
        card->SetRect(40 + i * 190, 16, 140, 90);
        card->bkColor = colours[i];
        card->label = i == 1 ? "facing" : "turned";
        card->viewDistance = 500.0f;
        stage->InsertWidget(card, ZORDER_NORMAL);
        // The middle of a card of 140 x 90, so it turns about its own centre line and not about an
        // edge.
        WPoint origin(70, 45);
        card->RotateY(&origin, angles[i]);
        if (i == 1) {
            // Made with new and not with Make, because the card disposes of it; an entry in owned_
            // would delete it a second time.
            auto* lift = new CTiShengWidget;  // hears the card and dies with it
            lift->AttachWidget(card);
        }
    }

    // Blocks reflected under a mirror line by ghost widgets.
    Caption(effects_, 16, 206, 300, "<font color=#FFFFFF>Ghost reflections</font>");
    auto* pond = Make<Panel>();
    pond->SetRect(16, 226, 300, 190);
    pond->bkColor = Bgr(30, 60, 90);
    effects_->InsertWidget(pond, ZORDER_NORMAL);
    for (int i = 0; i < 3; ++i) {
        auto* b = Make<Card>();
        b->SetRect(16 + i * 96, 20, 76, 60);
        b->bkColor = colours[i];
        b->label = std::to_string(i + 1);
        pond->InsertWidget(b, ZORDER_NORMAL);
        auto* ghost = new CGhostWidget;  // belongs to its source
        // The blocks end at y 80 (20 + 60), so a mirror line at 84 leaves a gap of four pixels
        // below them.
        ghost->SetMirrorPos(84);
        pond->InsertWidget(ghost, ZORDER_NORMAL);
        ghost->AttachWidget(b);
    }

    // A grid of swatches, one of them zoomed, in a scrolled viewport.
    Caption(effects_, 332, 206, 290, "<font color=#FFFFFF>Grid, zoom and a scrolled view</font>");
    auto* grid = Make<CGridContainer>();
    grid->SetRect(332, 226, 292, 190);
    effects_->InsertWidget(grid, ZORDER_NORMAL);
    grid->SetGridProperty(4, 3, 56, 46);
    for (int row = 1; row <= 3; ++row) {
        for (int col = 1; col <= 4; ++col) {
            auto* sw = Make<Card>();
            // The factors keep the channels in range: red reaches 230 in column 4, green 215 in
            // row 3, and blue falls to 100.
            sw->bkColor = Bgr(90 + col * 35, 80 + row * 45, 200 - col * 25);
            grid->InsertItem(sw, col, row);
            if (row == 2 && col == 2) {
                sw->label = "zoom";
                // Raised because at 1.3 times its size the swatch grows from 56 x 46 to about 73 x
                // 60 and overlaps its neighbours.
                grid->TopMost(sw);
                sw->Zoom(1.3f);
            }
        }
    }
    WRect vp(20, 10, 272, 180);  // scrolled 20 right and 10 down
    grid->SetViewPort(&vp);
}

void Gallery::ShowView(unsigned index) {
    if (views_.GetActiveViewIndex() == index) {
        return;
    }
    views_.SwitchView(index);
    for (size_t i = 0; i < tabs_.size(); ++i) {
        static_cast<Button*>(tabs_[i])->chosen = i + 1 == index;
    }
    PaintAll();
}

void Gallery::PaintAll() {
    WRect all(0, 0, window_->Width(), window_->Height());
    root_.InvalidateScreenArea(&all);
}

// Returns false for Escape alone, which tells the caller to stop; other input returns true whether
// or not a widget used it. Tab changes the page and is not passed on, so the text input does not
// see it.
bool Gallery::Input(const p::InputEvent& e) {
    if (e.type == p::InputType::kKeyDown && e.key == p::kKeyEscape) {
        return false;
    }
    if (e.type == p::InputType::kKeyDown && e.key == p::kKeyTab) {
        ShowView(ActiveView() == 1 ? 2 : 1);
        return true;
    }
    vexo::widgets::DispatchInput(&root_, e);
    return true;
}

}  // namespace vexo::gallery
