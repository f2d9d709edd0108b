// The input scripts of vexo-widgets --headless: one step per line.
//
//   move X Y        the mouse moves to (X, Y)
//   down X Y        the left button goes down at (X, Y); up X Y: it comes up
//   click X Y       down and up at (X, Y)
//   key NAME        a key pressed and released: a letter or digit, or one of Tab,
//                   Return, Escape, Space, Backspace, Delete, Left, Right, Up, Down,
//                   Home, End
//   text WORDS      the rest of the line typed as text (UTF-8, up to 31 bytes)
//   wait MS         the manual clock moves on by MS milliseconds (at most 600000)
//   shot NAME       the window is written as OUT/NAME.png (letters, digits, - and _)
//
// Blank lines and lines starting with # are skipped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vexo/platform/input.h"

namespace vexo::gallery {

struct ScriptStep {
    enum class Kind { kInput, kWait, kShot } kind = Kind::kInput;
    std::vector<vexo::platform::InputEvent> events;  // kInput
    uint32_t waitMs = 0;                             // kWait
    std::string name;                                // kShot
};

// Far more than a gallery run asks for; a bound on what a wrong file can make us hold.
inline constexpr size_t kMaxScriptSteps = 100000;

// Reads a whole script. False with "line N: why" in error for the first bad line, or
// for more than kMaxScriptSteps steps.
bool ParseScript(const std::string& text, std::vector<ScriptStep>& steps, std::string& error);

}  // namespace vexo::gallery
