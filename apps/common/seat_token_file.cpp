// The seat token's file: written whole to a private temporary file and renamed over the
// old one, so that a crash leaves either token, never half of one.
#include "common/seat_token_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/game_session.h"

namespace vexo::app {

namespace {

std::string Hex(const std::string& s) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

// Makes each missing folder of path (mode 0700); true when it is there.
bool MakeFolders(const std::string& path) {
    for (size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
        const std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (at == std::string::npos)
            return true;
    }
}

}  // namespace

std::string SeatTokenFile::PathFor(const std::string& host, unsigned port,
                                   const std::string& name) {
    std::string dir;
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/') {
        dir = state;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        dir = std::string(home) + "/.local/state";
    } else {
        return "";
    }
    return dir + "/vexo/seat-" + Hex(host) + "-" + std::to_string(port) + "-" + Hex(name);
}

bool SeatTokenFile::Load(uint8_t (&token)[game::kSeatTokenBytes]) const {
    if (path_.empty())
        return false;
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    uint8_t buf[game::kSeatTokenBytes + 1];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    if (n != ssize_t(game::kSeatTokenBytes))
        return false;
    std::memcpy(token, buf, sizeof token);
    return true;
}

bool SeatTokenFile::Update(const GameSession& session, std::string& error) {
    uint8_t token[game::kSeatTokenBytes];
    const bool keep = session.SeatToken(token);
    if (path_.empty() || keep == saved_)
        return true;
    if (!keep) {
        Remove();
        return true;
    }
    const std::string dir = path_.substr(0, path_.rfind('/'));
    const std::string temp = path_ + ".new";
    if (!MakeFolders(dir)) {
        error = "cannot keep the seat token in " + dir + ": " + std::strerror(errno);
        return false;
    }
    ::unlink(temp.c_str());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool ok = fd >= 0 && ::write(fd, token, sizeof token) == ssize_t(sizeof token);
    ok = fd >= 0 && ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), path_.c_str()) == 0;
    if (!ok) {
        error = "cannot keep the seat token in " + path_ + ": " + std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    saved_ = true;
    return true;
}

void SeatTokenFile::Remove() {
    if (!path_.empty())
        ::unlink(path_.c_str());
    saved_ = false;
}

}  // namespace vexo::app
