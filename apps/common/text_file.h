// Reading a program's input file (a script, a list) whole, with a bound on its size.
#pragma once

#include <cstddef>
#include <string>

namespace vexo::app {

// Scripts and lists are a few kilobytes; a bound on what a wrong file can make us hold.
inline constexpr size_t kMaxInputFileBytes = 4u << 20;

// Reads path into text. False with a sentence in error ("cannot read PATH", "PATH is
// larger than 4 MiB") when the file cannot be opened or passes limit bytes; text is then
// left as it was.
bool ReadTextFile(const std::string& path, std::string& text, std::string& error,
                  size_t limit = kMaxInputFileBytes);

}  // namespace vexo::app
