// A vertical scroll bar: a track with a thumb whose length is the visible share of the
// content and whose place is the top shown. A press on the thumb drags it (the mouse is
// captured until the release); a press on the track above or below it pages. Each
// change is told to onScroll with the new top; the owner scrolls and calls SetRange.
//
// Threads: UI thread, like every widget.
#pragma once

#include <functional>

#include "vexo/core/export.h"
#include "vexo/widgets/widget.h"

// The bar: SetRange from the owner, onScroll back to it.
class VEXO_API CScrollBarWidget : public CWidget {
  public:
    // The thumb is never shorter than this (pixels), so that it can be taken.
    static constexpr int kMinThumb = 16;

    // content: the height of everything; visible: the height shown; top: the first row
    // of pixels shown (clamped to 0 .. content - visible). Repaints when it changed.
    void SetRange(int content, int visible, int top);
    int Top() const { return top_; }
    // True when the content is taller than what is shown (there is something to scroll).
    bool Scrolls() const { return content_ > visible_; }
    // The thumb's rectangle in the bar's own coordinates (0, 0 at its top left); empty
    // when nothing scrolls.
    WRect ThumbRect();
    // The top that puts the thumb's top at y (bar coordinates), clamped.
    int TopForThumbAt(int y);
    // Called with the new top after a drag step or a page.
    std::function<void(int)> onScroll;

    bool HandleMouseEvent(int code, WPoint* screenPt, int extra) override;
    int CustDraw(CFrameSurface* s) override;

    // The track's and the thumb's colours (0xBBGGRR).
    int trackColour = 0xE4DED8;
    int thumbColour = 0x9C8C80;

  private:
    int MaxTop() const { return content_ > visible_ ? content_ - visible_ : 0; }
    void MoveTo(int top);

    int content_ = 0, visible_ = 0, top_ = 0;
    bool dragging_ = false;
    int grabY_ = 0;  // where in the thumb the drag took it
};
