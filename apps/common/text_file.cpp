// Reading a program's input file whole, refused once it passes its size bound.
#include "common/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace vexo::app {

namespace {

// Makes each missing folder of path (mode 0700); true when it is there.
bool MakeFolders(const std::string& path) {
    // The search starts at 1 to pass over a leading '/'. For "/a/b" the rounds make "/a" and then,
    // once find returns npos and substr takes the whole string, "/a/b".
    for (size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
        const std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (at == std::string::npos)
            return true;
    }
}

}  // namespace

bool WritePrivateFile(const std::string& path, const void* data, size_t size, const char* what,
                      std::string& error) {
    const std::string dir = path.substr(0, path.rfind('/'));
    // In the same folder as path, because rename cannot move a file across file systems.
    const std::string temp = path + ".new";
    if (!dir.empty() && !MakeFolders(dir)) {
        error = std::string("cannot keep ") + what + " in " + dir + ": " + std::strerror(errno);
        return false;
    }
    ::unlink(temp.c_str());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool ok = fd >= 0 && ::write(fd, data, size) == ssize_t(size);
    // close comes before ok in the chain, so the descriptor is closed even after a failed or short
    // write, and an error from close counts too.
    ok = fd >= 0 && ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        // The message is built before unlink, which could change errno.
        error = std::string("cannot keep ") + what + " in " + path + ": " + std::strerror(errno);
        ::unlink(temp.c_str());
    }
    return ok;
}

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
    // A short last piece makes read fail, yet gcount still tells its length, so the loop takes it
    // and ends on the next round with 0.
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
    // Reaching the end sets only the eof and fail bits; bad means a real read error.
    if (in.bad()) {
        error = "cannot read " + path;
        return false;
    }
    text = all.str();
    return true;
}

}  // namespace vexo::app
