// A stateful fuzzer of the widget tree with a picture oracle, shared by the libFuzzer
// target (fuzz/widgets/fuzz_widget_tree.cpp) and the time-bounded random run of the
// widget tests.
//
// A World builds a tree of every kind of widget over a headless window (panels, layout
// and view containers, plain and framed boxes, translucent, dragged, zoomed and rotated
// ones, ghosts, lift widgets, lists, 3D lists and bars) and applies operations to it, each
// a four-byte Op: insert, remove, re-parent, delete (directly, from inside a handler, from
// an animation's end), TopMost, show and hide, move and resize, zoom, rotation, scroll,
// invalidation, mouse events at points, view switches, list edits, ticks of the manual
// clock. Where the operation's contract leaves repainting to the host, the world repaints
// what changed, as a host would. After each step it checks the tree's invariants and,
// when no animation is running, compares the window with a reference picture: the whole
// tree painted from scratch, back to front, every clip applied, by a deliberately plain
// painter of its own (a zoomed widget's picture stretched nearest-neighbour as the window
// does). Widgets whose pictures come from effects the reference does not
// model (reflections, rotations, the lists' animated content) are left
// out of the comparison inside their own clipped area only: what they paint outside it
// still counts.
//
// Run() replays a list of operations in a fresh world and names the first failure;
// Shrink() cuts a failing list down to a short one that still fails. UI thread only;
// one World at a time (the animation engine and the manual clock are the process's).
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "vexo/animation/animate_engine.h"
#include "vexo/animation/bar_widget.h"
#include "vexo/animation/list_3d_widget.h"
#include "vexo/animation/list_widget.h"
#include "vexo/display/display_manage.h"
#include "vexo/platform/sample_quality.h"
#include "vexo/platform/timer.h"
#include "vexo/platform/window.h"
#include "vexo/widgets/container_widget.h"
#include "vexo/widgets/deferred_delete.h"
#include "vexo/widgets/ghost_widget.h"
#include "vexo/widgets/layout_container.h"
#include "vexo/widgets/paint.h"
#include "vexo/widgets/view_manager.h"

