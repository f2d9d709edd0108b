// Every drawing operation of a child stays inside its container: lines, frames, text and
// stretched (zoomed) pictures as well as fills, and a translucent child that pokes out
// of its container is blended once.
#include <gtest/gtest.h>

#include <string>

#include "support/test_font.h"
#include "widget_fixture.h"

using namespace vexo::widgets::testing;

namespace {

// Draws with one operation over its whole rectangle and beyond it.
class Scribble : public CWidget {
  public:
    enum Op { kLine, kFrame, kText, kFill };
    Scribble(Op op, int x, int y, int w, int h) : op_(op) { SetRect(x, y, w, h); }
    int CustDraw(CFrameSurface* s) override {
        WRect r;
        GetRectAsScreen(&r);
        switch (op_) {
            case kLine:
                s->MoveTo(r.x - 30, r.y - 30);
                s->LineTo(r.x + r.w + 30, r.y + r.h + 30, 0xFFFFFF);
                break;
            case kFrame:
                s->DrawRectangle(&r, 0xFFFFFF);
                break;
            case kText: {
                const std::string t(40, 'W');
                s->DrawTextA(t.c_str(), int(t.size()), &r, 0);
                break;
            }
            case kFill:
                s->FillRect(&r, 0xFFFFFF);  // the surface's own fill, not FillClipped
                break;
        }
        return 0;
    }

  private:
    Op op_;
};

// The number of pixels outside inner that are not the root's black.
int LitOutside(Screen& sc, const WRect& inner) {
    const vexo::testing::Image picture = sc.Picture();
    int lit = 0;
    for (int y = 0; y < sc.height; ++y) {
        for (int x = 0; x < sc.width; ++x) {
            const bool in =
                x >= inner.x && x < inner.x + inner.w && y >= inner.y && y < inner.y + inner.h;
            if (!in && picture.At(x, y) != 0) {
                ++lit;
            }
        }
    }
    return lit;
}

TEST(Clipping, NoOperationOfAChildPaintsOutsideItsContainer) {
    ASSERT_TRUE(vexo::testing::PinTestFont());
    const struct {
        Scribble::Op op;
        const char* name;
    } ops[] = {{Scribble::kLine, "line"},
               {Scribble::kFrame, "frame"},
               {Scribble::kText, "text"},
               {Scribble::kFill, "fill"}};
    for (const auto& o : ops) {
        SCOPED_TRACE(o.name);
        Screen sc;
        sc.root.bkColor = 0;
        PanelContainer panel;
        panel.SetRect(40, 30, 80, 60);
        panel.bkColor = kBlue;
        // Pokes out of the panel on the right and the bottom.
        Scribble child(o.op, 50, 40, 60, 40);
        panel.InsertWidget(&child, ZORDER_NORMAL);
        sc.root.InsertWidget(&panel, ZORDER_NORMAL);
        sc.PaintAll();
        // A repaint of one small part only: the operations run again and must still keep
        // to what they were given.
        WRect part(100, 70, 30, 30);
        sc.root.InvalidateScreenArea(&part);
        WRect panelRect(40, 30, 80, 60);
        EXPECT_EQ(LitOutside(sc, panelRect), 0);
        EXPECT_NE(sc.Px(45, 35), 0u);  // the panel itself was painted
        panel.RemoveWidget(&child);
        sc.root.RemoveWidget(&panel);
    }
}

TEST(Clipping, AZoomedWidgetStaysInsideItsContainer) {
    Screen sc;
    PanelContainer panel;
    panel.SetRect(40, 30, 80, 60);
    panel.bkColor = kBlue;
    FillWidget child(60, 50, 40, 20, kRed);
    panel.InsertWidget(&child, ZORDER_NORMAL);
    sc.root.InsertWidget(&panel, ZORDER_NORMAL);
    sc.PaintAll();
    child.Zoom(3.0f);  // 120 x 60 about the child's centre: well past the panel
    WRect panelRect(40, 30, 80, 60);
    EXPECT_EQ(LitOutside(sc, panelRect), 0);
    EXPECT_EQ(sc.Px(80, 60), kRedPx);
    sc.PaintAll();
    EXPECT_EQ(LitOutside(sc, panelRect), 0);
    panel.RemoveWidget(&child);
    sc.root.RemoveWidget(&panel);
}

}  // namespace

