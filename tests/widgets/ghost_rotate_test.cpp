// Ghost and lift widgets, and the perspective rotation of widgets with its cache and hit
// testing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vexo/widgets/ghost_widget.h"
#include "widget_fixture.h"

using namespace vexo::widgets::testing;

namespace {

TEST(GhostWidget, Placement) {
    struct Case {
        bool mirror;
        int mirrorPos, distance, expectY;
    };
    const Case cases[] = {{true, 51, 0, 52}, {false, 0, 5, 55}, {false, 0, 0, 50}};
    for (const Case& c : cases) {
        auto* source = new CWidget;
        source->SetRect(7, 10, 30, 40);
        auto* ghost = new CGhostWidget;
        if (c.mirror) {
            ghost->SetMirrorPos(c.mirrorPos);
        }
        ghost->SetDistance(c.distance);
        ghost->AttachWidget(source);
        WRect r;
        ghost->GetRect(&r);
        EXPECT_EQ(Str(r), "7," + std::to_string(c.expectY) + ",0,30,40");
        EXPECT_EQ(source->GetGhost(), ghost);
        delete source;  // takes the ghost with it
    }
}

class CountedGhost : public CGhostWidget {
  public:
    explicit CountedGhost(int* alive) : alive_(alive) { ++*alive_; }
    ~CountedGhost() override { --*alive_; }

