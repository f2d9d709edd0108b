// Parsing the gallery's input scripts.
#include "script.h"

#include <cctype>
#include <cstring>
#include <sstream>

#include "common/program_flags.h"

namespace vexo::gallery {

namespace p = vexo::platform;

namespace {

struct KeyName {
    const char* name;
    uint32_t key;
};
constexpr KeyName kKeys[] = {
    {"Tab", p::kKeyTab},     {"Return", p::kKeyReturn},       {"Escape", p::kKeyEscape},
    {"Space", p::kKeySpace}, {"Backspace", p::kKeyBackspace}, {"Delete", p::kKeyDelete},
    {"Left", p::kKeyLeft},   {"Right", p::kKeyRight},         {"Up", p::kKeyUp},
    {"Down", p::kKeyDown},   {"Home", p::kKeyHome},           {"End", p::kKeyEnd},
};

bool KeyCode(const std::string& name, uint32_t& key) {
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

bool Coordinate(std::istringstream& in, int& v) {
    std::string word;
    unsigned u = 0;
    if (!(in >> word) || !vexo::app::ParseUnsigned(word, 0, 16384, u)) {
        return false;
    }
    v = int(u);
    return true;
}

p::InputEvent Mouse(p::InputType type, int x, int y) {
    p::InputEvent e;
    e.type = type;
    e.x = x;
    e.y = y;
    if (type != p::InputType::kMouseMove) {
        e.button = p::MouseButton::kLeft;
        e.clicks = 1;
    }
    e.buttons = type == p::InputType::kMouseDown ? p::ButtonMask(p::MouseButton::kLeft) : 0;
    return e;
}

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

// One line into step; the reason when it is not a step.
std::string ParseLine(const std::string& line, ScriptStep& step) {
    std::istringstream in(line);
    std::string verb, rest;
    in >> verb;
    if (verb == "move" || verb == "down" || verb == "up" || verb == "click") {
        int x = 0, y = 0;
        if (!Coordinate(in, x) || !Coordinate(in, y) || (in >> rest)) {
            return verb + " takes two coordinates from 0 to 16384";
        }
        if (verb == "move") {
            step.events.push_back(Mouse(p::InputType::kMouseMove, x, y));
        }
        if (verb == "down" || verb == "click") {
            step.events.push_back(Mouse(p::InputType::kMouseDown, x, y));
        }
        if (verb == "up" || verb == "click") {
            step.events.push_back(Mouse(p::InputType::kMouseUp, x, y));
        }
        return "";
    }
    if (verb == "key") {
        std::string name;
        uint32_t key = 0;
        if (!(in >> name) || (in >> rest) || !KeyCode(name, key)) {
            return "key takes one key name";
        }
        p::InputEvent e;
        e.type = p::InputType::kKeyDown;
        e.key = key;
        step.events.push_back(e);
        e.type = p::InputType::kKeyUp;
        step.events.push_back(e);
        return "";
    }
    if (verb == "text") {
        std::getline(in >> std::ws, rest);
        if (rest.empty() || rest.size() >= sizeof(p::InputEvent{}.text)) {
            return "text takes 1 to 31 bytes";
        }
        p::InputEvent e;
        e.type = p::InputType::kText;
        std::memcpy(e.text, rest.data(), rest.size());
        step.events.push_back(e);
        return "";
    }
    if (verb == "wait") {
        std::string word;
        unsigned ms = 0;
        if (!(in >> word) || (in >> rest) || !vexo::app::ParseUnsigned(word, 0, 600000, ms)) {
            return "wait takes milliseconds from 0 to 600000";
        }
        step.kind = ScriptStep::Kind::kWait;
        step.waitMs = ms;
        return "";
    }
    if (verb == "shot") {
        if (!(in >> step.name) || (in >> rest) || !ShotName(step.name)) {
            return "shot takes a name of letters, digits, - and _";
        }
        step.kind = ScriptStep::Kind::kShot;
        return "";
    }
    return "unknown step '" + verb.substr(0, 32) + "'";
}

}  // namespace

bool ParseScript(const std::string& text, std::vector<ScriptStep>& steps, std::string& error) {
    steps.clear();
    std::istringstream in(text);
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') {
            continue;
        }
        if (steps.size() == kMaxScriptSteps) {
            error = "line " + std::to_string(n) + ": more than " + std::to_string(kMaxScriptSteps) +
                    " steps";
            return false;
        }
        ScriptStep step;
        if (std::string why = ParseLine(line, step); !why.empty()) {
            error = "line " + std::to_string(n) + ": " + why;
            steps.clear();
            return false;
        }
        steps.push_back(std::move(step));
    }
    return true;
}

}  // namespace vexo::gallery
