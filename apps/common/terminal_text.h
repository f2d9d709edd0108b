// Text from outside (names, chat lines, the server's words) made safe to show: a terminal
// or a label gets only characters that show as themselves. Anything else becomes a
// visible escape, so that no peer can send a terminal ESC or OSC sequences (title, screen,
// colours), BEL, C1 controls, or characters that reorder or hide the text around them.
#pragma once

#include <string>
#include <string_view>

namespace vexo::app {

// `text` with every byte that is not strict UTF-8 written as \xNN, every code point that
// is not shown text (vexo::game::IsShownCodePoint: controls, format characters, line and
// paragraph separators, unassigned) as \u{XXXX}, and a backslash as \\ (so that an escape
// cannot be faked). With keepLineBreaks a '\n' stays a line break (for our own multi-line
// notes).
std::string ShownText(std::string_view text, bool keepLineBreaks = false);

}  // namespace vexo::app
