// The review's move slider: a track with one stop per step of the record (the start and
// each move), a thumb on the step shown. A press on the track jumps there and a drag
// follows the pointer (the widget holds the mouse capture while the button is down);
// each step reached is handed to onStep once.
//
// UI thread only.
#pragma once

#include <functional>

#include "board/board_screen.h"
#include "vexo/platform/font.h"
#include "vexo/widgets/widget.h"

namespace vexo::board {

class MoveSlider : public CWidget {
  public:
    // Steps 0..last; the thumb goes to `at` (clamped). Repaints when either changed.
    void SetRange(size_t last, size_t at);
    size_t Last() const { return last_; }
    size_t At() const { return at_; }
    // The step a pointer at screen x stands for (the nearest stop).
    size_t StepAt(int x) const;
    // The screen x of step i's stop (the thumb's centre there).
    int StopX(size_t i) const;
    bool HandleMouseEvent(int code, WPoint* pt, int extra) override;
    int CustDraw(CFrameSurface* s) override;
    // Called with the step pressed or dragged to (not with SetRange's).
    std::function<void(size_t)> onStep;

    static constexpr int kThumbW = 12;

  private:
    void Reach(int x);
    size_t last_ = 0, at_ = 0;
    bool dragging_ = false;
};

// Where the review's row goes in the layout's button bar: Start and Back at the left, Next
// and End at the right, Close (when there is one) at the far right, the slider between
// them. Each button as wide as its caption in font wants, all narrowed alike when they
// would leave the slider less than a third of the row.
struct ReviewBarLayout {
    WRect first, back, slider, forward, last, close;
    static ReviewBarLayout For(const ScreenLayout& sl, const vexo::platform::Font* font,
                               bool withClose);
};

}  // namespace vexo::board
