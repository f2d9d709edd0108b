// CScrollBarWidget: the thumb's geometry, dragging and paging.
#include "vexo/widgets/scroll_bar.h"

#include <algorithm>

#include "vexo/widgets/mouse_capture.h"
#include "vexo/widgets/paint.h"

// Takes the host's numbers without calling onScroll, unlike MoveTo, so a host that updates the bar
// from its own scrolling gets no echo. With content 100 and visible 30, top is held to 0..70.
void CScrollBarWidget::SetRange(int content, int visible, int top) {
    content = std::max(0, content);
    visible = std::max(0, visible);
    const int max = content > visible ? content - visible : 0;
    top = std::clamp(top, 0, max);
    // Compared after the clamping: an out-of-range top that lands on the current one causes no
    // repaint.
    if (content == content_ && visible == visible_ && top == top_) {
        return;
    }
    content_ = content;
    visible_ = visible;
    top_ = top;
    if (IsVisible() && GetDisplayManage() != nullptr) {
        InvalidateContent(nullptr);
    }
}

// In the bar's own coordinates, with an empty rectangle when there is nothing to scroll.
WRect CScrollBarWidget::ThumbRect() {
    WRect r;
    GetRect(&r);
    if (!Scrolls() || r.h <= 0) {
        return WRect(0, 0, 0, 0);
    }
    // A 200-high track showing 50 of 400 gives 200 * 50 / 400 = 25, raised to kMinThumb if that is
    // larger. The inner min keeps the lower bound from passing r.h, which std::clamp requires.
    const int len =
        std::clamp(int(int64_t(r.h) * visible_ / content_), std::min(kMinThumb, r.h), r.h);
    const int travel = r.h - len;
    const int y = MaxTop() > 0 ? int(int64_t(travel) * top_ / MaxTop()) : 0;
    return WRect(0, y, r.w, len);
}

int CScrollBarWidget::TopForThumbAt(int y) {
    WRect r;
    GetRect(&r);
    const int travel = r.h - ThumbRect().h;
    if (travel <= 0) {
        return 0;
    }
    // The inverse of ThumbRect's y: with travel 175 and MaxTop() 350, y 35 gives (12250 + 87) /
    // 175 = 70.
    y = std::clamp(y, 0, travel);
    // Rounded to the nearest top, so that the thumb's end of travel is the content's end.
    return int((int64_t(y) * MaxTop() + travel / 2) / travel);
}

void CScrollBarWidget::MoveTo(int top) {
    top = std::clamp(top, 0, MaxTop());
    if (top == top_) {
        return;
    }
    // Stored before onScroll runs, so a callback that reads the bar sees the new top.
    top_ = top;
    if (IsVisible() && GetDisplayManage() != nullptr) {
        InvalidateContent(nullptr);
    }
    if (onScroll) {
        onScroll(top_);
    }
}

bool CScrollBarWidget::HandleMouseEvent(int code, WPoint* screenPt, int extra) {
    if (screenPt == nullptr) {
        return CWidget::HandleMouseEvent(code, screenPt, extra);
    }
    WRect r;
    GetRectAsScreen(&r);
    const int y = screenPt->y - r.y;
    const WRect thumb = ThumbRect();
    if (code == WEVENT_MOUSE_DOWN && Scrolls()) {
        if (y >= thumb.y && y < thumb.y + thumb.h) {
            dragging_ = true;
            // Where in the thumb it was grabbed; subtracting it on each move keeps the thumb from
            // jumping to put its top under the pointer.
            grabY_ = y - thumb.y;
            vexo::widgets::CaptureMouse(this);
        } else {
            MoveTo(top_ + (y < thumb.y ? -visible_ : visible_));  // a page
        }
    } else if (code == WEVENT_MOUSE_MOVE && dragging_) {
        MoveTo(TopForThumbAt(y - grabY_));
    } else if (code == WEVENT_MOUSE_UP && dragging_) {
        // The release point counts as a last move, so it has to be applied while the drag is still
        // on.
        MoveTo(TopForThumbAt(y - grabY_));
        dragging_ = false;
        vexo::widgets::ReleaseMouse(this);
    }
    return true;
}

int CScrollBarWidget::CustDraw(CFrameSurface* s) {
    WRect r;
    GetRectAsScreen(&r);
    vexo::widgets::FillClipped(s, r, trackColour);
    const WRect t = ThumbRect();
    if (t.h > 0) {
        // Two pixels in from the track's sides: the thumb reads as a handle.
        vexo::widgets::FillClipped(s, WRect(r.x + 2, r.y + t.y, std::max(1, r.w - 4), t.h),
                                   thumbColour);
    }
    return 0;
}
