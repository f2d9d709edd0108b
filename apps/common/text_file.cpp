// Reading a program's input file whole, refused once it passes its size bound.
#include "common/text_file.h"

#include <fstream>
#include <sstream>

namespace vexo::app {

bool ReadTextFile(const std::string& path, std::string& text, std::string& error, size_t limit) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    // Read in pieces, so that a huge file is refused without being held in memory.
    std::ostringstream all;
    char buf[65536];
    size_t total = 0;
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        total += size_t(in.gcount());
        if (total > limit) {
            error = path;
            error += " is larger than ";
            error += std::to_string(limit >> 20);
            error += " MiB";
            return false;
        }
        all.write(buf, in.gcount());
    }
    if (in.bad()) {
        error = "cannot read " + path;
        return false;
    }
    text = all.str();
    return true;
}

}  // namespace vexo::app