namespace vexo::testing::treefuzz {

struct Op {
    uint8_t code = 0, a = 0, b = 0, c = 0;
};

// An operation code that does nothing, and the c of an addition that leaves the new
// widget out of the tree: what shrinking puts in place of a step that does not matter
// without renumbering the widgets made after it.
constexpr uint8_t kNoOp = 255;
constexpr uint8_t kLoose = 255;

// Pictures as 0x00RRGGBB words, top-down rows.
struct Picture {
    int width = 0, height = 0;
    int ox = 0, oy = 0;  // the screen point of its top-left pixel
    std::vector<uint32_t> px;
    size_t Index(int x, int y) const { return size_t(y - oy) * size_t(width) + size_t(x - ox); }
    uint32_t& At(int x, int y) { return px[Index(x, y)]; }
};

struct Failure {
    bool failed = false;
    size_t step = 0;  // the operation after which it was seen
    std::string what;
    Picture window, reference;  // for a picture difference
    std::vector<uint8_t> ignored;
};

enum class Kind : uint8_t {
    kBox,         // fills itself
    kFrame,       // fills itself and draws its frame
    kPanel,       // a container that fills its viewport, then its children
    kBare,        // a container that paints only its children
    kConstraint,  // a layout container without a background
    kView,        // a view of the views host
    kGhost,       // a reflection of a box
    kLift,        // a lift widget following a box
    kList,        // list
    kList3D,      // 3D list
    kBar,         // item bar
};

inline const char* KindName(Kind k) {
    static const char* const names[] = {"box",   "frame", "panel", "bare",    "constraint", "view",
                                        "ghost", "lift",  "list",  "3d-list", "bar"};
    return names[size_t(k)];
}

class World;

// What every widget of the world carries: its slot, cleared when it is destroyed, how
// ever that happens.
struct Tracked {
    World* world = nullptr;
    int slot = -1;
};

inline uint32_t Rgb(int bgr) {
    return uint32_t(((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF));
}

class World {
  public:
    static constexpr int kWidth = 120, kHeight = 90;
    static constexpr size_t kMaxWidgets = 40;

    struct Node {
        CWidget* w = nullptr;
        Kind kind = Kind::kBox;
        bool owned = true;  // false: a ghost or lift widget, owned by its source
        int closer = 0;     // 1: deletes itself on a press, 2: deletes its container
    };

    World() : win_(kWidth, kHeight), dm_(&win_, kWidth, kHeight) {
        StartAnimateEngine(10);
        root_.SetRect(0, 0, kWidth, kHeight);
        root_.bkColor = 0x102030;
        root_.SetDisplayManage(&dm_);
        dm_.RegisterRootContainer(&root_);
        dm_.SetDisplayReady(true);
        views_host_ = Add(Kind::kBare, 0);
        views_host_->SetRect(10, 10, 100, 70);
        root_.InsertWidget(views_host_, ZORDER_BACKGROUND);
        views_ = std::make_unique<CViewManager>(static_cast<CContainerWidget*>(views_host_));
        PaintAll();
    }

    ~World() {
        vexo::animation::StopAnimateEngine();
        CAnimateEngine* e = vexo::animation::GetAnimateEngine();
        for (;;) {
            CAnimateThread* t = nullptr;
            {
                vexo::platform::CRecursiveLockGuard guard(e->lock);
                t = e->firstThread;
            }
            if (t == nullptr) {
                break;
            }
            e->RemoveAnimateThread(t);
            delete t;
        }
        views_.reset();
        // Containers of items first (a bar's reflections need their items), then the
        // rest; ghosts and lift widgets go with their sources.
        for (Kind k : {Kind::kBar, Kind::kList, Kind::kList3D}) {
            for (size_t i = 0; i < nodes_.size(); ++i) {
                if (nodes_[i].w != nullptr && nodes_[i].kind == k) {
                    DeleteNode(i);
                }
            }
        }
        for (size_t i = nodes_.size(); i-- > 0;) {
            if (nodes_[i].w != nullptr && nodes_[i].owned) {
                DeleteNode(i);
            }
        }
        vexo::widgets::DeleteDeferred();
    }

    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // One operation; the failure it shows, if any.
    std::string Apply(const Op& op);
    // The tree's invariants, then the picture; empty when both hold.
    std::string Check(Failure* f);
    std::string Describe(const Op& op) const;
    // The tree as text, one widget a line.
    std::string Dump() {
        std::string out = DumpNode(&root_, 0) + "gone:";
        for (size_t i = 0; i < nodes_.size(); ++i) {
            if (nodes_[i].w == nullptr) {
                out += " #" + std::to_string(i) + " " + KindName(nodes_[i].kind);
            }
        }
        out += "\nloose:";
        for (size_t i = 0; i < nodes_.size(); ++i) {
            if (nodes_[i].w != nullptr && nodes_[i].w->linkedIn == nullptr) {
                out += " #" + std::to_string(i) + " " + KindName(nodes_[i].kind);
            } else if (nodes_[i].w != nullptr && SlotOf(nodes_[i].w->linkedIn) < 0 &&
                       nodes_[i].w->linkedIn != &root_) {
                out += " #" + std::to_string(i) + "(in a part)";
            }
        }
        return out + "\n";
    }

    void Gone(int slot) {
        if (slot >= 0 && size_t(slot) < nodes_.size()) {
            nodes_[size_t(slot)].w = nullptr;
        }
    }

  private:
    CWidget* Add(Kind kind, int colour);
    CWidget* Pick(uint8_t a) const;
    CContainerWidget* PickContainer(uint8_t a) const;
    int SlotOf(const CWidget* w) const;
    void DeleteNode(size_t i);
    bool IsItemHolder(const CWidget* w) const;
    // Whether a host may delete w: one of the world's own, not a ghost or lift widget, a
    // view (listed in the manager), the views' host or a list's item.
    bool MayDelete(const CWidget* w) const {
        const int slot = SlotOf(w);
        if (slot < 0 || w == views_host_ || IsItemHolder(w)) {
            return false;
        }
        const Node& n = nodes_[size_t(slot)];
        return n.owned && n.kind != Kind::kView;
    }
    void PaintAll() {
        WRect all(0, 0, kWidth, kHeight);
        root_.InvalidateScreenArea(&all);
    }
    // Repaints the screen area of w (what a host does after a change whose contract
    // leaves repainting to it).
    void Repaint(const WRect& screen) {
        WRect r = screen;
        r.z = 0;
        if (r.w > 0 && r.h > 0) {
            root_.InvalidateScreenArea(&r);
        }
    }
    // Where w shows: its rectangle, and a turned picture's (with its reflection), which
    // reaches past it; inside a zoomed container, anywhere in the container's stretched
    // picture.
    WRect ScreenOf(CWidget* w) const {
        WRect r, turned;
        w->GetRectAsScreen(&r);
        w->GetTransformRect(&turned);
        if (w->rotated && turned.w > 0 && turned.h > 0) {
            UnionRect(&r, &r, &turned);
        }
        for (CWidget* c = w->GetContainer(); c != nullptr; c = c->GetContainer()) {
            if (c->zoom != 1.0f) {
                WRect all;
                c->GetRectAsScreen(&all);
                UnionRect(&r, &r, &all);
            }
        }
        return r;
    }
    bool Animating() const;
    void Tick(int n) {
        for (int i = 0; i < n; ++i) {
            clock_.Advance(10);
        }
        vexo::widgets::DeleteDeferred();
    }

    // The reference painter.
    void Reference(Picture& pic, std::vector<uint8_t>& ignored);
    void PaintNode(Picture& pic, std::vector<uint8_t>& ignored, CWidget* w, const WRect& clip);
    void PaintContent(Picture& pic, std::vector<uint8_t>& ignored, CWidget* w, const WRect& o,
                      bool asUnzoomed = false);
    void PaintZoomed(Picture& pic, std::vector<uint8_t>& ignored, CWidget* w, const WRect& o);
    bool Modelled(CWidget* w) const;
    std::string DumpNode(CWidget* w, int depth) {
        const int slot = SlotOf(w);
        WRect r, v;
        w->GetRect(&r);
        w->GetViewPort(&v);
        char line[200];
        std::snprintf(line, sizeof line,
                      "%*s#%d %s rect %d,%d %dx%d view %d,%d %dx%d z %X a %d c %06X%s%s%s\n",
                      depth * 2, "", slot,
                      w == &root_ ? "root"
                      : slot < 0  ? "part"
                                  : KindName(nodes_[size_t(slot)].kind),
                      r.x, r.y, r.w, r.h, v.x, v.y, v.w, v.h, w->zOrder, w->GetAlpha(),
                      Rgb(w->bkColor), w->IsVisible() ? "" : " hidden",
                      w->zoom != 1.0f ? " zoomed" : "", w->rotated ? " rotated" : "");
        std::string out = line;
        if (auto* c = dynamic_cast<CContainerWidget*>(w)) {
            for (CWidget* child = c->firstChild; child != nullptr; child = child->next) {
                out += DumpNode(child, depth + 1);
            }
        }
        return out;
    }

    vexo::platform::CManualClock clock_;
    vexo::platform::CHeadlessWindow win_;
    CDisplayManage dm_;
    class Root : public CContainerWidget {
      public:
        int CustDraw(CFrameSurface* s) override {
            WRect r;
            GetViewPort(&r);
            ClientToScreen(&r);
            vexo::widgets::FillClipped(s, r, bkColor);
            return CContainerWidget::CustDraw(s);
        }
    } root_;
    std::vector<Node> nodes_;
    CWidget* views_host_ = nullptr;
    std::unique_ptr<CViewManager> views_;
    int colour_ = 0x305070;
    int lastTarget_ = -1;

  public:
    int LastTarget() const { return lastTarget_; }
};

// ---- the world's widgets ----

template <class Base>
class TrackedWidget : public Base {
  public:
    ~TrackedWidget() override {
        if (tracked.world != nullptr) {
            tracked.world->Gone(tracked.slot);
        }
    }
    Tracked tracked;
};

class FuzzBox : public TrackedWidget<CWidget> {
  public:
    int CustDraw(CFrameSurface* s) override {
        WRect r;
        GetRectAsScreen(&r);
        vexo::widgets::FillClipped(s, r, bkColor);
        if (framed) {
            WRect edge(r.x, r.y, r.w - 1, r.h - 1);
            s->DrawRectangle(&edge, frameColour);
        }
        return 0;
    }
    bool HandleMouseEvent(int code, WPoint* p, int extra) override {
        if (code == WEVENT_MOUSE_DOWN && closer != 0) {
            CWidget* doomed = closer == 1 ? static_cast<CWidget*>(this) : GetContainer();
            if (doomed != nullptr && mayDelete && mayDelete(doomed)) {
                vexo::widgets::DeleteLater(doomed);
            }
            return true;
        }
        return CWidget::HandleMouseEvent(code, p, extra);
    }
    bool framed = false;
    int frameColour = 0xF0F0F0;
    int closer = 0;
    std::function<bool(CWidget*)> mayDelete;  // what a host lets a handler delete
};

template <class Base>
class FuzzPanel : public TrackedWidget<Base> {
  public:
    int CustDraw(CFrameSurface* s) override {
        if (filled) {
            WRect r;
            this->GetViewPort(&r);
            this->ClientToScreen(&r);
            vexo::widgets::FillClipped(s, r, this->bkColor);
        }
        return Base::CustDraw(s);
    }
    bool filled = true;
};

// ---- the operations ----

inline CWidget* World::Add(Kind kind, int colour) {
    if (nodes_.size() >= kMaxWidgets) {
        return nullptr;
    }
    const int slot = int(nodes_.size());
    CWidget* w = nullptr;
    Tracked* t = nullptr;
    auto make = [&](auto* p) {
        t = &p->tracked;
        w = p;
    };
    switch (kind) {
        case Kind::kBox:
        case Kind::kFrame: {
            auto* b = new FuzzBox;
            b->framed = kind == Kind::kFrame;
            b->mayDelete = [this](CWidget* doomed) { return MayDelete(doomed); };
            make(b);
            break;
        }
        case Kind::kPanel:
            make(new FuzzPanel<CContainerWidget>);
            break;
        case Kind::kBare: {
            auto* p = new FuzzPanel<CContainerWidget>;
            p->filled = false;
            make(p);
            break;
        }
        case Kind::kConstraint: {
            auto* p = new FuzzPanel<CConstraintContainer>;
            p->filled = false;
            make(p);
            break;
        }
        case Kind::kView: {
            auto* p = new FuzzPanel<CViewContainer>;
            make(p);
            break;
        }
        case Kind::kGhost:
            make(new TrackedWidget<CGhostWidget>);
            break;
        case Kind::kLift:
            make(new TrackedWidget<CTiShengWidget>);
            break;
        case Kind::kList:
            make(new TrackedWidget<CListWidget>);
            break;
        case Kind::kList3D:
            make(new TrackedWidget<C3DListWidget>);
            break;
        case Kind::kBar:
            make(new TrackedWidget<CBarWidget>);
            break;
    }
    t->world = this;
    t->slot = slot;
    w->bkColor = colour;
    Node n;
    n.w = w;
    n.kind = kind;
    n.owned = kind != Kind::kGhost && kind != Kind::kLift;
    nodes_.push_back(n);
    return w;
}

inline CWidget* World::Pick(uint8_t a) const {
    if (nodes_.empty()) {
        return nullptr;
    }
    return nodes_[a % nodes_.size()].w;
}

inline int World::SlotOf(const CWidget* w) const {
    for (size_t i = 0; i < nodes_.size(); ++i) {
        if (nodes_[i].w == w && w != nullptr) {
            return int(i);
        }
    }
    return -1;
}

// The containers a host inserts into: the root, panels, bare, constraint and view
// containers (not the item holders of lists and bars, which place their own items).
inline CContainerWidget* World::PickContainer(uint8_t a) const {
    std::vector<CContainerWidget*> all{const_cast<Root*>(&root_)};
    for (const Node& n : nodes_) {
        if (n.w != nullptr && (n.kind == Kind::kPanel || n.kind == Kind::kBare ||
                               n.kind == Kind::kConstraint || n.kind == Kind::kView)) {
            all.push_back(static_cast<CContainerWidget*>(n.w));
        }
    }
    return all[a % all.size()];
}

inline bool World::IsItemHolder(const CWidget* w) const {
    for (const Node& n : nodes_) {
        if (n.w == nullptr) {
            continue;
        }
        const CContainerWidget* holder = nullptr;
        if (n.kind == Kind::kList) {
            holder = &static_cast<CListWidget*>(n.w)->itemContainer;
        } else if (n.kind == Kind::kList3D) {
            holder = &static_cast<C3DListWidget*>(n.w)->itemContainer;
        } else if (n.kind == Kind::kBar) {
            holder = &static_cast<CBarWidget*>(n.w)->itemContainer;
        }
        if (holder != nullptr && w->linkedIn == holder) {
            return true;
        }
    }
    return false;
}

inline void World::DeleteNode(size_t i) {
    CWidget* w = nodes_[i].w;
    if (w == nullptr) {
        return;
    }
    if (nodes_[i].kind == Kind::kView && views_) {
        views_->RemoveView(static_cast<CViewContainer*>(w));
    }
    vexo::animation::ForgetWidget(w);
    delete w;  // clears the slot (and those of a ghost or lift widget it owns)
    nodes_[i].w = nullptr;
}

inline bool World::Animating() const {
    if (vexo::animation::GetAnimateEngine()->GetThreadCount() > 0) {
        return true;
    }
    for (const Node& n : nodes_) {
        if (n.w != nullptr && n.w->IsAnimating()) {
            return true;
        }
    }
    return false;
}

inline std::string World::Describe(const Op& op) const {
    static const char* const names[] = {
        "add",  "insert",  "remove", "reparent",  "delete", "topmost",    "show/hide",
        "move", "resize",  "zoom",   "rotate",    "scroll", "invalidate", "press",
        "drag", "release", "closer", "alpha",     "views",  "list-add",   "list-remove",
        "tick", "ghost",   "layout", "item-press"};
    const size_t n = sizeof names / sizeof names[0];
    return std::string(names[op.code % n]) + "(" + std::to_string(op.a) + "," +
           std::to_string(op.b) + "," + std::to_string(op.c) + ")";
}

inline std::string World::Apply(const Op& op) {
    const size_t kOps = 25;
    if (op.code == kNoOp) {
        return {};
    }
    CWidget* w = Pick(op.a);
    lastTarget_ = SlotOf(w);
    switch (op.code % kOps) {
        case 0: {  // add a widget of a kind, into a container
            static const Kind kinds[] = {Kind::kBox,  Kind::kFrame,      Kind::kPanel,
                                         Kind::kBare, Kind::kConstraint, Kind::kView,
                                         Kind::kBox,  Kind::kList,       Kind::kList3D,
                                         Kind::kBar,  Kind::kFrame,      Kind::kPanel};
            const Kind k = kinds[op.b % (sizeof kinds / sizeof kinds[0])];
            colour_ = (colour_ * 7 + 0x2B4D19) & 0xFFFFFF;
            CWidget* n = Add(k, colour_);
            if (n == nullptr) {
                break;
            }
            const int x = op.c % 90 - 10, y = (op.c * 7) % 70 - 10;
            const int wd = 10 + op.b % 50, ht = 8 + (op.b * 3) % 40;
            WRect r(x, y, wd, ht);
            n->SetRect(&r, true);
            if (k == Kind::kView) {
                WRect vr(0, 0, 100, 70);
                n->SetRect(&vr, true);
                if (views_->AddView(static_cast<CViewContainer*>(n), op.c % 4)) {
                    n->SetVisible(false);  // switched in by a views step
                }
                break;
            }
            if (op.c == kLoose) {
                break;  // made, left out of the tree
            }
            CContainerWidget* into = PickContainer(op.a);
            if (into->InsertWidget(n, op.c % 3 == 0 ? ZORDER_TOPMOST : ZORDER_NORMAL) == 0) {
                Repaint(ScreenOf(n));
            }
            break;
        }
        case 1: {  // insert a widget not in the tree into a container (refusals too)
            if (w == nullptr || nodes_[op.a % nodes_.size()].kind == Kind::kView) {
                break;
            }
            CContainerWidget* into = PickContainer(op.b);
            const bool ok = op.c % 2 == 0
                                ? into->InsertWidget(w, ZORDER_NORMAL) == 0
                                : into->InsertWidget(op.c % 3 == 0 ? -1 : 0, w) != nullptr;
            if (ok) {
                Repaint(ScreenOf(w));
            }
            break;
        }
        case 2: {  // remove from its container
            if (w == nullptr || w == views_host_ || w->linkedIn == nullptr || IsItemHolder(w) ||
                nodes_[op.a % nodes_.size()].kind == Kind::kView) {
                break;
            }
            const WRect before = ScreenOf(w);
            w->linkedIn->RemoveWidget(w);
            Repaint(before);
            break;
        }
        case 3: {  // re-parent
            if (w == nullptr || w == views_host_ || IsItemHolder(w) ||
                nodes_[op.a % nodes_.size()].kind == Kind::kView) {
                break;
            }
            CContainerWidget* into = PickContainer(op.b);
            if (!into->CanAdopt(w) && w->linkedIn == nullptr) {
                break;
            }
            const WRect before = ScreenOf(w);
            if (w->linkedIn != nullptr) {
                w->linkedIn->RemoveWidget(w);
            }
            if (into->InsertWidget(w, ZORDER_NORMAL) != 0) {
                Repaint(before);
                break;
            }
            Repaint(before);
            Repaint(ScreenOf(w));
            break;
        }
        case 4: {  // delete outright
            const size_t i = op.a % std::max<size_t>(nodes_.size(), 1);
            if (w == nullptr || w == views_host_ || !nodes_[i].owned || IsItemHolder(w)) {
                break;
            }
            const WRect before = ScreenOf(w);
            const bool linked = w->linkedIn != nullptr;
            DeleteNode(i);
            if (linked) {
                Repaint(before);
            }
            PaintAll();  // a deleted container's children are gone from the screen too
            break;
        }
        case 5: {  // TopMost
            if (w == nullptr || w->linkedIn == nullptr || IsItemHolder(w)) {
                break;
            }
            w->linkedIn->TopMost(w);
            Repaint(ScreenOf(w));
            break;
        }
        case 6: {  // show or hide
            if (w == nullptr || nodes_[op.a % nodes_.size()].kind == Kind::kView) {
                break;
            }
            w->SetVisible(op.b % 2 == 0);
            Repaint(ScreenOf(w));
            break;
        }
        case 7:    // move
        case 8: {  // resize
            if (w == nullptr || IsItemHolder(w) || w->zoom != 1.0f) {
                break;
            }
            const WRect before = ScreenOf(w);
            WRect r;
            w->GetRect(&r);
            if (op.code % kOps == 7) {
                r.x += int(op.b % 41) - 20;
                r.y += int(op.c % 41) - 20;
            } else {
                r.w = 4 + op.b % 70;
                r.h = 4 + op.c % 60;
            }
            w->SetRect(&r, true);
            // Where it may have been painted at the new place with the old viewport (by
            // its reflection's repaint, say), before the world resets that viewport.
            const WRect painted = ScreenOf(w);
            w->viewPort = WRect();  // a new size: the whole of it again
            Repaint(before);
            Repaint(painted);
            Repaint(ScreenOf(w));
            break;
        }
        case 9: {  // zoom (repaints by itself), of a scrolled widget too
            if (w == nullptr || w->linkedIn == nullptr || IsItemHolder(w)) {
                break;
            }
            static const float factors[] = {1.0f, 0.5f, 1.5f, 2.0f, 0.25f, 1.0f};
            w->Zoom(factors[op.b % 6]);
            break;
        }
        case 10: {  // rotate
            if (w == nullptr || IsItemHolder(w)) {
                break;
            }
            // A turned picture (and its reflection) reaches past the rectangle.
            WRect before = ScreenOf(w), turned;
            w->GetTransformRect(&turned);
            if (w->rotated && turned.w > 0 && turned.h > 0) {
                UnionRect(&before, &before, &turned);
            }
            if (op.b % 3 == 0) {
                w->RestoreToOrig();
            } else {
                WRect r;
                w->GetRect(&r);
                w->Set3DOrig(r.w / 2, 0, 0);
                w->SetRotateAngle(float(int(op.c % 121) - 60));
            }
            w->InvalidateContent(nullptr);
            Repaint(before);
            break;
        }
        case 11: {  // scroll a panel or a box (repaints by itself)
            const Kind k = w == nullptr ? Kind::kBox : nodes_[op.a % nodes_.size()].kind;
            if (w == nullptr || (k != Kind::kPanel && k != Kind::kBox) || w->zoom != 1.0f ||
                IsItemHolder(w)) {
                break;
            }
            w->Scroll(int(op.b % 5) - 2, int(op.c % 5) - 2);
            break;
        }
        case 12:  // invalidate content (repaints by itself)
            if (w != nullptr) {
                w->InvalidateContent(nullptr);
            }
            break;
        case 13:    // press
        case 14:    // drag
        case 15: {  // release
            static const int codes[] = {WEVENT_MOUSE_DOWN, WEVENT_MOUSE_MOVE, WEVENT_MOUSE_UP};
            WPoint p(op.b % kWidth, op.c % kHeight);
            root_.HandleEvent(codes[op.code % kOps - 13], reinterpret_cast<intptr_t>(&p), 0);
            break;
        }
        case 16: {  // a box becomes a closer, or takes part in drags
            const size_t i = op.a % std::max<size_t>(nodes_.size(), 1);
            if (w == nullptr || (nodes_[i].kind != Kind::kBox && nodes_[i].kind != Kind::kFrame)) {
                break;
            }
            auto* b = static_cast<FuzzBox*>(w);
            b->closer = op.b % 4 == 3 ? 0 : int(op.b % 3);
            b->EnableMouseMove(op.c % 2 == 0);
            break;
        }
        case 17: {  // opacity
            if (w == nullptr || IsItemHolder(w)) {
                break;
            }
            static const int alphas[] = {255, 128, 60, 200, 255, 1};
            w->SetAlpha(alphas[op.b % 6]);
            Repaint(ScreenOf(w));
            break;
        }
        case 18: {  // views
            CViewContainer* v = nullptr;
            if (w != nullptr && nodes_[op.a % nodes_.size()].kind == Kind::kView) {
                v = static_cast<CViewContainer*>(w);
            }
            const WRect area = ScreenOf(views_host_);
            if (op.b % 3 == 0 && v != nullptr) {
                views_->RemoveView(v);
            } else if (op.b % 3 == 1 && v != nullptr) {
                if (v->linkedIn == nullptr) {
                    views_->AddView(v, op.c % 4);
                }
            } else {
                views_->SwitchView(unsigned(op.c % 4));
            }
            Repaint(area);
            break;
        }
        case 19: {  // an item into a list, 3D list or bar
            const size_t i = op.a % std::max<size_t>(nodes_.size(), 1);
            if (w == nullptr) {
                break;
            }
            CWidget* item = Pick(op.b);
            const size_t j = op.b % nodes_.size();
            if (item == nullptr || item->linkedIn != nullptr || nodes_[j].kind != Kind::kBox) {
                break;
            }
            WRect r(0, 0, 16 + op.c % 30, 10 + op.c % 20);
            item->SetRect(&r, true);
            bool added = false;
            if (nodes_[i].kind == Kind::kList) {
                added = static_cast<CListWidget*>(w)->AddItem(item, -1) != 0;
            } else if (nodes_[i].kind == Kind::kList3D) {
                added = static_cast<C3DListWidget*>(w)->AddItem(item, -1);
                static_cast<C3DListWidget*>(w)->ReCalLayout(false);
            } else if (nodes_[i].kind == Kind::kBar) {
                added = static_cast<CBarWidget*>(w)->AddItem(item, -1);
            }
            if (added) {
                w->InvalidateContent(nullptr);
            }
            break;
        }
        case 20: {  // an item out of a list (animated)
            const size_t i = op.a % std::max<size_t>(nodes_.size(), 1);
            if (w == nullptr || nodes_[i].kind != Kind::kList) {
                break;
            }
            auto* list = static_cast<CListWidget*>(w);
            list->RemoveItem(list->itemContainer.GetWidget(int(op.b % 4)));
            break;
        }
        case 21:  // ticks of the clock; the animations' ends run their widget work
            Tick(1 + op.b % 30);
            break;
        case 22: {  // a ghost or a lift widget for a box, in the box's container
            const size_t i = op.a % std::max<size_t>(nodes_.size(), 1);
            if (w == nullptr || nodes_[i].kind != Kind::kBox || w->linkedIn == nullptr ||
                IsItemHolder(w) || w->GetGhost() != nullptr) {
                break;
            }
            CContainerWidget* c = w->linkedIn;
            if (op.b % 2 == 0) {
                auto* g = static_cast<CGhostWidget*>(Add(Kind::kGhost, 0));
                if (g == nullptr) {
                    break;
                }
                g->SetDistance(op.c % 6);
                c->InsertWidget(g, ZORDER_NORMAL);
                g->AttachWidget(w);
                Repaint(ScreenOf(g));
            } else {
                auto* l = static_cast<CTiShengWidget*>(Add(Kind::kLift, 0));
                if (l == nullptr) {
                    break;
                }
                WRect r;
                w->GetRect(&r);
                l->SetRect(&r, true);
                c->InsertWidget(l, ZORDER_NORMAL);
                l->AttachWidget(w);
            }
            break;
        }
        case 23: {  // a layout rule in a constraint container
            if (w == nullptr || w->linkedIn == nullptr) {
                break;
            }
            auto* box = dynamic_cast<CConstraintContainer*>(w->linkedIn);
            if (box == nullptr) {
                break;
            }
            const WRect before = ScreenOf(box);
            WidgetConstraint k;
            k.xKind = op.b % 2 == 0 ? WC_FROM_LEFT : WC_PREV_RIGHT;
            k.xValue = op.c % 20;
            k.yKind = op.b % 3 == 0 ? WC_FROM_TOP : WC_PREV_BOTTOM;
            k.yValue = op.c % 7;
            box->SetConstraint(w, &k, nullptr);
            Repaint(before);
            Repaint(ScreenOf(box));
            break;
        }
        case 24: {  // press on an item of a list, 3D list or bar
            const size_t i = op.a % std::max<size_t>(nodes_.size(), 1);
            if (w == nullptr || (nodes_[i].kind != Kind::kList && nodes_[i].kind != Kind::kList3D &&
                                 nodes_[i].kind != Kind::kBar)) {
                break;
            }
            WRect r = ScreenOf(w);
            WPoint p(r.x + int(op.b) % std::max(r.w, 1), r.y + int(op.c) % std::max(r.h, 1));
            root_.HandleEvent(WEVENT_MOUSE_DOWN, reinterpret_cast<intptr_t>(&p), 0);
            root_.HandleEvent(WEVENT_MOUSE_UP, reinterpret_cast<intptr_t>(&p), 0);
            break;
        }
    }
    return {};
}

// ---- checks ----

inline std::string World::Check(Failure* f) {
    for (const Node& n : nodes_) {
        if (auto* c = dynamic_cast<CContainerWidget*>(n.w)) {
            if (!c->CheckInvariants()) {
                return "the child list of a " + std::string(KindName(n.kind)) + " is unsound";
            }
        }
    }
    if (!root_.CheckInvariants()) {
        return "the root's child list is unsound";
    }
    if (!vexo::animation::GetAnimateEngine()->CheckInvariants()) {
        return "the animation engine's list is unsound";
    }
    if (Animating()) {
        return {};
    }
    Picture ref;
    std::vector<uint8_t> ignored;
    Reference(ref, ignored);
    Picture got;
    got.width = kWidth;
    got.height = kHeight;
    got.px.resize(size_t(kWidth) * kHeight);
    const vexo::platform::Bitmap* fb = win_.Framebuffer();
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            got.At(x, y) = fb->Bits32()[size_t(y) * size_t(fb->Width()) + size_t(x)] & 0xFFFFFF;
        }
    }
    int differ = 0, fx = -1, fy = -1;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            if (ignored[size_t(y) * kWidth + size_t(x)]) {
                continue;
            }
            const uint32_t a = got.At(x, y), b = ref.At(x, y);
            int d = 0;
            for (int sh = 0; sh < 24; sh += 8) {
                d = std::max(d, std::abs(int((a >> sh) & 0xFF) - int((b >> sh) & 0xFF)));
            }
            if (d > 2) {
                if (differ++ == 0) {
                    fx = x;
                    fy = y;
                }
            }
        }
    }
    if (differ == 0) {
        return {};
    }
    char buf[160];
    std::snprintf(buf, sizeof buf,
                  "%d pixels differ from the reference, first at %d,%d: %06X, not %06X", differ, fx,
                  fy, got.At(fx, fy), ref.At(fx, fy));
    if (f != nullptr) {
        f->window = got;
        f->reference = ref;
        f->ignored = ignored;
    }
    return buf;
}

