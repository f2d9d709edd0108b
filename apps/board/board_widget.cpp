// The board widget: drawing the board, stones and marks, and turning clicks and keys into
// points.
#include "board/board_widget.h"

#include <algorithm>
#include <string>

#include "board/stone_art.h"
#include "board/text_fit.h"
#include "vexo/widgets/paint.h"

namespace vexo::board {

using vexo::widgets::FillClipped;

namespace {

void DrawTile(CFrameSurface* s, const StonePictures& pics, const BoardGeometry& g,
              const WRect& clip, unsigned x, unsigned y, Tile t) {
    const WRect tile = g.StoneRect(x, y);
    WRect visible;
    // A tile wholly outside the clip rectangle costs no drawing call.
    if (!IntersectRect(&visible, &tile, &clip)) {
        return;
    }
    if (CWidgetResource* pic = pics.tiles[int(t)]; pic != nullptr) {
        s->DrawImage(pic, &tile, &visible, true, false, false, 0, 0, g.Cell(), g.Cell());
    }
}

}  // namespace

// Worked out anew at each call from the widget's place on the screen and picture_.n, so inside
// Apply it follows the old board size until picture_ is replaced.
BoardGeometry BoardWidget::Geometry() {
    WRect r;
    GetRectAsScreen(&r);
    return BoardGeometry(r, picture_.n);
}

// The ghost in p is ignored and the present one kept, since a new position does not move the
// mouse. Apply drops it if a stone now stands there.
void BoardWidget::Show(const BoardPicture& p) {
    BoardPicture next = p;
    next.ghostX = picture_.ghostX;
    next.ghostY = picture_.ghostY;
    Apply(std::move(next));
}

// Side 0 means no ghost. Apply then also forgets the hovered point, so after a later change to 1
// or 2 the ghost comes back only with the next SetHover.
void BoardWidget::SetGhostSide(unsigned side) {
    ghostSide_ = side;
    Apply(picture_);
}

void BoardWidget::SetHover(unsigned x, unsigned y) {
    BoardPicture next = picture_;
    next.ghostX = x;
    next.ghostY = y;
    Apply(std::move(next));
}

// Show, SetGhostSide and SetHover all end here. The ghost is settled first, then held stones are
// released, then changed numbers are repainted, and only then may Animate take the change. What is
// left is a comparison of the old and new pictures that repaints the points that differ.
void BoardWidget::Apply(BoardPicture next) {
    // A ghost only where a stone could go.
    next.ghostSide = ghostSide_;
    // The range tests stand before At, so a ghost at kNoPoint or beyond the last line is not
    // looked up among the stones.
    if (ghostSide_ == 0 || next.ghostX >= next.n || next.ghostY >= next.n ||
        next.At(next.stones, next.ghostX, next.ghostY) != 0) {
        next.ghostX = next.ghostY = kNoPoint;
        next.ghostSide = 0;
    }
    // Hovering leaves the stones equal, so moving the mouse does not cut a running animation
    // short.
    if (!holds_.empty() && next.stones != picture_.stones) {
        ReleaseHolds(next);  // a newer position came before the last one landed
    }
    // Numbers turned on or off change every stone; a number that changed, its point.
    std::vector<unsigned> renumbered;
    const bool numbersToggled = next.showNumbers != picture_.showNumbers;
    if (next.showNumbers && !numbersToggled && next.numbers.size() == picture_.numbers.size()) {
        for (unsigned i = 0; i < next.numbers.size(); ++i) {
            if (next.numbers[i] != picture_.numbers[i]) {
                renumbered.push_back(i);
            }
        }
    }
    // Lists of different sizes cannot be compared index by index, so everything is repainted.
    // Returning here also means that such a change is not animated.
    if (numbersToggled || (next.showNumbers && next.numbers.size() != picture_.numbers.size())) {
        picture_ = std::move(next);
        RepaintAll();
        return;
    }
    if (!renumbered.empty()) {
        const BoardGeometry g = Geometry();
        for (unsigned i : renumbered) {
            // An index is x + y * lines: on 19 lines, 60 is x 3, y 3.
            RepaintPoint(g, i % g.Lines(), i / g.Lines());
        }
    }
    // Asked while picture_ still holds the old position, so that both are at hand. True means the
    // change has been taken over and nothing is left to do here.
    if (Animate(next)) {
        return;
    }
    // The keys of holds_ depend on the board's size: 60 is (3, 3) on 19 lines but (8, 4) on 13.
    // Entries kept from the old size would name the wrong points.
    if (next.n != picture_.n) {
        holds_.clear();
        waiting_.clear();
        picture_ = std::move(next);
        RepaintAll();
        return;
    }
    // Must come before the move below, which overwrites the old picture.
    const std::vector<unsigned> changed = ChangedPoints(picture_, next);
    picture_ = std::move(next);
    const BoardGeometry g = Geometry();
    for (unsigned i : changed) {
        RepaintPoint(g, i % g.Lines(), i / g.Lines());
    }
}

void BoardWidget::RepaintAll() {
    WRect r;
    GetRectAsScreen(&r);
    InvalidateRectAsScreen(&r, nullptr);
}

void BoardWidget::RepaintPoint(const BoardGeometry& g, unsigned x, unsigned y) {
    WRect r = g.StoneRect(x, y);
    InvalidateRectAsScreen(&r, nullptr);
}

// Paints from the back to the front: wood, grid, coordinates, then the points, whose stones cover
// the lines. Each step is limited to the part of the clip rectangle inside the widget.
int BoardWidget::CustDraw(CFrameSurface* s) {
    WRect area, clip;
    GetRectAsScreen(&area);
    s->GetClipRect(&clip);
    if (!IntersectRect(&clip, &clip, &area)) {
        return 0;
    }
    FillClipped(s, clip, kWoodColour);
    const BoardGeometry g(area, picture_.n);
    // With no lines only the wood is shown. DrawGrid and DrawCoordinates rely on this, as their
    // unsigned n - 1 would wrap round at 0.
    if (g.Lines() == 0) {
        return 0;
    }
    DrawGrid(s, g, clip);
    DrawCoordinates(s, g, clip);
    // StonesFor takes a reference, so a null manager has to stop here.
    if (GetDisplayManage() == nullptr) {
        return 0;
    }
    const StonePictures pics = StonesFor(*GetDisplayManage(), g.Cell());
    // Only the points whose cell meets the clip rectangle.
    const int c = g.Cell();
    for (unsigned y = 0; y < g.Lines(); ++y) {
        // Leaves a whole cell of slack on both sides of the crossing. With a cell of 32 and a clip
        // starting at 100, a row at 60 is skipped (92) and one at 70 is drawn (102).
        if (g.PixelY(y) + c < clip.y || g.PixelY(y) - c > clip.y + clip.h) {
            continue;
        }
        for (unsigned x = 0; x < g.Lines(); ++x) {
            if (g.PixelX(x) + c < clip.x || g.PixelX(x) - c > clip.x + clip.w) {
                continue;
            }
            DrawPoint(s, g, pics, clip, x, y);
        }
    }
    return 0;
}

void BoardWidget::DrawGrid(CFrameSurface* s, const BoardGeometry& g, const WRect& clip) {
    const int width = std::max(1, g.Cell() / 24);
    const unsigned n = g.Lines();
    const int x0 = g.PixelX(0), y0 = g.PixelY(0);
    // Lines extend right and down from their crossing, so the extra width fills the corner where
    // the last two meet.
    const int len = g.PixelX(n - 1) - x0 + width;
    for (unsigned i = 0; i < n; ++i) {
        WRect h(x0, g.PixelY(i), len, width), v(g.PixelX(i), y0, width, len);
        WRect part;
        if (IntersectRect(&part, &h, &clip)) {
            FillClipped(s, part, kLineColour);
        }
        if (IntersectRect(&part, &v, &clip)) {
            FillClipped(s, part, kLineColour);
        }
    }
}

void BoardWidget::DrawCoordinates(CFrameSurface* s, const BoardGeometry& g, const WRect& clip) {
    static const char kColumns[] = "ABCDEFGHJKLMNOPQRSTUVWXYZ";
    const unsigned n = g.Lines();
    const int c = g.Cell();
    // Each label is centred in a square of one cell, set an eighth of a cell off the outer line.
    // With a cell of 32, the top squares run from 36 to 4 pixels above the first line.
    const int top = g.PixelY(0) - c - c / 8, bottom = g.PixelY(n - 1) + c / 8;
    const int left = g.PixelX(0) - c - c / 8, right = g.PixelX(n - 1) + c / 8;
    auto text = [&](const std::string& t, const WRect& r) {
        WRect hit;
        if (IntersectRect(&hit, &r, &clip)) {
            const WRect at = CentredText(GetDisplayManage(), t, r);
            s->DrawTextA(t.c_str(), int(t.size()), &at, 0);
        }
    };
    const int half = c / 2;
    for (unsigned i = 0; i < n && i < 25; ++i) {
        const std::string col(1, kColumns[i]);
        // Rows count from the bottom: on 19 lines the top one is 19 and the last is 1.
        const std::string row = std::to_string(n - i);
        text(col, WRect(g.PixelX(i) - half, top, c, c));
        text(col, WRect(g.PixelX(i) - half, bottom, c, c));
        text(row, WRect(left, g.PixelY(i) - half, c, c));
        text(row, WRect(right, g.PixelY(i) - half, c, c));
    }
}

// Tells which stone and ring a point shows. With held false the stones of picture_ count even
// where an animation is still under way.
BoardWidget::Look BoardWidget::LookAt(unsigned x, unsigned y, bool held) const {
    const BoardPicture& p = picture_;
    Look look;
    look.stone = p.At(p.stones, x, y);
    look.ring = p.lastX == x && p.lastY == y;
    if (const auto h = holds_.find(x + y * p.n); held && h != holds_.end()) {
        look.stone = h->second;  // as it was until its animation lands
        look.ring = false;
    }
    return look;
}

void BoardWidget::DrawPoint(CFrameSurface* s, const BoardGeometry& g, const StonePictures& pics,
                            const WRect& clip, unsigned x, unsigned y) {
    DrawLook(s, g, pics, clip, x, y, LookAt(x, y));
}

// Draws one point in layers, later ones over earlier: star, stone or ghost, owner's square, number
// or ring, cursor. Stone and ring come from look, the rest from picture_, so a point can be drawn
// differently from the current position.
void BoardWidget::DrawLook(CFrameSurface* s, const BoardGeometry& g, const StonePictures& pics,
                           const WRect& clip, unsigned x, unsigned y, Look look) {
    const BoardPicture& p = picture_;
    unsigned star[2][9];
    const int stars = g.StarPoints(star[0], star[1]);
    for (int i = 0; i < stars; ++i) {
        if (star[0][i] == x && star[1][i] == y) {
            DrawTile(s, pics, g, clip, x, y, Tile::kStar);
        }
    }
    const unsigned stone = look.stone;
    const bool dead = p.At(p.dead, x, y) != 0;
    if (stone != 0) {
        const bool white = stone == 1;
        // Dead stones use the same pictures as the ghost under the mouse.
        Tile t = dead ? (white ? Tile::kGhostWhite : Tile::kGhostBlack)
                      : (white ? Tile::kWhite : Tile::kBlack);
        DrawTile(s, pics, g, clip, x, y, t);
    } else if (p.ghostX == x && p.ghostY == y && p.ghostSide != 0) {
        DrawTile(s, pics, g, clip, x, y, p.ghostSide == 1 ? Tile::kGhostWhite : Tile::kGhostBlack);
    }
    // A living stone gets no square; empty points and dead stones do.
    if (const unsigned owner = p.At(p.area, x, y); owner != 0 && (stone == 0 || dead)) {
        // A square of the owner's colour over the point, a third of a cell wide.
        const int side = std::max(3, g.Cell() / 3);
        WRect sq(g.PixelX(x) - side / 2, g.PixelY(y) - side / 2, side, side), part;
        if (IntersectRect(&part, &sq, &clip)) {
            FillClipped(s, part, owner == 1 ? kWhiteAreaColour : kBlackAreaColour);
        }
    }
    // The number belongs to the new position but the stone to look, so a point held empty shows no
    // number yet. A stone whose number is 0 falls through to the ring.
    if (const unsigned number = p.At16(p.numbers, x, y);
        p.showNumbers && number != 0 && stone != 0 && !dead) {
        // The move's number in the stone's opposite colour, in place of the ring.
        const std::string text = std::to_string(number);
        const WRect r = g.StoneRect(x, y);
        WRect hit;
        if (IntersectRect(&hit, &r, &clip)) {
            // Centred by the bare digits, because the font tag below takes no room on the screen.
            const WRect at = CentredText(GetDisplayManage(), text, r);
            const std::string markup =
                stone == 1 ? text : "<font color=#FFFFFF>" + text + "</font>";
            s->DrawTextA(markup.c_str(), int(markup.size()), &at, 0);
        }
    } else if (look.ring && stone != 0) {
        DrawTile(s, pics, g, clip, x, y, stone == 1 ? Tile::kMarkOnWhite : Tile::kMarkOnBlack);
    }
    if (p.cursorX == x && p.cursorY == y) {
        // Four corner ticks around the point, in red.
        const WRect r = g.StoneRect(x, y);
        // Thickness and length of a tick: 2 and 8 pixels for a cell of 32, and never less than 2
        // and 4.
        const int t = std::max(2, g.Cell() / 16), l = std::max(4, g.Cell() / 4);
        const WRect ticks[8] = {{r.x, r.y, l, t},
                                {r.x, r.y, t, l},
                                {r.x + r.w - l, r.y, l, t},
                                {r.x + r.w - t, r.y, t, l},
                                {r.x, r.y + r.h - t, l, t},
                                {r.x, r.y + r.h - l, t, l},
                                {r.x + r.w - l, r.y + r.h - t, l, t},
                                {r.x + r.w - t, r.y + r.h - l, t, l}};
        for (const WRect& k : ticks) {
            WRect part;
            if (IntersectRect(&part, &k, &clip)) {
                FillClipped(s, part, 0x2020D0);
            }
        }
    }
}

// Moves set or clear the ghost, and a press on a point calls onClick_, also when a stone is
// already there. The base class gets the event afterwards in every case, and its answer is
// returned.
bool BoardWidget::HandleMouseEvent(int code, WPoint* pt, int extra) {
    if (pt != nullptr && picture_.n != 0) {
        const BoardGeometry g = Geometry();
        unsigned x = 0, y = 0;
        const bool on = g.PointAt(pt->x, pt->y, x, y);
        if (code == WEVENT_MOUSE_MOVE) {
            SetHover(on ? x : kNoPoint, on ? y : kNoPoint);
        } else if (code == WEVENT_MOUSE_DOWN && on && onClick_) {
            onClick_(x, y);
        }
    }
    return CWidget::HandleMouseEvent(code, pt, extra);
}

}  // namespace vexo::board
