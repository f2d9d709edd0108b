// The lobby's mirror bar of actions: drawing the icons and their captions, and the
// bounce of the icon under the mouse.
#include "board/action_bar.h"

#include <algorithm>
#include <cmath>

#include "board/stone_art.h"
#include "board/text_fit.h"
#include "vexo/widgets/paint.h"

namespace vexo::board {

namespace {

// Converts between the degrees the ring's gap is written in and the radians of the maths
// functions.
constexpr double kPi = 3.14159265358979323846;

// Compares squares, so no root is needed; a point exactly on the edge counts as inside.
bool InDisc(double u, double v, double cu, double cv, double r) {
    return (u - cu) * (u - cu) + (v - cv) * (v - cv) <= r * r;
}

// New: a corner of a board with a green badge holding a plus.
unsigned NewPixel(double u, double v, bool& opaque) {
    // Tested before the board, so the badge covers the lines and the corner beneath it. With y
    // growing downwards, its centre (0.22, 0.22) lies at the lower right.
    if (InDisc(u, v, 0.22, 0.22, 0.2)) {
        opaque = true;
        const double du = std::abs(u - 0.22), dv = std::abs(v - 0.22);
        return (du < 0.12 && dv < 0.035) || (dv < 0.12 && du < 0.035) ? 0xFFFFFFu : 0x30A040u;
    }
    const double au = std::abs(u), av = std::abs(v);
    // A square reaching 0.44 from the centre, its corners rounded with radius 0.08 about (0.36,
    // 0.36). At (0.43, 0.43) the squares add up to 0.0098, above 0.0064, so that pixel is left
    // out.
    opaque = au <= 0.44 && av <= 0.44 &&
             !(au > 0.36 && av > 0.36 &&
               (au - 0.36) * (au - 0.36) + (av - 0.36) * (av - 0.36) > 0.08 * 0.08);
    if (!opaque) {
        return 0;
    }
    // Three lines each way, ending at 0.34 so that a margin of bare wood stays around them.
    for (double k : {-0.22, 0.0, 0.22}) {
        if ((std::abs(u - k) < 0.025 && av < 0.34) || (std::abs(v - k) < 0.025 && au < 0.34)) {
            return 0x403020u;
        }
    }
    return 0xDCB35Cu;
}

// Join: a black and a white stone side by side, as two players at a table.
unsigned JoinPixel(double u, double v, bool& opaque) {
    opaque = true;
    // The discs overlap (centres about 0.36 apart, radii 0.28), so the order of the tests decides:
    // the white stone lies in front.
    if (InDisc(u, v, 0.14, 0.12, 0.28)) {
        return InDisc(u, v, 0.14, 0.12, 0.25) ? 0xF0F0F0u : 0x808080u;
    }
    if (InDisc(u, v, -0.14, -0.1, 0.28)) {
        // A light rim keeps the black stone apart from the dark floor.
        if (!InDisc(u, v, -0.14, -0.1, 0.25)) {
            return 0xA0A0A0u;
        }
        return InDisc(u, v, -0.22, -0.18, 0.06) ? 0x707070u : 0x202020u;
    }
    opaque = false;
    return 0;
}

// Watch: an eye.
unsigned WatchPixel(double u, double v, bool& opaque) {
    // The lid's height is a parabola: 0.26 in the middle, 0.195 at u = 0.23 and 0 at the corners,
    // u = 0.46.
    const double half = 0.46, lid = 0.26 * (1.0 - (u / half) * (u / half));
    opaque = std::abs(u) <= half && std::abs(v) <= lid;
    if (!opaque) {
        return 0;
    }
    // The highlight, pupil and iris overlap, so they are tested from the front one to the back
    // one; another order would hide the smaller discs.
    if (InDisc(u, v, -0.05, -0.05, 0.035)) {
        return 0xFFFFFFu;
    }
    if (InDisc(u, v, 0, 0, 0.08)) {
        return 0x101010u;
    }
    if (InDisc(u, v, 0, 0, 0.17)) {
        return 0x3070C0u;
    }
    return std::abs(v) > lid - 0.05 ? 0x303030u : 0xF4F4F4u;
}

// Refresh: a ring turning clockwise, an arrowhead at its open end.
unsigned RefreshPixel(double u, double v, bool& opaque) {
    const double d = std::sqrt(u * u + v * v);
    const double angle = std::atan2(v, u) * 180.0 / kPi;  // y down: clockwise grows
    // With -90 degrees at the top, the gap from -80 to -20 lies at the upper right.
    const bool ring = d >= 0.25 && d <= 0.4 && !(angle > -80 && angle < -20);
    // The middle of the ring's band (0.325, halfway between 0.25 and 0.4) at the gap's -80 degree
    // end, about (0.056, -0.32). The arrowhead's base stands here.
    const double au = 0.325 * std::cos(-80 * kPi / 180), av = 0.325 * std::sin(-80 * kPi / 180);
    const double du = u - au;
    // A triangle pointing right: 0.15 to either side at its base, narrowing to nothing 0.18
    // further on.
    const bool head = du >= 0 && du <= 0.18 && std::abs(v - av) <= 0.15 * (1.0 - du / 0.18);
    opaque = ring || head;
    return opaque ? 0x40A0E0u : 0;
}

// Quit: a red disc crossed out in white.
unsigned QuitPixel(double u, double v, bool& opaque) {
    opaque = InDisc(u, v, 0, 0, 0.42);
    if (!opaque) {
        return 0;
    }
    // Two diagonal strokes cut off by a square; its corners are about 0.28 from the centre, well
    // within the disc's 0.42.
    const bool cross = std::abs(u) < 0.2 && std::abs(v) < 0.2 &&
                       (std::abs(u - v) < 0.07 || std::abs(u + v) < 0.07);
    return cross ? 0xFFFFFFu : 0xD03030u;
}

// Weighs the channels 3:6:1 and squeezes the result into the greys 80 to 165, so a disabled icon
// keeps its shapes at low contrast. White gives 80 + 85 = 165; the red 0xD03030 gives 80 + 32 =
// 112.
unsigned Dimmed(unsigned rgb) {
    const unsigned r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
    const unsigned grey = 0x50 + (r * 3 + g * 6 + b) / 10 / 3;
    return grey << 16 | grey << 8 | grey;
}

CWidgetResource* IconPicture(CDisplayManage& dm, Icon icon, int size, bool enabled) {
    // The name carries everything the pixels depend on, for example "vexo-board:icon1:48:off".
    // Anything new that changes the drawing belongs in it too, or different pictures would share
    // one name.
    const std::string name = "vexo-board:icon" + std::to_string(int(icon)) + ":" +
                             std::to_string(size) + (enabled ? "" : ":off");
    return CachedPicture(dm, name, size, [icon, size, enabled](int x, int y, bool& opaque) {
        const unsigned v = IconPixel(icon, size, x, y, opaque);
        return enabled ? v : Dimmed(v);
    });
}

}  // namespace

// Outside pixels return 0 with opaque false, as do kCount and a size of zero or less, which would
// otherwise be divided by.
unsigned IconPixel(Icon i, int size, int x, int y, bool& opaque) {
    opaque = false;
    if (size <= 0) {
        return 0;
    }
    // Samples the pixel's centre and maps the square to -0.5..0.5, whatever its size: at size 20,
    // x = 0 gives -0.475 and x = 19 gives 0.475.
    const double u = (x + 0.5) / size - 0.5, v = (y + 0.5) / size - 0.5;
    switch (i) {
        case Icon::kNew:
            return NewPixel(u, v, opaque);
        case Icon::kJoin:
            return JoinPixel(u, v, opaque);
        case Icon::kWatch:
            return WatchPixel(u, v, opaque);
        case Icon::kRefresh:
            return RefreshPixel(u, v, opaque);
        case Icon::kQuit:
            return QuitPixel(u, v, opaque);
        case Icon::kCount:
            break;
    }
    return 0;
}

ActionIcon::ActionIcon(Icon icon, std::string caption, int floorColour)
    : icon_(icon), caption_(std::move(caption)), floorColour_(floorColour) {
    bkColor = floorColour;
}

void ActionIcon::SetEnabled(bool on) {
    if (on != enabled_) {
        enabled_ = on;
        // The flag is set either way; a hidden or detached icon shows it when it is next drawn.
        if (IsVisible() && GetDisplayManage() != nullptr) {
            InvalidateContent(nullptr);
        }
    }
}

int ActionIcon::CustDraw(CFrameSurface* s) {
    WRect r, clip;
    GetRectAsScreen(&r);
    vexo::widgets::FillClipped(s, r, floorColour_);
    CDisplayManage* dm = GetDisplayManage();
    if (dm == nullptr) {
        return 0;
    }
    // The largest square that leaves room for the caption and a gap of 2 above the picture. A 60 x
    // 70 widget with an 18 pixel caption gives min(60, 50) = 50; one too low gives 0 and draws no
    // picture.
    const int size = std::max(0, std::min(r.w, r.h - captionHeight - 2));
    const WRect icon(r.x + (r.w - size) / 2, r.y + 2, size, size);
    s->GetClipRect(&clip);
    WRect visible;
    if (size > 0 && IntersectRect(&visible, &icon, &clip)) {
        if (CWidgetResource* pic = IconPicture(*dm, icon_, size, enabled_)) {
            s->DrawImage(pic, &icon, &visible, true, false, false, 0, 0, size, size);
        }
    }
    const WRect cap(r.x, r.y + 2 + size, r.w, captionHeight);
    // Placed by the bare caption; the markup added below only colours it.
    const WRect at = CentredText(dm, caption_, cap);
    const std::string text =
        std::string(enabled_ ? "<font color=#E8E8E8>" : "<font color=#9A9A9A>") + caption_ +
        "</font>";
    s->DrawTextA(text.c_str(), int(text.size()), &at, 0);
    return 0;
}

bool ActionBar::HandleMouseEvent(int code, WPoint* screenPt, int extra) {
    // Without animation, moves stop here and never reach the bar's own handling, so they start no
    // bounce.
    if (screenPt == nullptr || (code == WEVENT_MOUSE_MOVE && !animate_)) {
        return true;  // no engine carries a bounce here
    }
    // The bar handles the event first, and its answer is returned whether or not an action runs.
    const bool handled = CBarWidget::HandleMouseEvent(code, screenPt, extra);
    if (code != WEVENT_MOUSE_UP) {
        return handled;
    }
    // The icon under the mouse; a bouncing one may have risen from under it, so the
    // hovered icon counts too while the mouse is in its column.
    auto* icon = dynamic_cast<ActionIcon*>(itemContainer.GetWidget(screenPt, nullptr));
    if (icon == nullptr) {
        if (auto* hover = dynamic_cast<ActionIcon*>(hoverItem)) {
            WRect h;
            hover->GetRectAsScreen(&h);
            // Only the column is compared, its right edge excluded: at x = 100 and 60 wide, 100 to
            // 159 count at whatever height.
            icon = screenPt->x >= h.x && screenPt->x < h.x + h.w ? hover : nullptr;
        }
    }
    if (icon != nullptr && icon->IsEnabled() && icon->onRun) {
        icon->onRun();
    }
    return handled;
}

}  // namespace vexo::board
