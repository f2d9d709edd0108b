// Random sequences of tree edits interleaved with paints and flushes: adding, removing,
// moving, zooming, rotating, focusing, clicking, and destroying widgets whose animation
// surfaces are still listed with the display manager. Run under ASan and UBSan, it
// catches dangling children, links and surfaces; every step checks the list invariants.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "vexo/platform/input.h"
#include "vexo/widgets/basic_widgets.h"
#include "vexo/widgets/ghost_widget.h"
#include "vexo/widgets/root_input.h"
#include "widget_fixture.h"

using namespace vexo::widgets::testing;

namespace {

// Makes one random edit per Step, then flushes and checks the whole tree. Ownership follows where
// a widget is: those under the root or in detached_ are deleted by Destroy, ghosts are deleted by
// their source, and surfaces belong to surfaces_. An edit that breaks this split leaks a widget or
// deletes it twice.
class TreeEditor {
  public:
    explicit TreeEditor(unsigned seed) : rng_(seed), sc_(160, 120) {}
    // Surfaces leave the display manager before they are deleted, so it never holds a dead pointer
    // while the widgets below are being unlinked and repainted.
    ~TreeEditor() {
        for (CMemoryFrameSurface* s : surfaces_) {
            sc_.dm.RemoveFrameSurface(s);
            delete s;
        }
        while (sc_.root.firstChild != nullptr) {
            CWidget* w = sc_.root.firstChild;
            Destroy(w);
        }
        // Walks a copy, because Destroy erases each widget from detached_ itself.
        for (CWidget* w : std::vector<CWidget*>(detached_)) {
            Destroy(w);
        }
    }

    void Step() {
        // Two of the twelve values add a widget, so adding is twice as likely as each other edit
        // and the tree tends to fill up. The value 11 falls to the default and paints.
        switch (Pick(12)) {
            case 0:
            case 1:
                Add();
                break;
            case 2:
                Remove(Pick(2) == 0);
                break;
            case 3:
                Move();
                break;
            case 4:
                ZoomOne();
                break;
            case 5:
                RotateOne();
                break;
            case 6:
                Focus();
                break;
            case 7:
                Click();
                break;
            case 8:
                Animate();
                break;
            case 9:
                Reinsert();
                break;
            case 10:
                Ghost();
                break;
            default:
                sc_.PaintAll();
                break;
        }
        for (CMemoryFrameSurface* s : surfaces_) {
            s->SetUpdated(true);  // as an animation tick would
        }
        sc_.dm.FlushSurface();
        // A failed ASSERT leaves only the function it stands in, so the test's loop asks for fatal
        // failures before it takes another step.
        Check(&sc_.root);
        ASSERT_TRUE(sc_.dm.CheckInvariants());
    }

  private:
    // Gives 0 to n - 1; n must be above 0, as the remainder by zero is undefined.
    int Pick(int n) { return int(rng_() % unsigned(n)); }

    void Check(CContainerWidget* c) {
        ASSERT_TRUE(c->CheckInvariants());
        for (CWidget* w = c->firstChild; w != nullptr; w = w->next) {
            ASSERT_EQ(w->level, c->level + 1);
            if (auto* sub = dynamic_cast<CContainerWidget*>(w)) {
                Check(sub);
            }
        }
    }

    // Every widget in the tree below c (the root excluded).
    void Collect(CContainerWidget* c, std::vector<CWidget*>& out) {
        for (CWidget* w = c->firstChild; w != nullptr; w = w->next) {
            out.push_back(w);
            if (auto* sub = dynamic_cast<CContainerWidget*>(w)) {
                Collect(sub, out);
            }
        }
    }
    std::vector<CWidget*> InTree() {
        std::vector<CWidget*> all;
        Collect(&sc_.root, all);
        return all;
    }
    // Null for an empty tree, which also keeps Pick from being called with 0.
    CWidget* AnyInTree() {
        std::vector<CWidget*> all = InTree();
        return all.empty() ? nullptr : all[size_t(Pick(int(all.size())))];
    }
    // The list starts with the root, so there is always a container to choose.
    CContainerWidget* AnyContainer() {
        std::vector<CContainerWidget*> cs{&sc_.root};
        for (CWidget* w : InTree()) {
            if (auto* c = dynamic_cast<CContainerWidget*>(w)) {
                cs.push_back(c);
            }
        }
        return cs[size_t(Pick(int(cs.size())))];
    }
    // The left edge runs from -20 to 119 and the width from 1 to 80, so on the 160 x 120 screen
    // widgets can stick out on each side or lie wholly outside it.
    WRect AnyRect() { return WRect(Pick(140) - 20, Pick(100) - 20, 1 + Pick(80), 1 + Pick(60)); }

