// Passwords from a descriptor or a private file, staged in a buffer that is wiped.
#include "common/password_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vexo::app {

// Reads a line into a stack buffer, copies it into the caller's SecretBytes and wipes the buffer
// whether the line fits or not. The file reader vets an opened descriptor first, then hands it to
// the line reader.
bool ReadPasswordLine(int fd, game::SecretBytes& out, std::string& error) {
    // Room for the longest password, its \r and one byte more, so that a line one byte too long
    // still counts as too long after the \r is dropped.
    char buffer[game::kMaxPasswordBytes + 2];
    size_t n = 0;
    char c = 0;
    while (n < sizeof buffer && ::read(fd, &c, 1) == 1 && c != '\n') {
        buffer[n++] = c;
    }
    if (n > 0 && buffer[n - 1] == '\r') {
        --n;
    }
    bool ok = n <= game::kMaxPasswordBytes;
    if (ok) {
        out.Assign(buffer, n);
    } else {
        error = "a password has at most " + std::to_string(game::kMaxPasswordBytes) + " bytes";
    }
    explicit_bzero(buffer, sizeof buffer);
    c = 0;
    return ok;
}

bool ReadPasswordFile(const std::string& path, game::SecretBytes& out, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = "cannot open the password file " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    bool ok = false;
    // fstat looks at the opened descriptor, not the path, so the file checked is the file read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "the password file " + path + " is not a regular file";
    } else if (st.st_uid != ::geteuid()) {
        error = "the password file " + path + " belongs to another user";
    } else if ((st.st_mode & 077) != 0) {
        error = "the password file " + path + " may be read by others (chmod 600 " + path + ")";
    } else {
        ok = ReadPasswordLine(fd, out, error);
    }
    ::close(fd);
    return ok;
}

}  // namespace vexo::app
