// What text a peer may give the server to be shown to others: player names and chat lines.
// Strict UTF-8, and only characters that show as themselves: no controls, no format
// characters (zero-width spaces and joiners, the byte-order mark, the bidirectional
// embeddings, overrides and isolates), no line or paragraph separators, nothing
// unassigned. The table of allowed characters is made from the Unicode character data by
// scripts/make_text_table.py.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vexo/core/export.h"

namespace vexo::game {

// The length (1 to 4) of the strict UTF-8 sequence at p, with its code point in `c`; 0
// when the bytes there (up to end) are not one (overlong, surrogate, above U+10FFFF,
// cut short, a stray continuation byte). Precondition: p < end.
VEXO_API size_t DecodeUtf8(const uint8_t* p, const uint8_t* end, uint32_t& c);
// True when code point c may be shown: assigned, and not a control, format character or
// line or paragraph separator.
VEXO_API bool IsShownCodePoint(uint32_t c);
// True when n bytes are strict UTF-8 of shown code points only.
VEXO_API bool IsShownText(const char* text, size_t n);
// The same for a name in a 128-byte field (up to its terminator, at most 127 bytes).
// Precondition: field points at 128 readable bytes.
VEXO_API bool IsShownName(const char* field);

}  // namespace vexo::game
