// The names players may take, and the form in which two names count as the same one.
// These rules are about length and look-alikes; whether a name's bytes are clean UTF-8
// at all is IsValidName's question (vexo/game/protocol.h), asked first.
#pragma once

#include <string>

#include "vexo/core/export.h"

namespace vexo::game {

// Longest name a player may take, in characters (Unicode code points).
constexpr unsigned kMaxNameChars = 24;

// Null when `name` (clean UTF-8) is acceptable as a player's or an account's name;
// otherwise why not, for the refusal ("empty", "longer than 24 characters", ...). It must
// have 1 to kMaxNameChars characters, no space at either end and no invisible formatting
// character (zero-width spaces and joiners, direction overrides, the byte-order mark).
VEXO_API const char* NameRefusal(const std::string& name);

// The form two names are compared in: ASCII letters folded to lower case, so that "Bob"
// and "bob" are one name. Names that fold alike cannot be online together. Empty when out
// of memory.
VEXO_API std::string FoldName(const std::string& name);

}  // namespace vexo::game
