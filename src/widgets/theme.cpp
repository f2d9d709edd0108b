// The shared look: the palette, contrast arithmetic and the faces of controls.
#include "vexo/widgets/theme.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "vexo/display/screen_buffer.h"
#include "vexo/platform/dc.h"
#include "vexo/widgets/paint.h"

namespace vexo::widgets {

namespace {

// Undoes the sRGB gamma of one channel. Only the low byte is read, so callers can shift a colour
// without masking off the higher channels.
double Channel(uint32_t v) {
    const double c = double(v & 0xFF) / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// How far row `i` of a rounded rectangle (0 the top) stands in from each side.
int Inset(int i, int h, int radius) {
    // Distance to the nearer of the top and bottom edges, so both ends of the rectangle get the
    // same curve.
    const int from = std::min(i, h - 1 - i);
    if (from >= radius) {
        return 0;
    }
    // The circle is measured at the row's middle, hence the half. For radius 4, row 0 has dy 3.5
    // and stands in 4 - sqrt(16 - 12.25), about 2; rows 1, 2 and 3 give 1, 0 and 0.
    const double dy = radius - from - 0.5;
    return int(std::lround(radius - std::sqrt(std::max(0.0, double(radius * radius) - dy * dy))));
}

}  // namespace

std::string MarkupColour(uint32_t rgb) {
    // Exactly '#', six digits and the terminator; the mask below keeps a set top byte from needing
    // more.
    char text[8];
    std::snprintf(text, sizeof text, "#%06X", unsigned(rgb & 0xFFFFFF));
    return text;
}

const Theme& DefaultTheme() {
    static const Theme kTheme;
    return kTheme;
}

// The control pairs go through ControlText and ControlFill, the latter also used by
// DrawControlFace, so a change of a state's colours there reaches this list by itself.
std::vector<TextPair> ThemeTextPairs(const Theme& t) {
    return {
        {"text on window", t.text, t.window},
        {"text on header", t.text, t.header},
        {"text on surface", t.text, t.surface},
        {"muted on window", t.mutedText, t.window},
        {"muted on surface", t.mutedText, t.surface},
        {"control text at rest", ControlText(t, ControlState::kNormal),
         ControlFill(t, ControlState::kNormal)},
        {"control text hovered", ControlText(t, ControlState::kHover),
         ControlFill(t, ControlState::kHover)},
        {"control text pressed", ControlText(t, ControlState::kPressed),
         ControlFill(t, ControlState::kPressed)},
        {"control text disabled", ControlText(t, ControlState::kDisabled),
         ControlFill(t, ControlState::kDisabled)},
        {"accent text", t.accentText, t.accent},
        {"warning on surface", t.warning, t.surface},
        {"warning on window", t.warning, t.window},
        {"text on dark", t.darkText, t.dark},
    };
}

// The weights add up to 1, so black gives 0 and white 1.
double RelativeLuminance(uint32_t rgb) {
    return 0.2126 * Channel(rgb >> 16) + 0.7152 * Channel(rgb >> 8) + 0.0722 * Channel(rgb);
}

// The order of the colours does not matter. The result runs from 1 for equal luminances to 1.05 /
// 0.05 = 21 for black and white.
double ContrastRatio(uint32_t a, uint32_t b) {
    const double la = RelativeLuminance(a), lb = RelativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

uint32_t ControlFill(const Theme& t, ControlState s) {
    switch (s) {
        case ControlState::kHover:
            return t.hover;
        case ControlState::kPressed:
            return t.pressed;
        case ControlState::kDisabled:
            return t.disabled;
        case ControlState::kNormal:
            break;
    }
    return t.surface;
}

uint32_t ControlText(const Theme& t, ControlState s) {
    return s == ControlState::kDisabled ? t.disabledText : t.text;
}

void FillRounded(CFrameSurface* s, const WRect& r, int radius, uint32_t rgb) {
    // At most half the shorter side, so that a top corner row and its mirror below are never the
    // same row: a 20 by 6 rectangle asked for radius 8 gets 3.
    radius = std::clamp(radius, 0, std::min(r.w, r.h) / 2);
    const int colour = Surface(rgb);
    // Whole rows between the corners in one fill, the corner rows one by one.
    FillClipped(s, WRect(r.x, r.y + radius, r.w, r.h - 2 * radius), colour);
    for (int i = 0; i < radius; ++i) {
        for (int row : {i, r.h - 1 - i}) {
            const int in = Inset(row, r.h, radius);
            FillClipped(s, WRect(r.x + in, r.y + row, r.w - 2 * in, 1), colour);
        }
    }
}

// The border is not drawn as a line: the whole shape is filled in the edge colour, then the face
// is laid over it one pixel in. The order matters, and the focus ring comes last because the face
// would cover it.
void DrawControlFace(CFrameSurface* s, const WRect& r, ControlState st, bool focused,
                     const Theme& t) {
    const uint32_t edge = st == ControlState::kDisabled ? t.disabledBorder
                          : st == ControlState::kNormal ? t.border
                                                        : t.hoverBorder;
    FillRounded(s, r, t.radius, edge);
    if (r.w > 2 && r.h > 2) {
        // One less than the outer radius keeps the two curves concentric; a radius of 0 becomes -1
        // here, which FillRounded clamps back to 0.
        FillRounded(s, WRect(r.x + 1, r.y + 1, r.w - 2, r.h - 2), t.radius - 1, ControlFill(t, st));
    }
    if (focused) {
        DrawFocusRing(s, r, t);
    }
}

void DrawFocusRing(CFrameSurface* s, const WRect& r, const Theme& t) {
    // No thicker than half the shorter side, so that opposite sides of the ring do not overlap.
    const int w = std::min(t.focusWidth, std::min(r.w, r.h) / 2);
    const int colour = Surface(t.accent);
    // The ring's straight sides; its corners follow the control's rounding.
    FillClipped(s, WRect(r.x + t.radius, r.y, r.w - 2 * t.radius, w), colour);
    FillClipped(s, WRect(r.x + t.radius, r.y + r.h - w, r.w - 2 * t.radius, w), colour);
    FillClipped(s, WRect(r.x, r.y + t.radius, w, r.h - 2 * t.radius), colour);
    FillClipped(s, WRect(r.x + r.w - w, r.y + t.radius, w, r.h - 2 * t.radius), colour);
    for (int i = 0; i < t.radius; ++i) {
        for (int row : {i, r.h - 1 - i}) {
            const int in = Inset(row, r.h, t.radius);
            // In the ring's outermost w rows the band runs from the curve to where the straight
            // side begins, closing the corner; further in it is just w wide. With radius 4 and w
            // 2, row 0 stands in 2 and gets a band of 2, row 1 stands in 1 and gets 3, row 2
            // stands in 0 and gets 2.
            const int band = i < w ? t.radius - in : w;
            FillClipped(s, WRect(r.x + in, r.y + row, band, 1), colour);
            FillClipped(s, WRect(r.x + r.w - in - band, r.y + row, band, 1), colour);
        }
    }
}

namespace {

// Without a font the size is zero, which CentredTextRect takes as "not measured" and answers with
// the whole rectangle.
vexo::platform::Size Extent(const vexo::platform::Font* font, const std::string& text) {
    if (font == nullptr) {
        return {};
    }
    // A context of our own: the display's may be drawing on the animation thread.
    vexo::platform::CDrawContext dc;
    dc.SelectFont(*font);
    return dc.GetTextExtent(text.c_str(), int(text.size()));
}

}  // namespace

WRect CentredTextRect(const vexo::platform::Font* font, const std::string& text, const WRect& r) {
    const vexo::platform::Size size = Extent(font, text);
    if (size.cx <= 0) {
        return r;
    }
    const int w = int(size.cx), h = int(size.cy);
    // Centred by the measured size, with the two spare pixels added on the right and bottom only.
    // Text 40 wide in a rectangle 100 wide starts 30 in; text wider than the rectangle starts left
    // of it and overhangs both sides.
    return WRect(r.x + (r.w - w) / 2, r.y + (r.h - h) / 2, w + 2, h + 2);
}

int PlainTextWidth(const vexo::platform::Font* font, const std::string& text) {
    return std::max(0, int(Extent(font, text).cx));
}

void DrawCentredLabel(CFrameSurface* s, const std::string& text, const WRect& r, uint32_t rgb) {
    CScreenBuffer* buffer = s->GetScreenBuffer();
    // Measured on the bare text, before the colour tags are put round it, since they take no room
    // on the screen.
    const WRect at = CentredTextRect(buffer != nullptr ? buffer->GetFont() : nullptr, text, r);
    const std::string markup = "<font color=" + MarkupColour(rgb) + ">" + text + "</font>";
    s->DrawTextA(markup.c_str(), int(markup.size()), &at, 0);
}

}  // namespace vexo::widgets
