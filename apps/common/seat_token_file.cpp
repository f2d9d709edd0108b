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
#include "common/text_file.h"

namespace vexo::app {

namespace {

// Derives a file path from server and player, and keeps that file in step with the session's seat.
// Update writes the token when a seat is gained and removes the file when it is gone, with saved_
// remembering which was done last. An empty path turns storage off without an error.
std::string Hex(const std::string& s) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

}  // namespace

std::string SeatTokenFile::PathFor(const std::string& host, unsigned port,
                                   const std::string& name) {
    std::string dir;
    // Only an absolute folder counts; a relative one would make the file depend on the working
    // directory.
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
    // The spare byte exposes a file that is too long: it reads as one byte more than a token and
    // is refused.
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
    // On failure saved_ stays false, so the next Update tries to write again.
    if (!WritePrivateFile(path_, token, sizeof token, "the seat token", error))
        return false;
    saved_ = true;
    return true;
}

void SeatTokenFile::Remove() {
    if (!path_.empty())
        ::unlink(path_.c_str());
    saved_ = false;
}

}  // namespace vexo::app
