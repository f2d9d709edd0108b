// Reading a password without it ever standing on a command line: one line from a file
// descriptor the caller opened (--password-fd), or from a file only its owner can read.
// The bytes go straight into a SecretBytes; the staging buffer is wiped.
#pragma once

#include <string>

#include "vexo/game/protocol_accounts.h"

namespace vexo::app {

// One line (up to the newline or the end, a trailing \r dropped) from fd into out.
// False with the reason when the line is longer than kMaxPasswordBytes.
bool ReadPasswordLine(int fd, game::SecretBytes& out, std::string& error);

// The first line of a regular file that belongs to the user and that nobody else may
// read or write (mode 0600 or stricter); a symbolic link is refused. False with the
// reason otherwise.
bool ReadPasswordFile(const std::string& path, game::SecretBytes& out, std::string& error);

}  // namespace vexo::app