// Whether the reference paints w itself (else its clipped area is left out).
inline bool World::Modelled(CWidget* w) const {
    const int slot = SlotOf(w);
    if (w == &root_) {
        return true;
    }
    if (slot < 0) {
        return false;  // a list's own parts
    }
    const Kind k = nodes_[size_t(slot)].kind;
    if (k == Kind::kGhost || k == Kind::kList || k == Kind::kList3D || k == Kind::kBar) {
        return false;
    }
    if (w->rotated || w->animating || IsItemHolder(w)) {
        return false;
    }
    if (w->zoom != 1.0f && k != Kind::kBox &&
        vexo::platform::GetDefaultSampleQuality() != vexo::platform::SampleQuality::kNearest) {
        return false;  // a filtered stretch of more than one colour
    }
    return true;
}

inline void FillPic(Picture& pic, const WRect& r, uint32_t rgb) {
    const int x0 = std::max(r.x, pic.ox), y0 = std::max(r.y, pic.oy);
    const int x1 = int(std::min<int64_t>(int64_t(r.x) + r.w, int64_t(pic.ox) + pic.width));
    const int y1 = int(std::min<int64_t>(int64_t(r.y) + r.h, int64_t(pic.oy) + pic.height));
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            pic.At(x, y) = rgb;
        }
    }
}