    // The new widget is in no container and on no list yet, so the caller has to insert it or it
    // leaks.
    CWidget* Make() {
        CWidget* w = nullptr;
        switch (Pick(5)) {
            case 0:
                w = new PanelContainer;
                break;
            case 1: {
                auto* m = new CMaskWidget;
                w = m;
                break;
            }
            case 2:
                w = new CBackGroundWidget;
                break;
            case 3:
                w = new CInputTextWidget;
                break;
            default:
                w = new FillWidget(0, 0, 1, 1, int(rng_() & 0xFFFFFF));
                break;
        }
        WRect r = AnyRect();
        w->SetRect(&r, true);
        w->bkColor = int(rng_() & 0xFFFFFF);
        w->SetAlpha(Pick(3) == 0 ? 120 : 255);
        w->EnableBmpCache(Pick(2) == 0);
        w->EnableMouseMove(Pick(2) == 0);
        return w;
    }

    void Insert(CContainerWidget* c, CWidget* w) {
        if (Pick(2) == 0) {
            static const unsigned bands[] = {ZORDER_BACKGROUND, ZORDER_NORMAL, ZORDER_TOPMOST};
            c->InsertWidget(w, bands[Pick(3)]);
        } else if (c->InsertWidget(Pick(c->childCount + 2) - 1, w) == nullptr) {
            c->InsertWidget(-1, w);
        }
        w->InvalidateContent(nullptr);
    }

    void Add() {
        // The limit applies to new widgets only; Reinsert can take the tree past 40.
        if (InTree().size() < 40) {
            Insert(AnyContainer(), Make());
        }
    }

    // Unlinks w from its container (and a ghost of w from its own), repainting the area.
    void Unlink(CWidget* w) {
        // The ghost may sit in another container, and deleting the source deletes it, so it has to
        // leave that container's list first.
        if (CWidget* g = w->GetGhost(); g != nullptr && g->GetContainer() != nullptr) {
            g->GetContainer()->RemoveWidget(g);
            g->SetContainer(nullptr);  // RemoveWidget leaves it
        }
        CContainerWidget* c = w->GetContainer();
        if (c == nullptr) {
            return;
        }
        // The screen rectangle includes the containers' offsets, so it is read while the widget is
        // still linked. The repaint comes after the removal, so that the area is drawn without it.
        WRect r;
        w->GetRectAsScreen(&r);
        c->RemoveWidget(w);
        w->SetContainer(nullptr);
        c->InvalidateRectAsScreen(&r, nullptr);
    }

    // Deletes w and everything below it.
    void Destroy(CWidget* w) {
        Unlink(w);
        detached_.erase(std::remove(detached_.begin(), detached_.end(), w), detached_.end());
        if (auto* c = dynamic_cast<CContainerWidget*>(w)) {
            // Each nested call unlinks the child it is given, ghost or not, so firstChild moves on
            // and the loop ends.
            while (c->firstChild != nullptr) {
                Destroy(c->firstChild);
            }
        }
        if (w->IsGhost()) {
            return;  // its source deletes it
        }
        delete w;
    }

    void Remove(bool destroy) {
        CWidget* w = AnyInTree();
        // A ghost on detached_ would become a dangling pointer as soon as its source was deleted.
        if (w == nullptr || w->IsGhost()) {
            return;
        }
        if (destroy) {
            Destroy(w);
        } else {
            // The children stay attached to the widget, so Reinsert can bring back a whole subtree
            // at another depth, where Check expects the levels to be right again.
            Unlink(w);
            detached_.push_back(w);
        }
    }

    void Reinsert() {
        if (detached_.empty()) {
            return;
        }
        CWidget* w = detached_.back();
        detached_.pop_back();
        CContainerWidget* c = AnyContainer();
        for (CWidget* up = c; up != nullptr; up = up->GetContainer()) {
            if (up == w) {
                detached_.push_back(w);  // would hang the widget below itself
                return;
            }
        }
        Insert(c, w);
    }

