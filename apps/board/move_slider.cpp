// The review's move slider and the review row's layout.
#include "board/move_slider.h"

#include <algorithm>
#include <vector>

#include "vexo/widgets/mouse_capture.h"
#include "vexo/widgets/paint.h"
#include "vexo/widgets/theme.h"

namespace vexo::board {

using vexo::widgets::FillClipped;

namespace {

// Maps the steps of a record onto pixels and back, turns presses and drags into steps, and lays
// out the review row. StopX and StepAt share the same travel, so the painted thumb and the pointer
// agree. Mouse events go through Reach, which moves the thumb with SetRange and only then tells
// onStep.
constexpr int kTrackColour = 0xB0A8A0;  // 0xBBGGRR
constexpr int kDoneColour = 0xA0602C;   // the part of the game behind the thumb
constexpr int kThumbColour = 0x503018;
constexpr int kTickColour = 0x807870;

}  // namespace

void MoveSlider::SetRange(size_t last, size_t at) {
    at = std::min(at, last);
    if (last == last_ && at == at_) {
        return;
    }
    last_ = last;
    at_ = at;
    if (IsVisible() && GetDisplayManage() != nullptr) {
        InvalidateContent(nullptr);
    }
}

int MoveSlider::StopX(size_t i) const {
    WRect r;
    const_cast<MoveSlider*>(this)->GetRectAsScreen(&r);
    // Half a thumb stays free at each end, so the thumb keeps inside the widget. A width of 212
    // leaves 200 of travel: with last_ 40, step 10 stands 50 past x0.
    const int x0 = r.x + kThumbW / 2, span = std::max(1, r.w - kThumbW);
    return last_ == 0 ? x0 : x0 + int(int64_t(span) * int64_t(i) / int64_t(last_));
}

size_t MoveSlider::StepAt(int x) const {
    WRect r;
    const_cast<MoveSlider*>(this)->GetRectAsScreen(&r);
    const int span = std::max(1, r.w - kThumbW);
    const int64_t off = std::clamp(x - (r.x + kThumbW / 2), 0, span);
    // With 200 of travel and last_ 40, an offset of 52 gives step 10 and 53 gives 11. The clamp
    // above keeps the result within 0..last_.
    return size_t((off * int64_t(last_) + span / 2) / span);  // the nearest stop
}

void MoveSlider::Reach(int x) {
    const size_t step = StepAt(x);
    if (step == at_) {
        return;
    }
    // Stored before the call, so onStep already finds At() at the new step.
    SetRange(last_, step);
    if (onStep) {
        onStep(step);
    }
}

bool MoveSlider::HandleMouseEvent(int code, WPoint* pt, int extra) {
    if (code == WEVENT_MOUSE_DOWN) {
        dragging_ = true;
        vexo::widgets::CaptureMouse(this);  // the drag goes on off the track
        Reach(pt->x);
    } else if (code == WEVENT_MOUSE_MOVE && dragging_) {
        Reach(pt->x);
    } else if (code == WEVENT_MOUSE_UP && dragging_) {
        // The drag is over before the last Reach, so onStep runs with the capture released.
        dragging_ = false;
        vexo::widgets::ReleaseMouse(this);
        Reach(pt->x);
    }
    CWidget::HandleMouseEvent(code, pt, extra);
    return true;
}

int MoveSlider::CustDraw(CFrameSurface* s) {
    WRect r;
    GetRectAsScreen(&r);
    FillClipped(s, r, bkColor);
    const int mid = r.y + r.h / 2, x0 = StopX(0), x1 = StopX(last_), at = StopX(at_);
    FillClipped(s, WRect(x0, mid - 3, std::max(1, x1 - x0), 6), kTrackColour);
    FillClipped(s, WRect(x0, mid - 3, std::max(0, at - x0), 6), kDoneColour);
    // A tick each ten moves, in a game of twenty or more, when they stand apart.
    if (last_ >= 20 && (x1 - x0) / int(last_ / 10) >= 8) {
        // The last stop gets no tick. Over 200 pixels, 250 moves stand 8 apart and are marked; 260
        // come to 7 and are not.
        for (size_t i = 10; i < last_; i += 10) {
            FillClipped(s, WRect(StopX(i), mid + 5, 1, 5), kTickColour);
        }
    }
    const WRect thumb(at - kThumbW / 2, r.y + 2, kThumbW, std::max(4, r.h - 4));
    FillClipped(s, thumb, kThumbColour);
    return 0;
}

ReviewBarLayout ReviewBarLayout::For(const ScreenLayout& sl, const vexo::platform::Font* font,
                                     bool withClose) {
    ReviewBarLayout l;
    const WRect& bar = sl.bar;
    const int gap = sl.gap, y = bar.y + gap / 2, h = std::max(0, bar.h - gap);
    std::vector<Action> order = {Action::kFirst, Action::kBack, Action::kForward, Action::kLast};
    if (withClose) {
        order.push_back(Action::kClose);
    }
    std::vector<int> widths;
    int total = 0;
    for (Action a : order) {
        widths.push_back(sl.ButtonWidth(vexo::widgets::PlainTextWidth(font, CaptionOf(a))));
        total += widths.back();
    }
    // A bar of 600 with gap 8 and four buttons leaves 352, so four widths of 110 become 88 each.
    const int room = std::max(0, bar.w * 2 / 3 - gap * (int(order.size()) + 2));
    if (total > room && total > 0) {
        for (int& w : widths) {
            w = w * room / total;
        }
    }
    int x = bar.x + gap;
    l.first = WRect(x, y, widths[0], h);
    x += widths[0] + gap;
    l.back = WRect(x, y, widths[1], h);
    x += widths[1] + gap;
    // The right-hand buttons are placed from the edge inwards; widths[4] exists only with Close.
    int right = bar.x + bar.w - gap;
    if (withClose) {
        l.close = WRect(right -= widths[4], y, widths[4], h);
        right -= gap;
    }
    l.last = WRect(right -= widths[3], y, widths[3], h);
    l.forward = WRect(right -= widths[2] + gap, y, widths[2], h);
    const int sx = x + gap;
    l.slider = WRect(sx, y, std::max(0, right - 2 * gap - sx), h);
    return l;
}

}  // namespace vexo::board