  private:
    int* alive_;
};

TEST(GhostWidget, FollowsItsSourceRepaintsAndDiesWithIt) {
    Screen sc;
    int alive = 0;
    auto* source = new FillWidget(20, 10, 40, 30, kRed);
    auto* ghost = new CountedGhost(&alive);
    ghost->SetDistance(2);
    sc.root.InsertWidget(source, ZORDER_NORMAL);
    sc.root.InsertWidget(ghost, ZORDER_NORMAL);
    const int before = sc.win.ChangeCount();
    ghost->AttachWidget(source);
    EXPECT_EQ(sc.win.ChangeCount(), before);  // the first placement paints nothing

    source->SetRect(30, 10, 40, 30);
    WRect r;
    ghost->GetRect(&r);
    EXPECT_EQ(Str(r), "30,42,0,40,30");
    auto changed = sc.win.TakeChangedRects();
    ASSERT_FALSE(changed.empty());  // the union of the old and new places
    EXPECT_EQ(changed.back().left, 20);
    EXPECT_EQ(changed.back().right, 70);

    source->SendModelEvent(8, 0);  // another event: the ghost stays
    ghost->GetRect(&r);
    EXPECT_EQ(r.x, 30);

    // Moving the source by hand (no repaint of the source) then painting everything.
    sc.PaintAll();
    const uint32_t top = sc.Px(40, 42), bottom = sc.Px(40, 71);
    EXPECT_GT(top >> 16, 0x60u);     // the reflection starts strong near the source
    EXPECT_LT(top >> 16, 0xC0u);     // but fainter than the source itself
    EXPECT_LT(bottom >> 16, 0x30u);  // and fades out downwards
    EXPECT_EQ(sc.Px(40, 20), kRedPx);

    sc.root.RemoveWidget(ghost);
    sc.root.RemoveWidget(source);
    EXPECT_EQ(alive, 1);
    delete source;
    EXPECT_EQ(alive, 0);
}

TEST(GhostWidget, CopiesSettingsButNotLinks) {
    auto* source = new CWidget;
    source->SetRect(0, 0, 10, 10);
    auto* ghost = new CGhostWidget;
    ghost->SetMirrorPos(20);
    ghost->AttachWidget(source);
    CGhostWidget copy(*ghost);
    EXPECT_EQ(copy.source, source);
    EXPECT_TRUE(copy.mirrorSet);
    EXPECT_EQ(copy.mirrorPos, 20);
    EXPECT_TRUE(copy.IsGhost());
    EXPECT_EQ(copy.GetEventListener()->model, nullptr);
    EXPECT_EQ(copy.garbageNext, nullptr);
    EXPECT_EQ(source->GetEventModel()->count, 1);
    delete source;

    auto* src2 = new CWidget;
    auto* lift = new CTiShengWidget;
    lift->AttachWidget(src2);
    EXPECT_EQ(src2->GetGhost(), nullptr);
    CTiShengWidget liftCopy(*lift);
    EXPECT_EQ(liftCopy.source, src2);
    EXPECT_EQ(src2->GetEventModel()->count, 1);
    delete src2;  // and the lift widget with it
}

// A rotation scene: a panel with a background of its own and one card in it.
struct RotationFixture {
    RotationFixture() : sc(240, 200) {
        panel.SetRect(0, 0, 240, 200);
        panel.bkColor = 0x303030;
        card.SetRect(60, 40, 80, 60);
        card.viewDistance = 400.0f;
        panel.InsertWidget(&card, ZORDER_NORMAL);
        sc.root.InsertWidget(&panel, ZORDER_NORMAL);
    }
    ~RotationFixture() {
        panel.RemoveWidget(&card);
        sc.root.RemoveWidget(&panel);
    }
    Screen sc;
    PanelContainer panel;
    FillWidget card{0, 0, 0, 0, kRed};
};

TEST(Rotation, FlatAngleDrawsInPlaceWithTheReflectionBelow) {
    RotationFixture f;
    WPoint origin(40, 30);
    f.card.RotateY(&origin, 0.0f);
    f.sc.PaintAll();
    WRect t;
    f.card.GetTransformRect(&t);
    EXPECT_EQ(Str(t), "60,40,0,80,91");  // 60 rows and a half, plus one
    EXPECT_EQ(f.sc.Px(61, 41), kRedPx);
    EXPECT_EQ(f.sc.Px(138, 98), kRedPx);
    const uint32_t below = f.sc.Px(100, 102);  // the reflection over the panel
    EXPECT_NE(below, kRedPx);
    EXPECT_GT(below >> 16, 0x30u);
    EXPECT_EQ(f.card.transformCache.count, 1);
}

TEST(Rotation, CacheIsReusedAndShiftedExactlyOnce) {
    RotationFixture f;
    WPoint origin(0, 30);
    f.card.RotateY(&origin, 35.0f);
    f.sc.PaintAll();
    WRect first;
    f.card.GetTransformRect(&first);
    const int paints = f.card.paints;
    f.sc.PaintAll();
    EXPECT_EQ(f.card.transformCache.count, 1);

    f.card.SetRect(70, 55, 80, 60);
    f.sc.PaintAll();
    WRect moved;
    f.card.GetTransformRect(&moved);
    EXPECT_EQ(f.card.transformCache.count, 1);
    EXPECT_EQ(moved.x - first.x, 10);
    EXPECT_EQ(moved.y - first.y, 15);
    f.sc.PaintAll();
    WRect again;
    f.card.GetTransformRect(&again);
    EXPECT_EQ(Str(again), Str(moved));
    EXPECT_EQ(f.card.paints, paints);  // one photograph for all of it

    f.card.SetRotateAngle(20.0f);  // a new shape: a new entry
    f.sc.PaintAll();
    EXPECT_EQ(f.card.transformCache.count, 2);

    f.card.InvalidateContent(nullptr);  // new content: photographed and projected anew
    EXPECT_GT(f.card.paints, paints);
    EXPECT_EQ(f.card.transformCache.count, 1);
}

TEST(Rotation, HitTestingMapsThroughTheProjection) {
    RotationFixture f;
    WPoint origin(0, 30);
    f.card.RotateY(&origin, 0.0f);
    float x = 75.0f, y = 50.0f;
    f.card.ConvertPPointTo2DPoint(x, y);  // the identity at angle 0, depth 0
    EXPECT_FLOAT_EQ(x, 75.0f);
    EXPECT_FLOAT_EQ(y, 50.0f);

    f.card.RotateY(&origin, 40.0f);
    const float d = f.card.viewDistance, rad = 40.0f * 3.14159265f / 180.0f;
    struct Flat {
        float X, Y;
    };
    // Flat points relative to the origin (card at screen 60, 40; origin at 60, 70).
    for (Flat p : {Flat{10, 5}, Flat{70, -25}, Flat{40, 20}}) {
        const float den = d - p.X * std::sin(rad);
        float sx = 60.0f + p.X * std::cos(rad) * d / den;
        float sy = 70.0f + p.Y * d / den;
        f.card.ConvertPPointTo2DPoint(sx, sy);
        EXPECT_NEAR(sx, 60.0f + p.X, 0.01f);
        EXPECT_NEAR(sy, 70.0f + p.Y, 0.01f);
    }
    // A point on the turned picture's far edge is on the card; past it, it is not.
    const float den = d - 79.0f * std::sin(rad);
    WPoint on(int(60.0f + 79.0f * std::cos(rad) * d / den), 70);
    WPoint off(int(60.0f + 85.0f * std::cos(rad) * d / den) + 2, 70);
    EXPECT_TRUE(f.card.TestPoint(&on));
    EXPECT_FALSE(f.card.TestPoint(&off));
    EXPECT_EQ(f.panel.GetWidget(&on, nullptr), &f.card);
}

TEST(Rotation, RestoreToOrigKeepsTheOriginsPlaneAndTheRectangle) {
    RotationFixture f;
    WPoint origin(10, 20);
    origin.z = 5;
    f.card.RotateY(&origin, 30.0f);
    f.card.RestoreToOrig();
    EXPECT_FALSE(f.card.rotated);
    EXPECT_EQ(f.card.rotateAngle, 0.0f);
    EXPECT_EQ(f.card.orig3D.x, 10);
    EXPECT_EQ(f.card.orig3D.y, 20);
    EXPECT_EQ(f.card.orig3D.z, 0);
    WRect r;
    f.card.GetRect(&r);
    EXPECT_EQ(Str(r), "60,40,0,80,60");
}

}  // namespace

