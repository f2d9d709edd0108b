// The lobby's actions as a mirror bar (the animation layer's CBarWidget): icons drawn by
// code with their captions, standing on a dark reflective floor. The icon the mouse moves
// onto bounces; releasing the mouse over an enabled icon runs its action.
//
// Threads: UI thread. The bounces step on the timer thread and move the icons as widget
// work on the UI thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vexo/animation/bar_widget.h"

namespace vexo::board {

enum class Icon { kNew, kJoin, kWatch, kRefresh, kQuit, kCount };

// The pixel (0xRRGGBB) of icon i at (x, y) of a size x size square, and whether it is
// part of the icon; exposed for the tests.
unsigned IconPixel(Icon i, int size, int x, int y, bool& opaque);

// One icon of the bar: the picture over its caption. The screen owns it; the bar only
// links it (and must go first).
class ActionIcon : public CWidget {
  public:
    ActionIcon(Icon icon, std::string caption, int floorColour);
    int CustDraw(CFrameSurface* s) override;
    // Greyed and inert while disabled; repaints on a change.
    void SetEnabled(bool on);
    bool IsEnabled() const { return enabled_; }
    std::function<void()> onRun;
    // The pixels of the caption's line under the picture (LobbyLayout::caption).
    int captionHeight = 18;

  private:
    Icon icon_;
    std::string caption_;
    int floorColour_;
    bool enabled_ = true;
};

class ActionBar : public CBarWidget {
  public:
    // Without animate the icons do not bounce (no engine runs to carry a bounce).
    explicit ActionBar(bool animate) : animate_(animate) {}
    // The width a bar of count icons w wide takes.
    int WidthFor(int count, int w) const { return itemGap + count * (w + itemGap); }
    // The bar's hover and bounce, then on a release the action of the enabled icon
    // under the mouse.
    bool HandleMouseEvent(int code, WPoint* screenPt, int extra) override;

  private:
    bool animate_;
};

}  // namespace vexo::board
