// The Go board as a widget: wood, grid, star points and coordinates scaled to the
// widget's square, the stones as masked pictures, the last-move ring, the hover ghost,
// the keyboard cursor and the scoring shading. It tells its owner which point was
// clicked; what a click means is the owner's business.
//
// With animation on, a move's stone drops onto its point (a memory surface moved by the
// engine) and then the stones it captured zoom out; until each animation has landed its
// point is held (drawn as it was: empty under the falling stone, the captured stone
// still there), and when it lands the point is drawn as the picture says. The picture
// after the animations is the one drawn without them.
//
// Threads: UI thread, like every widget. The animations step on the timer thread; their
// ends are heard on the UI thread (HandleModelEvent), where the flight lands.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "board/board_geometry.h"
#include "board/board_picture.h"
#include "board/stone_art.h"
#include "vexo/widgets/widget.h"

class CAnimateThread;

namespace vexo::board {

class BoardWidget : public CWidget {
  public:
    using PointHandler = std::function<void(unsigned x, unsigned y)>;

    // Stops hearing the engine and frees what flights are left.
    ~BoardWidget() override;
    // Moves are animated from now on (the engine must be running).
    void EnableAnimation(bool on) { animate_ = on; }
    // True while a point is held for an animation that has not landed.
    bool Animating() const { return !holds_.empty(); }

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
    // Timer thread: a flight of ours landed; its landing is queued for the UI thread.
    void HandleModelEvent(ModelEvent* e) override;

  private:
    // One running animation: a stone dropping onto `point` (then the stones in
    // `captured` zoom out), or one captured stone zooming out at `point`.
    struct Flight {
        bool drop = true;
        unsigned point = 0;
        std::vector<unsigned> captured;
        WRect repaint;  // what the flight may have drawn over, in screen pixels
        CMemoryFrameSurface* background = nullptr;  // owned: a zoom's empty point
        ~Flight();
    };
    // How a point looks: its stone (0 none) and whether the last-move ring shows.
    struct Look {
        unsigned stone = 0;
        bool ring = false;
    };

    // How next differs from picture_: 1 with the point placed when one stone came (and
    // those in taken went), 0 when stones only went, -1 for anything else.
    int MoveIn(const BoardPicture& next, unsigned& placed, std::vector<unsigned>& taken) const;
    // Animates the change from picture_ to next when it is one move (or its captures,
    // which wait for it): true when it took the change.
    bool Animate(const BoardPicture& next);
    // A newer change came: the held points it concerns show the picture at once.
    void ReleaseHolds(const BoardPicture& next);
    // A memory surface of the point's square drawn with look (and nothing else over
    // the grid); null without a display.
    CMemoryFrameSurface* PhotographPoint(const BoardGeometry& g, unsigned x, unsigned y, Look look);
    void StartZoom(const BoardGeometry& g, unsigned point);
    // Lists the flight under t and starts t.
    void Launch(CAnimateThread* t, std::shared_ptr<Flight> f);
    void Land(const std::shared_ptr<Flight>& f);
    // With held, as shown while animations run; without, as the picture says.
    Look LookAt(unsigned x, unsigned y, bool held = true) const;
    void DrawLook(CFrameSurface* s, const BoardGeometry& g, const StonePictures& pics,
                  const WRect& clip, unsigned x, unsigned y, Look look);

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
    bool animate_ = false;
    // Points held by an animation (x + y*n): the stone shown there until it lands.
    std::map<unsigned, unsigned> holds_;
    std::set<unsigned> waiting_;  // held captured stones whose move has not come
    std::map<CAnimateThread*, std::shared_ptr<Flight>> flights_;
};

}  // namespace vexo::board