namespace {

TEST(Rotation, TurnedCardAndReflectionMatchTheGoldenPicture) {
    RotationFixture f;
    auto* block = new FillWidget(160, 20, 50, 40, kBlue);
    auto* ghost = new CGhostWidget;
    ghost->SetMirrorPos(62);
    f.panel.InsertWidget(block, ZORDER_NORMAL);
    f.panel.InsertWidget(ghost, ZORDER_NORMAL);
    ghost->AttachWidget(block);
    WPoint origin(0, 30);
    f.card.RotateY(&origin, 35.0f);
    f.sc.PaintAll();
    EXPECT_TRUE(vexo::testing::MatchesGolden(f.sc.Picture(), Golden("rotation.png"), 2));
    f.panel.RemoveWidget(ghost);
    f.panel.RemoveWidget(block);
    delete block;
}

}  // namespace

namespace {

// Zoom factors and rotations that no picture can be made of are refused, or drawn flat,
// without a float converted out of the int range.
TEST(Transforms, UnusableFactorsAndEyesAreRefused) {
    Screen sc;
    FillWidget box(40, 30, 40, 20, kRed);
    sc.root.InsertWidget(&box, ZORDER_NORMAL);
    sc.PaintAll();
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float f : {inf, -inf, nan, 0.0f, -2.0f, 1e30f}) {
        box.Zoom(f);
        WRect r;
        box.GetRect(&r);
        EXPECT_EQ(Str(r), "40,30,0,40,20") << f;
        EXPECT_EQ(box.zoom, 1.0f) << f;
    }
    EXPECT_EQ(box.SetRotateAngle(nan), -1);
    EXPECT_EQ(box.SetRotateAngle(inf), -1);
    EXPECT_EQ(box.rotateAngle, 0.0f);
    struct Eye {
        float distance;
        int originZ;
        float angle;
    };
    for (const Eye& e : {Eye{0.0f, 0, 30.0f}, Eye{50.0f, 50, 30.0f}, Eye{50.0f, 50, 0.0f},
                         Eye{nan, 0, 30.0f}, Eye{inf, 0, 30.0f}, Eye{1e-30f, 0, 89.0f}}) {
        box.viewDistance = e.distance;
        WPoint o(20, 0);
        o.z = e.originZ;
        box.RotateY(&o, e.angle);
        box.InvalidateContent(nullptr);  // draws (flat, or not at all) without a fault
        WPoint p(60, 40);
        box.TestPoint(&p);
        float x = 60, y = 40;
        box.ConvertPPointTo2DPoint(x, y);
        box.RestoreToOrig();
    }
    box.viewDistance = 10.0f;
    sc.root.RemoveWidget(&box);
}

}  // namespace
