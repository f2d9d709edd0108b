// Text for the board's labels, which draw markup: outside text made safe, and points.
#pragma once

#include <cstdint>
#include <string>

namespace vexo::board {

// Markup-safe text with the same visible escapes as the terminal programs (ShownText):
// names, comments and chat come from other people.
std::string Escaped(const std::string& raw);
// Tenths of a point as "6.5", "-3", "0.5".
std::string Points(int32_t tenths);

}  // namespace vexo::board
