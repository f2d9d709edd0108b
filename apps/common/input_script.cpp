// The parts of the headless programs' input scripts that they share: key names, mouse
// records, coordinates and picture names.
#include "common/input_script.h"

#include <cctype>

#include "common/program_flags.h"

namespace vexo::app {

namespace p = vexo::platform;

namespace {

// Turns the words of an input script into key codes, input events, coordinates and picture names.
// The Parse functions read what follows the command word in the stream and return an empty string
// on success, or else the reason. ParseScriptKey gets its code from ScriptKeyCode, which falls
// back on kKeys for named keys.
struct KeyName {
    const char* name;
    uint32_t key;
};
constexpr KeyName kKeys[] = {
    {"Tab", p::kKeyTab},       {"Return", p::kKeyReturn},       {"Escape", p::kKeyEscape},
    {"Space", p::kKeySpace},   {"Backspace", p::kKeyBackspace}, {"Delete", p::kKeyDelete},
    {"Left", p::kKeyLeft},     {"Right", p::kKeyRight},         {"Up", p::kKeyUp},
    {"Down", p::kKeyDown},     {"Home", p::kKeyHome},           {"End", p::kKeyEnd},
    {"PageUp", p::kKeyPageUp}, {"PageDown", p::kKeyPageDown},
};

// HeadlessRun::Shoot puts a name between the folder and .png; without slashes or dots it cannot
// lead out of that folder.
bool ShotName(const std::string& s) {
    if (s.empty() || s.size() > 64) {
        return false;
    }
    for (char c : s) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') {
            return false;
        }
    }
    return true;
}

}  // namespace

bool ScriptKeyCode(const std::string& name, uint32_t& key) {
    // Both a and A give 65. The cast matters because isalnum is undefined for negative char
    // values.
    if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0]))) {
        key = uint32_t(std::toupper(static_cast<unsigned char>(name[0])));
        return true;
    }
    for (const KeyName& k : kKeys) {
        if (name == k.name) {
            key = k.key;
            return true;
        }
    }
    return false;
}

p::InputEvent ScriptMouse(p::InputType type, int x, int y) {
    p::InputEvent e;
    e.type = type;
    e.x = x;
    e.y = y;
    if (type != p::InputType::kMouseMove) {
        e.button = p::MouseButton::kLeft;
        e.clicks = 1;
    }
    // The buttons held after the event: left after a press, none after a release or for a move.
    e.buttons = type == p::InputType::kMouseDown ? p::ButtonMask(p::MouseButton::kLeft) : 0;
    return e;
}

bool ScriptCoordinate(std::istringstream& in, int& v) {
    std::string word;
    unsigned u = 0;
    // On failure v keeps its old value, though the word has been read.
    if (!(in >> word) || !ParseUnsigned(word, 0, 16384, u)) {
        return false;
    }
    v = int(u);
    return true;
}

std::string ParseScriptKey(std::istringstream& in, std::vector<p::InputEvent>& events) {
    std::string name, rest;
    uint32_t key = 0;
    // The second read has to fail, so "key Tab x" is refused.
    if (!(in >> name) || (in >> rest) || !ScriptKeyCode(name, key)) {
        return "key takes one key name";
    }
    p::InputEvent e;
    e.type = p::InputType::kKeyDown;
    e.key = key;
    events.push_back(e);
    // The same record is reused, so press and release carry the same key.
    e.type = p::InputType::kKeyUp;
    events.push_back(e);
    return "";
}

std::string ParseScriptShot(std::istringstream& in, std::string& name) {
    std::string rest;
    if (!(in >> name) || (in >> rest) || !ShotName(name)) {
        return "shot takes a name of letters, digits, - and _";
    }
    return "";
}

}  // namespace vexo::app