inline bool Meet(WRect* out, const WRect& a, const WRect& b) {
    const int64_t x0 = std::max<int64_t>(a.x, b.x), y0 = std::max<int64_t>(a.y, b.y);
    const int64_t x1 = std::min<int64_t>(int64_t(a.x) + a.w, int64_t(b.x) + b.w);
    const int64_t y1 = std::min<int64_t>(int64_t(a.y) + a.h, int64_t(b.y) + b.h);
    if (x1 <= x0 || y1 <= y0) {
        return false;
    }
    *out = WRect(int(x0), int(y0), int(x1 - x0), int(y1 - y0));
    return true;
}

inline void World::Reference(Picture& pic, std::vector<uint8_t>& ignored) {
    pic.width = kWidth;
    pic.height = kHeight;
    pic.px.assign(size_t(kWidth) * kHeight, 0);
    ignored.assign(size_t(kWidth) * kHeight, 0);
    PaintNode(pic, ignored, &root_, WRect(0, 0, kWidth, kHeight));
}

inline void World::PaintNode(Picture& pic, std::vector<uint8_t>& ignored, CWidget* w,
                             const WRect& clip) {
    if (!w->IsVisible()) {
        return;
    }
    WRect screen, o;
    w->GetRectAsScreen(&screen);
    if (!Meet(&o, screen, clip)) {
        return;
    }
    if (CContainerWidget* owner = w->GetContainer()) {
        WRect v;
        owner->GetViewPort(&v);
        owner->ClientToScreen(&v);
        if (!Meet(&o, o, v)) {
            return;
        }
    }
    if (!Modelled(w)) {
        // A turned picture (and its reflection) reaches past the widget's own rectangle,
        // inside the clip of its containers.
        WRect t;
        w->GetTransformRect(&t);
        if (w->rotated && t.w > 0 && t.h > 0 && Meet(&t, t, clip)) {
            WRect u;
            UnionRect(&u, &o, &t);
            Meet(&o, u, clip);
        }
        for (int y = o.y; y < o.y + o.h; ++y) {
            for (int x = o.x; x < o.x + o.w; ++x) {
                ignored[pic.Index(x, y)] = 1;
            }
        }
        return;
    }
    const int a = std::clamp(w->GetAlpha(), 0, 255);
    if (a == 255 || w == &root_) {
        PaintContent(pic, ignored, w, o);
        return;
    }
    Picture layer = pic;  // what lies under it, then the widget over it, blended once
    PaintContent(layer, ignored, w, o);
    for (int y = o.y; y < o.y + o.h; ++y) {
        for (int x = o.x; x < o.x + o.w; ++x) {
            const uint32_t s = layer.At(x, y), d = pic.At(x, y);
            uint32_t out = 0;
            for (int sh = 0; sh < 24; sh += 8) {
                const int sc = int((s >> sh) & 0xFF), dc = int((d >> sh) & 0xFF);
                out |= uint32_t((sc * a + dc * (255 - a) + 127) / 255) << sh;
            }
            pic.At(x, y) = out;
        }
    }
}

