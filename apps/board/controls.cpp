// The game view's controls drawn in the shared theme.
#include "board/controls.h"

#include <algorithm>

#include "board/text_fit.h"
#include "vexo/display/display_manage.h"
#include "vexo/platform/dc.h"
#include "vexo/widgets/paint.h"

namespace vexo::board {

namespace w = vexo::widgets;

namespace {

// Without a display, or when the font reports no height, 16 pixels stand in so that the centring
// below still has a line to work with.
int LineHeight(CDisplayManage* dm) {
    const int h = dm != nullptr ? dm->font.GetMetrics().height : 0;
    return h > 0 ? h : 16;
}

}  // namespace

void Label::SetText(const std::string& text) {
    if (text == text_) {
        return;
    }
    text_ = text;
    // The text is stored even while the label is hidden or has no display; only the repaint is
    // skipped, and the next CustDraw reads text_ anyway.
    if (IsVisible() && GetDisplayManage() != nullptr) {
        InvalidateContent(nullptr);
    }
}

void Label::SetColour(int colour) {
    if (colour == bkColor) {
        return;
    }
    bkColor = colour;
    WRect r;
    GetRectAsScreen(&r);
    if (IsVisible() && GetDisplayManage() != nullptr) {
        InvalidateRectAsScreen(&r, nullptr);
    }
}

void Label::DrawText(CFrameSurface* s, const WRect& r, uint32_t colour) {
    if (text_.empty()) {
        return;
    }
    CDisplayManage* dm = GetDisplayManage();
    const int pad = w::DefaultTheme().padding;
    // centred wins over top, and with neither the first line is centred up and down: a 30 pixel
    // block with a 16 pixel line starts 7 pixels down. The box keeps the full r.h as its height
    // there, so it reaches below r by that offset.
    const WRect t = centred ? CentredText(dm, text_, r)
                    : top   ? WRect(r.x + pad, r.y + pad, r.w - 2 * pad, r.h - 2 * pad)
                          : WRect(r.x + pad, r.y + (r.h - LineHeight(dm)) / 2, r.w - 2 * pad, r.h);
    // The markup's own colours win inside; the rest is in the label's colour.
    const std::string markup = "<font color=" + w::MarkupColour(colour) + ">" + text_ + "</font>";
    s->DrawTextA(markup.c_str(), int(markup.size()), &t, wrap ? vexo::platform::kDtWordBreak : 0u);
}

int Label::CustDraw(CFrameSurface* s) {
    WRect r;
    GetRectAsScreen(&r);
    if (framed) {
        const w::Theme& t = w::DefaultTheme();
        // The pane stands on what is behind it: its corners show the parent's colour.
        w::FillClipped(s, r, w::Surface(t.window));
        // The border is what remains of this fill once the next one, a pixel smaller on each side
        // and with a radius one less, covers the middle.
        w::FillRounded(s, r, t.radius, t.border);
        w::FillRounded(s, WRect(r.x + 1, r.y + 1, r.w - 2, r.h - 2), t.radius - 1,
                       uint32_t(w::Surface(uint32_t(bkColor))));
    } else {
        w::FillClipped(s, r, bkColor);
    }
    if (ruled) {
        w::FillClipped(s, WRect(r.x, r.y + r.h - 1, r.w, 1), w::Surface(w::DefaultTheme().border));
    }
    DrawText(s, r, textColour);
    return 0;
}

Button::Button() {
    framed = true;
    centred = true;
}

// Disabled outranks every other look. The pressed look needs the mouse over the button too, so
// dragging off shows it normal while pressed_ stays set, and coming back shows it pressed again.
w::ControlState Button::State() const {
    if (!enabled_) {
        return w::ControlState::kDisabled;
    }
    if (pressed_ && hover_) {
        return w::ControlState::kPressed;
    }
    return hover_ ? w::ControlState::kHover : w::ControlState::kNormal;
}

void Button::Repaint() {
    WRect r;
    GetRectAsScreen(&r);
    if (IsVisible() && GetDisplayManage() != nullptr) {
        InvalidateRectAsScreen(&r, nullptr);
    }
}

int Button::CustDraw(CFrameSurface* s) {
    WRect r;
    GetRectAsScreen(&r);
    const w::Theme& t = w::DefaultTheme();
    w::FillClipped(s, r, w::Surface(t.window));
    const w::ControlState st = State();
    w::DrawControlFace(s, r, st, focused_ && enabled_, t);
    // These two fills cover the face drawn above, its focus ring included, which is why the ring
    // is drawn again. A button of 2 pixels or less either way has no room for the inner fill.
    if (selected_ && st != w::ControlState::kDisabled && r.w > 2 && r.h > 2) {
        // The chosen one: the pressed shade inside an accent edge.
        w::FillRounded(s, r, t.radius, t.accent);
        w::FillRounded(s, WRect(r.x + 1, r.y + 1, r.w - 2, r.h - 2), t.radius - 1, t.pressed);
        if (focused_) {
            w::DrawFocusRing(s, r, t);
        }
    }
    // Held down, the caption sinks by a pixel.
    WRect in = r;
    if (st == w::ControlState::kPressed) {
        in.y += 1;
    }
    DrawText(s, in, w::ControlText(t, st));
    return 0;
}

int Button::HandleEvent(int code, intptr_t data, int extra) {
    // A release anywhere ends the press; only one on the button (which reaches
    // HandleMouseEvent) acts.
    released_ = code == WEVENT_MOUSE_UP && pressed_;
    if (code == WEVENT_MOUSE_UP && pressed_) {
        pressed_ = false;
        Repaint();
    }
    return Label::HandleEvent(code, data, extra);
}

bool Button::HandleMouseEvent(int code, WPoint* pt, int extra) {
    if (code == WEVENT_MOUSE_DOWN) {
        // A press on a disabled button leaves pressed_ false, so enabling it before the release
        // does not make that release act.
        pressed_ = enabled_;
        hover_ = hover_ || enabled_;  // a press without a move before it (a touch)
        WRect r;
        GetRectAsScreen(&r);
        // With 3 parts and a width of 90, a press 50 pixels in gives 50 * 3 / 90 = 1, the middle
        // part. The clamp keeps a point outside the rectangle in range; it needs parts to be at
        // least 1.
        part_ = r.w > 0 ? std::clamp((pt->x - r.x) * parts / r.w, 0, parts - 1) : 0;
        Repaint();
    }
    // The decision is taken and released_ used up before the base handler and the action run. The
    // result is kept in a local as well, so no member is read once onClick returns. A button
    // disabled between press and release does not act, because enabled_ is asked here.
    const bool act = code == WEVENT_MOUSE_UP && released_ && enabled_ && onClick;
    released_ = false;
    const bool handled = CWidget::HandleMouseEvent(code, pt, extra);
    if (act) {
        onClick();  // last: the action may change the screen
    }
    return handled;
}

void Button::SetEnabled(bool on) {
    if (on == enabled_) {
        return;
    }
    enabled_ = on;
    Repaint();
}

void Button::SetHover(bool on) {
    if (on != hover_) {
        hover_ = on;
        Repaint();
    }
}

void Button::SetSelected(bool on) {
    if (on != selected_) {
        selected_ = on;
        Repaint();
    }
}

void Button::SetFocused(bool on) {
    if (on != focused_) {
        focused_ = on;
        Repaint();
    }
}

int Card::CustDraw(CFrameSurface* s) {
    WRect r;
    GetRectAsScreen(&r);
    const w::Theme& t = w::DefaultTheme();
    w::FillClipped(s, r, w::Surface(t.window));
    w::FillRounded(s, r, t.radius, toMove_ ? t.accent : dark ? t.dark : t.border);
    // The block is painted as an outer fill with a smaller one over it, so this inset is the
    // ring's thickness: one pixel for the plain edge, focusWidth + 1 for the side to move.
    const int in = toMove_ ? t.focusWidth + 1 : 1;
    w::FillRounded(s, WRect(r.x + in, r.y + in, r.w - 2 * in, r.h - 2 * in), t.radius - 1,
                   dark ? t.dark : t.surface);
    // Inside the ring, where the card's clock label stands too.
    const int edge = t.focusWidth + 2;
    // The text's inset is the same whether or not the ring shows, so the lines do not shift when
    // the turn passes.
    DrawText(s, WRect(r.x + edge, r.y + edge, r.w - 2 * edge, r.h - 2 * edge),
             dark ? t.darkText : t.text);
    return 0;
}

void Card::SetToMove(bool on) {
    if (on != toMove_) {
        toMove_ = on;
        if (IsVisible() && GetDisplayManage() != nullptr) {
            InvalidateContent(nullptr);
        }
    }
}

}  // namespace vexo::board
