// A headless scene with every kind of animation, drawn frame by frame on the manual clock
// and compared with golden pictures: a list removing an item, a bar bouncing an icon, a
// picture flipping with its reflection.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "anim_fixture.h"
#include "support/png_compare.h"
#include "vexo/animation/bar_widget.h"
#include "vexo/animation/list_widget.h"
#include "widgets/widget_fixture.h"

namespace {

using namespace vexo::animation::testing;
using vexo::widgets::testing::FillWidget;
using vexo::widgets::testing::PanelContainer;
using vexo::widgets::testing::Screen;

// The path is built from the source directory given at build time, so the pictures are found
// whatever directory the test is run from.
std::string Golden(const std::string& name) {
    return std::string(VEXO_SOURCE_DIR) + "/tests/animation/golden/" + name;
}

// The tree holds plain pointers to widgets owned by the members below. The three areas tile a 200
// x 150 picture: the list is the left 100, the bar the top right 70 rows and the panel the 80 rows
// under it.
class GoldenScene : public EngineBase {
  protected:
    GoldenScene() {
        WRect lr(0, 0, 100, 150);
        list.bkColor = 0x606060;
        list.SetRect(&lr, /*flag=*/true);
        scr.root.InsertWidget(&list, ZORDER_NORMAL);
        const int colours[] = {0x3030E0, 0x30E030, 0xE03030, 0x30E0E0};
        for (int c : colours) {
            rows.push_back(std::make_unique<FillWidget>(0, 0, 10, 30, c));
        }
        for (int c : {0x00C0FF, 0xFF40C0, 0x40FF40}) {
            icons.push_back(std::make_unique<FillWidget>(0, 0, 20, 20, c));
        }
        bar = std::make_unique<CBarWidget>();
        WRect br(100, 0, 100, 70);
        bar->bkColor = 0x202020;
        bar->SetRect(&br, /*flag=*/true);
        scr.root.InsertWidget(bar.get(), ZORDER_NORMAL);
        panel.bkColor = 0x402010;
        panel.SetRect(100, 70, 100, 80);
        scr.root.InsertWidget(&panel, ZORDER_NORMAL);
        card = std::make_unique<FillWidget>(25, 10, 50, 40, 0x10B0F0);
        panel.InsertWidget(card.get(), ZORDER_NORMAL);
        scr.root.SetDisplayManage(&scr.dm);
        for (auto& r : rows) {
            list.AddItem(r.get(), -1);
        }
        for (auto& i : icons) {
            bar->AddItem(i.get(), -1);
        }
        scr.PaintAll();
    }
    // Animations let go of each widget before it leaves its parent. Rows are taken straight out of
    // the item container, because RemoveItem would start another slide.
    ~GoldenScene() override {
        for (auto& w : rows) {
            vexo::animation::ForgetWidget(w.get());
            list.itemContainer.RemoveWidget(w.get());
        }
        for (auto& w : icons) {
            vexo::animation::ForgetWidget(w.get());
        }
        vexo::animation::ForgetWidget(card.get());
        panel.RemoveWidget(card.get());
        // The bar leaves the tree before it is destroyed, as the root would otherwise keep a
        // pointer to it. The icons are still alive at this point.
        scr.root.RemoveWidget(bar.get());
        bar.reset();
    }
    // Takes the picture of the card once, then hands it to a sequence with the widget it stands
    // for. origX 25 is half the card's width of 50, so the turn is about its middle.
    void Flip() {
        CAnimateThread* t = NewThread();
        auto* p = NewRecord<ANIMATE_FLIP_PARAM_T>(t, 10, 0);
        p->widget = card.get();
        p->surface = card->CreateMemoryFrameSurface(nullptr, /*flag=*/false);
        p->endAngle = 60;
        p->viewDistance = 200;
        p->origX = 25;
        p->origZ = -200;
        p->reflect = true;
        p->reflectFactor = 0.3f;
        AddFlipFrame(p);
        StartThread(t);
    }

    // Members are destroyed from the last to the first, so the screen outlives the widgets drawn
    // on it and the bar goes before its icons.
    Screen scr;
    CListWidget list;
    PanelContainer panel;
    std::vector<std::unique_ptr<FillWidget>> rows, icons;
    std::unique_ptr<FillWidget> card;
    std::unique_ptr<CBarWidget> bar;
};

TEST_F(GoldenScene, FramesMatchTheirPictures) {
    // Compared before anything moves. A wrong start stops the test, since the later frames would
    // then say nothing about the animations.
    ASSERT_TRUE(vexo::testing::MatchesGolden(scr.Picture(), Golden("scene_0.png")));
    list.RemoveItem(1);
    WPoint over(115, 15);
    bar->HandleMouseEvent(WEVENT_MOUSE_MOVE, &over, 0);
    Flip();
    const int frames[] = {3, 8, 15, 40};
    int at = 0;
    for (int f : frames) {
        // The frame numbers count from the start, while Tick takes a step: the steps are 3, 5, 7
        // and 25, which add up to 40.
        Tick(f - at);
        at = f;
        EXPECT_TRUE(vexo::testing::MatchesGolden(scr.Picture(),
                                                 Golden("scene_" + std::to_string(f) + ".png"), 2))
            << "frame " << f;
    }
}

}  // namespace