inline void World::PaintContent(Picture& pic, std::vector<uint8_t>& ignored, CWidget* w,
                                const WRect& o, bool asUnzoomed) {
    if (!asUnzoomed && w->zoom != 1.0f && w != &root_) {
        PaintZoomed(pic, ignored, w, o);
        return;
    }
    WRect screen;
    w->GetRectAsScreen(&screen);
    const int slot = SlotOf(w);
    const Kind k = w == &root_ ? Kind::kPanel : nodes_[size_t(slot)].kind;
    WRect part;
    switch (k) {
        case Kind::kBox:
        case Kind::kFrame:
            if (Meet(&part, screen, o)) {
                FillPic(pic, part, Rgb(w->bkColor));
            }
            if (k == Kind::kFrame) {
                const uint32_t c = Rgb(static_cast<FuzzBox*>(w)->frameColour);
                const int x0 = screen.x, y0 = screen.y;
                const int x1 = screen.x + screen.w - 1, y1 = screen.y + screen.h - 1;
                auto dot = [&](int x, int y) {
                    if (x >= o.x && x < o.x + o.w && y >= o.y && y < o.y + o.h) {
                        pic.At(x, y) = c;
                    }
                };
                for (int x = x0; x <= x1; ++x) {
                    dot(x, y0);
                    dot(x, y1);
                }
                for (int y = y0; y <= y1; ++y) {
                    dot(x0, y);
                    dot(x1, y);
                }
            }
            return;
        case Kind::kLift:
        case Kind::kGhost:
        case Kind::kList:
        case Kind::kList3D:
        case Kind::kBar:
            return;
        case Kind::kPanel:
        case Kind::kView: {
            WRect v;
            w->GetViewPort(&v);
            w->ClientToScreen(&v);
            if (Meet(&part, v, o)) {
                FillPic(pic, part, Rgb(w->bkColor));
            }
            break;
        }
        case Kind::kBare:
        case Kind::kConstraint:
            break;
    }
    auto* c = static_cast<CContainerWidget*>(w);
    for (CWidget* child : c->ZOrdered()) {
        PaintNode(pic, ignored, child, o);
    }
}