namespace {

// Fills itself, frames itself and writes a word in its top-left corner: operations whose
// records overlap.
class Card : public CWidget {
  public:
    int CustDraw(CFrameSurface* s) override {
        WRect r;
        GetRectAsScreen(&r);
        vexo::widgets::FillClipped(s, r, bkColor);
        WRect edge(r.x, r.y, r.w - 1, r.h - 1);
        s->DrawRectangle(&edge, 0x282828);
        WRect t(r.x + 2, r.y + 2, 30, 14);
        s->DrawTextA("drag", 4, &t, 0);
        return 0;
    }
};

TEST(Clipping, ATranslucentChildPokingOutIsBlendedOnce) {
    ASSERT_TRUE(vexo::testing::PinTestFont());
    for (bool dragged : {false, true}) {
        SCOPED_TRACE(dragged ? "dragged over the edge" : "placed over the edge");
        Screen sc;
        PanelContainer panel;
        panel.SetRect(20, 20, 80, 60);
        panel.bkColor = kBlue;
        Card child;
        child.SetRect(dragged ? 10 : 50, 20, 60, 30);
        child.bkColor = kRed;
        child.SetAlpha(128);
        child.EnableMouseMove(true);
        panel.InsertWidget(&child, ZORDER_NORMAL);
        sc.root.InsertWidget(&panel, ZORDER_NORMAL);
        sc.PaintAll();
        if (dragged) {
            WPoint from(40, 60), to(80, 60);
            sc.root.HandleEvent(WEVENT_MOUSE_DOWN, reinterpret_cast<intptr_t>(&from), 0);
            sc.root.HandleEvent(WEVENT_MOUSE_MOVE, reinterpret_cast<intptr_t>(&to), 0);
        }
        // The child stands at screen x 70..129, y 40..69; the panel ends at x 100.
        const vexo::testing::Image pic = sc.Picture();
        const uint32_t blend = pic.At(75, 60);
        EXPECT_NE(blend, kRedPx);
        EXPECT_NE(blend, kBluePx);
        for (int y = 58; y < 68; ++y) {
            for (int x = 72; x < 100; ++x) {
                ASSERT_EQ(pic.At(x, y), blend) << x << "," << y;
            }
        }
        // Around the word the fill is blended once too: nothing redder than elsewhere.
        for (int y = 42; y < 56; ++y) {
            for (int x = 72; x < 100; ++x) {
                ASSERT_LE(pic.At(x, y) >> 16, blend >> 16) << x << "," << y;
            }
        }
        EXPECT_EQ(pic.At(105, 45), 0u);  // outside the panel: the root
        panel.RemoveWidget(&child);
        sc.root.RemoveWidget(&panel);
    }
}

}  // namespace

namespace {

// A zoomed widget that leaves part of its picture uncovered (a container without a
// background) shows what lies under it there, as it does unzoomed, not a black block.
TEST(Clipping, AZoomedWidgetShowsWhatIsUnderItWhereItPaintsNothing) {
    Screen sc;
    PanelContainer panel;
    panel.SetRect(20, 20, 160, 110);
    panel.bkColor = kBlue;
    CContainerWidget bare;  // paints only its children
    bare.SetRect(60, 50, 40, 30);
    FillWidget corner(0, 0, 10, 10, kRed);
    bare.InsertWidget(&corner, ZORDER_NORMAL);
    panel.InsertWidget(&bare, ZORDER_NORMAL);
    sc.root.InsertWidget(&panel, ZORDER_NORMAL);
    sc.PaintAll();
    bare.Zoom(2.0f);  // 80 x 60 at 40,35 in the panel: screen 60..139, 55..114
    for (bool repainted : {false, true}) {
        SCOPED_TRACE(repainted ? "repainted whole" : "as the zoom repainted it");
        EXPECT_EQ(sc.Px(62, 57), kRedPx);  // the corner, twice as large
        EXPECT_EQ(sc.Px(78, 73), kRedPx);
        EXPECT_EQ(sc.Px(81, 57), kBluePx);  // beside it: nothing of the bare container
        EXPECT_EQ(sc.Px(100, 100), kBluePx);
        EXPECT_EQ(sc.Px(139, 114), kBluePx);  // its far corner
        sc.PaintAll();
    }
    bare.RemoveWidget(&corner);
    panel.RemoveWidget(&bare);
    sc.root.RemoveWidget(&panel);
}

// Zoomed, a widget shows what it shows unzoomed, stretched: a hidden child stays hidden
// and a translucent one is blended once over what lies under it.
TEST(Clipping, AZoomedContainerShowsItsVisiblePicture) {
    Screen sc;
    PanelContainer panel;
    panel.SetRect(60, 50, 40, 30);
    panel.bkColor = kBlue;
    FillWidget hidden(0, 0, 10, 10, kRed);
    hidden.SetVisible(false);
    FillWidget veil(20, 10, 10, 10, kRed);
    veil.SetAlpha(128);
    panel.InsertWidget(&hidden, ZORDER_NORMAL);
    panel.InsertWidget(&veil, ZORDER_NORMAL);
    sc.root.InsertWidget(&panel, ZORDER_NORMAL);
    sc.PaintAll();
    const uint32_t blend = sc.Px(85, 65);
    ASSERT_NE(blend, kRedPx);
    ASSERT_NE(blend, kBluePx);
    ASSERT_EQ(sc.Px(62, 52), kBluePx);
    panel.Zoom(2.0f);  // 80 x 60 at 40,35
    for (bool repainted : {false, true}) {
        SCOPED_TRACE(repainted ? "repainted whole" : "as the zoom repainted it");
        EXPECT_EQ(sc.Px(44, 39), kBluePx);  // where the hidden child would be
        EXPECT_EQ(sc.Px(85, 60), blend);    // the veil, stretched
        sc.PaintAll();
    }
    panel.RemoveWidget(&veil);
    panel.RemoveWidget(&hidden);
    sc.root.RemoveWidget(&panel);
}

}  // namespace
