// The Go board as a widget: wood, grid, star points and coordinates scaled to the
// widget's square, the stones as masked pictures, the last-move ring, the hover ghost,
// the keyboard cursor and the scoring shading. It tells its owner which point was
// clicked; what a click means is the owner's business.
//
// UI thread only, like every widget.
#pragma once

#include <functional>

#include "board/board_geometry.h"
#include "board/board_picture.h"
#include "board/stone_art.h"
#include "vexo/widgets/widget.h"

namespace vexo::board {

class BoardWidget : public CWidget {
  public:
    using PointHandler = std::function<void(unsigned x, unsigned y)>;

    // Shows p, repainting only the points that changed (all of the board when its size
    // did).
    void Show(const BoardPicture& p);
    const BoardPicture& Picture() const { return picture_; }
    // The side whose ghost follows the mouse (0: none).
    void SetGhostSide(unsigned side);
    // The point under the mouse (kNoPoint: none), where the ghost shows.
    void SetHover(unsigned x, unsigned y);
    // Where the lines lie now (the widget's rectangle in screen coordinates).
    BoardGeometry Geometry();
    void OnClick(PointHandler h) { onClick_ = std::move(h); }
    // Repaints the whole board.
    void RepaintAll();

    int CustDraw(CFrameSurface* s) override;
    bool HandleMouseEvent(int code, WPoint* pt, int extra) override;

  private:
    // Shows next (with this widget's ghost rule), repainting what changed.
    void Apply(BoardPicture next);
    void RepaintPoint(const BoardGeometry& g, unsigned x, unsigned y);
    void DrawGrid(CFrameSurface* s, const BoardGeometry& g, const WRect& clip);
    void DrawCoordinates(CFrameSurface* s, const BoardGeometry& g, const WRect& clip);
    void DrawPoint(CFrameSurface* s, const BoardGeometry& g, const StonePictures& pics,
                   const WRect& clip, unsigned x, unsigned y);

    BoardPicture picture_;
    unsigned ghostSide_ = 0;
    PointHandler onClick_;
};

}  // namespace vexo::board