// A zoomed widget: its picture at its own size (origRect), painted over black and over
// white into pictures of its own, stretched nearest-neighbour onto its zoomed rectangle
// (destination column i samples source column i * source width / destination width)
// and mixed channel by channel as the pixel under it says: the dark value under black,
// the light one under white. What the pictures leave out is left out where it lands.
inline void World::PaintZoomed(Picture& pic, std::vector<uint8_t>& ignored, CWidget* w,
                               const WRect& o) {
    WRect z, src;
    w->GetRectAsScreen(&z);
    const WRect saved = w->rect;
    w->rect = w->origRect;
    w->GetRectAsScreen(&src);
    Picture over[2];
    std::vector<uint8_t> left[2];
    for (int i = 0; i < 2; ++i) {
        over[i].width = std::max(src.w, 0);
        over[i].height = std::max(src.h, 0);
        over[i].ox = src.x;
        over[i].oy = src.y;
        over[i].px.assign(size_t(over[i].width) * size_t(over[i].height),
                          i == 0 ? 0x000000u : 0xFFFFFFu);
        left[i].assign(over[i].px.size(), 0);
        if (!over[i].px.empty()) {
            PaintContent(over[i], left[i], w, src, /*asUnzoomed=*/true);
        }
    }
    w->rect = saved;
    if (over[0].px.empty() || z.w <= 0 || z.h <= 0) {
        return;
    }
    for (int y = o.y; y < o.y + o.h; ++y) {
        for (int x = o.x; x < o.x + o.w; ++x) {
            const int sx = src.x + int(int64_t(x - z.x) * src.w / z.w);
            const int sy = src.y + int(int64_t(y - z.y) * src.h / z.h);
            const size_t at = over[0].Index(sx, sy);
            if (left[0][at] || left[1][at]) {
                ignored[pic.Index(x, y)] = 1;
                continue;
            }
            const uint32_t a = over[0].px[at], b = over[1].px[at], u = pic.At(x, y);
            uint32_t out = 0;
            for (int sh = 0; sh < 24; sh += 8) {
                const int ca = int((a >> sh) & 0xFF), cb = int((b >> sh) & 0xFF);
                const int cu = int((u >> sh) & 0xFF);
                out |= uint32_t(ca + ((cb - ca) * cu + 127) / 255) << sh;
            }
            pic.At(x, y) = out;
        }
    }
}

