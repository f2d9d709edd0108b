// Where a line of plain text goes to be centred in a rectangle: markup text is drawn from
// its rectangle's left edge, so centring is measured here, in the display's font.
#pragma once

#include <string>

#include "vexo/display/display_manage.h"

namespace vexo::board {

// The rectangle to draw `text` (plain, one line) in so that it shows centred in r, both
// ways. r itself when nothing can be measured.
WRect CentredText(CDisplayManage* dm, const std::string& text, const WRect& r);

// The height of markup wrapped at width pixels, in the display's font; 0 when nothing can
// be measured.
int MarkupHeight(CDisplayManage* dm, const std::string& markup, int width);
// `text` (plain, one line) as it fits in `width` pixels of the display's font: whole
// when it fits, else cut on a character boundary with "…" at its end; empty when not
// even the ellipsis fits. text itself when nothing can be measured.
std::string Ellipsized(CDisplayManage* dm, const std::string& text, int width);
// The width of `text` (plain, one line) in the display's font; 0 when nothing can be
// measured.
int TextWidth(CDisplayManage* dm, const std::string& text);

}  // namespace vexo::board
