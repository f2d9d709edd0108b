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

// Writes size bytes at data as the whole of path, readable by the user alone (0600, its
// folders made 0700 where missing): into a temporary file renamed over the old one, so
// that a crash leaves the old file or the new, never half of one. False with the reason
// in error (naming `what`, "the seat token") otherwise.
bool WritePrivateFile(const std::string& path, const void* data, size_t size, const char* what,
                      std::string& error);

}  // namespace vexo::app