    void Move() {
        if (CWidget* w = AnyInTree()) {
            WRect r = AnyRect();
            if (Pick(2) == 0) {
                w->GetRect(&r);
                // Half of the moves only shift the widget sideways by -5 to 5 and keep its size.
                r.x += Pick(11) - 5;
            }
            w->SetRect(&r, true);
            w->GetContainer()->InvalidateClientArea(nullptr);
        }
    }

    void ZoomOne() {
        static const float factors[] = {0.5f, 1.0f, 1.5f, 2.0f};
        if (CWidget* w = AnyInTree()) {
            w->Zoom(factors[Pick(4)]);
        }
    }

    void RotateOne() {
        CWidget* w = AnyInTree();
        if (w == nullptr) {
            return;
        }
        if (w->rotated && Pick(2) == 0) {
            w->RestoreToOrig();
        } else {
            WPoint o(Pick(20), Pick(20));
            o.z = Pick(3);
            // The short distance is there for extreme projections. By the formula d - X *
            // sin(angle), a point 40 from the origin at 30 degrees gives 10 - 20 = -10, behind the
            // eye, while a distance of 300 gives 280.
            w->viewDistance = Pick(4) == 0 ? 10.0f : 300.0f;
            w->RotateY(&o, float(Pick(120) - 60));
        }
        w->InvalidateContent(nullptr);
    }

    void Focus() {
        if (CWidget* w = AnyInTree()) {
            w->GainFocus();
        }
    }

    // Presses and releases are not paired, so a widget may be removed between the two, or a
    // release may come with no press. The points run from 5 before the screen's edges to 4 past
    // them.
    void Click() {
        static const vexo::platform::InputType types[] = {
            vexo::platform::InputType::kMouseDown, vexo::platform::InputType::kMouseMove,
            vexo::platform::InputType::kMouseUp, vexo::platform::InputType::kKeyDown,
            vexo::platform::InputType::kText};
        vexo::platform::InputEvent e;
        e.type = types[Pick(5)];
        e.button = vexo::platform::MouseButton::kLeft;
        e.x = Pick(170) - 5;
        e.y = Pick(130) - 5;
        e.key = vexo::platform::kKeyBackspace;
        e.text[0] = 'a';
        vexo::widgets::DispatchInput(&sc_.root, e);
    }

    // An animation's memory surface for a widget, left listed with the display manager.
    void Animate() {
        CWidget* w = AnyInTree();
        // Allows at most seven surfaces at once. They stay listed until the editor is destroyed,
        // even when their widget has long been deleted.
        if (w == nullptr || surfaces_.size() > 6) {
            return;
        }
        CMemoryFrameSurface* s = w->CreateWidgetSurface(nullptr);
        if (s == nullptr) {
            return;
        }
        WRect r;
        w->GetRectAsScreen(&r);
        s->FillRect(&r, 0x808080);
        sc_.dm.EndMemoryPaint(s);
        s->SetUpdated(true);
        sc_.dm.AddFrameSurface(s);
        surfaces_.push_back(s);
    }

    void Ghost() {
        CWidget* w = AnyInTree();
        // A source has one ghost at most, and ghosts get none of their own, which keeps ownership
        // to a single step.
        if (w == nullptr || w->IsGhost() || w->GetGhost() != nullptr) {
            return;
        }
        auto* g = new CGhostWidget;
        g->SetDistance(Pick(4));
        w->GetContainer()->InsertWidget(g, ZORDER_NORMAL);
        g->AttachWidget(w);
    }

    std::mt19937 rng_;
    // The destructor's body empties the root and the display manager before this member is
    // destroyed.
    Screen sc_;
    std::vector<CWidget*> detached_;
    std::vector<CMemoryFrameSurface*> surfaces_;
};

TEST(TreeEdits, RandomSequencesKeepTheTreeSound) {
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        TreeEditor editor(seed);
        // The failure flag holds for the whole test, so after a fatal failure the remaining seeds
        // take no steps; the trace names the seed that failed.
        for (int i = 0; i < 500 && !::testing::Test::HasFatalFailure(); ++i) {
            editor.Step();
        }
    }
}

}  // namespace