// ---- replay and shrinking ----

// Replays ops in a fresh world: the first failure, checked after every step.
inline Failure Run(const std::vector<Op>& ops) {
    Failure f;
    World world;
    for (size_t i = 0; i < ops.size(); ++i) {
        std::string what = world.Apply(ops[i]);
        if (what.empty()) {
            what = world.Check(&f);
        }
        if (!what.empty()) {
            f.failed = true;
            f.step = i;
            f.what = what + " (the step's widget: #" + std::to_string(world.LastTarget()) +
                     ")\ntree:\n" + world.Dump();
            return f;
        }
    }
    return f;
}

// A shorter list of operations that still fails (delta debugging over the prefix that
// ends at the failing step).
inline std::vector<Op> Shrink(std::vector<Op> ops, size_t failingStep) {
    ops.resize(std::min(ops.size(), failingStep + 1));
    for (size_t chunk = std::max<size_t>(ops.size() / 2, 1);; chunk /= 2) {
        for (size_t at = 0; at < ops.size();) {
            std::vector<Op> tryOps = ops;
            tryOps.erase(tryOps.begin() + long(at),
                         tryOps.begin() + long(std::min(ops.size(), at + chunk)));
            const Failure f = Run(tryOps);
            if (f.failed) {
                tryOps.resize(f.step + 1);
                ops = tryOps;
            } else {
                at += chunk;
            }
        }
        if (chunk == 1) {
            break;
        }
    }
    // What is left: each step that does not matter becomes a no-op (an addition a loose
    // widget, which keeps the numbering), and the no-ops go.
    for (size_t i = ops.size(); i-- > 0;) {
        std::vector<Op> tryOps = ops;
        if (tryOps[i].code % 25 == 0) {
            if (tryOps[i].c == kLoose) {
                continue;
            }
            tryOps[i].c = kLoose;
        } else {
            tryOps[i].code = kNoOp;
        }
        const Failure f = Run(tryOps);
        if (f.failed && f.step + 1 == tryOps.size()) {
            ops = tryOps;
        }
    }
    ops.erase(std::remove_if(ops.begin(), ops.end(), [](const Op& o) { return o.code == kNoOp; }),
              ops.end());
    return ops;
}

