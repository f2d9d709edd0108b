// The settings file: the remembered name, nothing else.
#include "board/board_conf.h"

#include <cstdlib>
#include <sstream>

#include "common/text_file.h"
#include "vexo/game/protocol.h"

namespace vexo::board {

namespace {

// LoadRememberedName cuts this prefix off and SaveRememberedName writes it, so both must change
// together.
constexpr const char* kKey = "name=";
constexpr size_t kMaxConfBytes = 4096;

}  // namespace

std::string BoardConfPath() {
    // A relative or empty value fails the '/' test and is passed over, so the path moves on to
    // HOME and never depends on the working directory.
    if (const char* conf = std::getenv("XDG_CONFIG_HOME"); conf != nullptr && conf[0] == '/') {
        return std::string(conf) + "/vexo/board.conf";
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        return std::string(home) + "/.config/vexo/board.conf";
    }
    // The empty path is the signal that loading and saving both test before they touch a file.
    return "";
}

std::string LoadRememberedName(const std::string& path) {
    std::string text, error;
    if (path.empty() || !vexo::app::ReadTextFile(path, text, error, kMaxConfBytes)) {
        return "";
    }
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // rfind from position 0 can match only at the start of the line, which makes it a prefix
        // test.
        if (line.rfind(kKey, 0) == 0) {
            const std::string name = line.substr(std::char_traits<char>::length(kKey));
            // Only what could be a player's name: a damaged file names nobody.
            if (!name.empty() && name.size() < game::kNameBytes &&
                game::IsCleanUtf8(name.data(), name.size())) {
                // The first acceptable name wins; a "name=" line that fails the test is skipped
                // and the search goes on below it.
                return name;
            }
        }
    }
    return "";
}

bool SaveRememberedName(const std::string& path, const std::string& name, std::string& error) {
    if (path.empty()) {
        error = "no folder for the settings file (set HOME)";
        return false;
    }
    const std::string text = kKey + name + "\n";
    return vexo::app::WritePrivateFile(path, text.data(), text.size(), "the name", error);
}

}  // namespace vexo::board
