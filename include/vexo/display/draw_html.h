// Text with a few HTML-like tags, drawn word by word with simple word wrapping:
// <b>/<strong> bold, <i>/<em> italic, <u> underline, <sub>, <sup> (70 % height),
// <font color=#RRGGBB> (nested up to 8 deep), <br> and <p> (1.5 lines; none at the very
// start). Tag names match case-insensitively by prefix, so <ul> acts as <u>. Safe on any
// bytes: text from peers may reach it. Time is linear in the text; at most 32 fonts are
// made per call; nothing is kept between calls.
#pragma once

#include "vexo/core/export.h"
#include "vexo/platform/dc.h"
#include "vexo/platform/types.h"

extern "C" {

// Draws text (length < 0: zero-terminated) into rect (null: from dc's current position,
// as wide as the device) with DrawText flags format: centring, right alignment and tab
// stops are dropped, prefixes are never processed; single line (0x20) turns <br>/<p>
// off, word break (0x10) wraps words that do not fit, compute only (0x400) draws
// nothing and sets rect's right and bottom to the room needed. Returns the vertical
// offset of the last line from the top; 0 for a null dc or text.
VEXO_API int DrawHTML(vexo::platform::CDrawContext* dc, const char* text, int length,
                      vexo::platform::Rect* rect, unsigned format);
}