inline std::string Listing(const std::vector<Op>& ops) {
    std::string out;
    for (size_t i = 0; i < ops.size(); ++i) {
        static const char* const names[] = {
            "add",  "insert",  "remove", "reparent",  "delete", "topmost",    "show",
            "move", "resize",  "zoom",   "rotate",    "scroll", "invalidate", "press",
            "drag", "release", "closer", "alpha",     "views",  "list-add",   "list-remove",
            "tick", "ghost",   "layout", "item-press"};
        char line[96];
        std::snprintf(line, sizeof line, "  {%u,%u,%u,%u}, // %s%s\n", ops[i].code, ops[i].a,
                      ops[i].b, ops[i].c, names[ops[i].code % 25],
                      ops[i].code % 25 == 0 && ops[i].c == kLoose ? " (loose)" : "");
        out += line;
    }
    return out;
}

// Operations from raw bytes, four to an operation.
inline std::vector<Op> Decode(const uint8_t* data, size_t size) {
    std::vector<Op> ops;
    for (size_t i = 0; i + 4 <= size && ops.size() < 400; i += 4) {
        ops.push_back(Op{data[i], data[i + 1], data[i + 2], data[i + 3]});
    }
    return ops;
}

// A random list of n operations, with more additions at the start.
inline std::vector<Op> RandomOps(std::mt19937& rng, size_t n) {
    std::vector<Op> ops;
    std::uniform_int_distribution<int> byte(0, 255);
    for (size_t i = 0; i < n; ++i) {
        Op op{uint8_t(byte(rng)), uint8_t(byte(rng)), uint8_t(byte(rng)), uint8_t(byte(rng))};
        if (i < 12 || byte(rng) < 40) {
            op.code = uint8_t(0 + 25 * (byte(rng) % 10));  // an addition
        }
        ops.push_back(op);
    }
    return ops;
}

}  // namespace vexo::testing::treefuzz
