// The look the programs share: one palette, the padding of controls, and the drawing of
// their faces (rounded fill, border, hover and pressed shades, the focus ring, the
// disabled look). Colours are written 0xRRGGBB, as markup writes them; Surface() turns
// one into the 0xBBGGRR the surfaces take.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vexo/core/export.h"
#include "vexo/core/geometry.h"
#include "vexo/display/frame_surface.h"
#include "vexo/platform/font.h"

namespace vexo::widgets {

// 0xRRGGBB as a surface colour (0xBBGGRR).
constexpr int Surface(uint32_t rgb) {
    return int((rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF));
}

// "#RRGGBB" for markup's font tag.
VEXO_API std::string MarkupColour(uint32_t rgb);

// The palette and measures of the shared look.
struct Theme {
    uint32_t window = 0xEEF1F5;          // behind everything
    uint32_t header = 0xFFFFFF;          // the status line
    uint32_t surface = 0xFFFFFF;         // fields, panes, cards, buttons at rest
    uint32_t border = 0xB8C2CE;          // the edge of a control at rest
    uint32_t text = 0x1F2328;            // text on window, header and surface
    uint32_t mutedText = 0x59636E;       // secondary text (captions, notices)
    uint32_t hover = 0xE8EFF9;           // a control under the mouse
    uint32_t hoverBorder = 0x7F9CC6;     // the edge of a control under the mouse or held
    uint32_t pressed = 0xD2DEF0;         // a control held down
    uint32_t accent = 0x1F5FD6;          // the focus ring, the side to move, the chosen tab
    uint32_t accentText = 0xFFFFFF;      // text on the accent
    uint32_t disabled = 0xEDEFF2;        // a control that does nothing now
    uint32_t disabledBorder = 0xD3D8DE;  // the edge of a disabled control
    uint32_t disabledText = 0x5E6670;    // the caption of a disabled control
    uint32_t warning = 0xB00000;         // the clock's last seconds, lost connections
    uint32_t dark = 0x24292F;            // the black player's card
    uint32_t darkText = 0xFFFFFF;        // text on the dark card
    int padding = 8;                     // inside a control, between its edge and its text
    int radius = 4;                      // of a control's corners
    int focusWidth = 2;                  // of the focus ring
};

// The one theme of the programs.
VEXO_API const Theme& DefaultTheme();

// A text colour and the background it is drawn on.
struct TextPair {
    const char* use;      // where the pair is drawn
    uint32_t text;        // the text's colour, 0xRRGGBB
    uint32_t background;  // the colour under it
};
// Every pair of text and background colour the theme draws.
VEXO_API std::vector<TextPair> ThemeTextPairs(const Theme& t);

// WCAG's relative luminance of an sRGB colour (0 black to 1 white).
VEXO_API double RelativeLuminance(uint32_t rgb);
// WCAG's contrast ratio of two colours, 1 to 21 (AA text wants 4.5).
VEXO_API double ContrastRatio(uint32_t a, uint32_t b);

enum class ControlState { kNormal, kHover, kPressed, kDisabled };

// The fill of a control in state s.
VEXO_API uint32_t ControlFill(const Theme& t, ControlState s);
// The text colour of a control in state s.
VEXO_API uint32_t ControlText(const Theme& t, ControlState s);

// Fills r with rounded corners of radius (colour 0xRRGGBB), within the surface's clip.
VEXO_API void FillRounded(CFrameSurface* s, const WRect& r, int radius, uint32_t rgb);
// A control's face in state st over r: border and fill, rounded; with focused the ring
// inside its edge in the accent colour.
VEXO_API void DrawControlFace(CFrameSurface* s, const WRect& r, ControlState st, bool focused,
                              const Theme& t);
// The focus ring: a band focusWidth wide along r's inside edge, rounded like a control.
VEXO_API void DrawFocusRing(CFrameSurface* s, const WRect& r, const Theme& t);

// Where a line of plain text goes to stand centred in r, both ways, in font (markup is
// drawn from its rectangle's left edge, so centring is measured); r itself when nothing
// can be measured.
VEXO_API WRect CentredTextRect(const vexo::platform::Font* font, const std::string& text,
                               const WRect& r);
// The width of a line of plain text in font; 0 when nothing can be measured.
VEXO_API int PlainTextWidth(const vexo::platform::Font* font, const std::string& text);
// A line of plain text centred in r in colour rgb (the surface's display font).
VEXO_API void DrawCentredLabel(CFrameSurface* s, const std::string& text, const WRect& r,
                               uint32_t rgb);

}  // namespace vexo::widgets
