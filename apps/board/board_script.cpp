#include "board/board_script.h"

#include <cctype>
#include <sstream>

#include "common/program_flags.h"

namespace vexo::board {

namespace p = vexo::platform;

namespace {

struct KeyName {
    const char* name;
    uint32_t key;
};
constexpr KeyName kKeys[] = {
    {"Tab", p::kKeyTab},     {"Return", p::kKeyReturn}, {"Escape", p::kKeyEscape},
    {"Space", p::kKeySpace}, {"Left", p::kKeyLeft},     {"Right", p::kKeyRight},
    {"Up", p::kKeyUp},       {"Down", p::kKeyDown},
};

const char* const kEvents[] = {"start", "turn", "offer", "count", "end", "accept", "lobby", "lost"};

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

bool Number(std::istringstream& in, unsigned max, unsigned& v) {
    std::string word;
    return (in >> word) && vexo::app::ParseUnsigned(word, 0, max, v);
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

std::string ParseLine(const std::string& line, BoardStep& step) {
    std::istringstream in(line);
    std::string verb, rest;
    in >> verb;
    if (verb == "click" || verb == "move") {
        unsigned x = 0, y = 0;
        if (!Number(in, 16384, x) || !Number(in, 16384, y) || (in >> rest)) {
            return verb + " takes two coordinates from 0 to 16384";
        }
        if (verb == "move") {
            step.events.push_back(Mouse(p::InputType::kMouseMove, int(x), int(y)));
        } else {
            step.events.push_back(Mouse(p::InputType::kMouseMove, int(x), int(y)));
            step.events.push_back(Mouse(p::InputType::kMouseDown, int(x), int(y)));
            step.events.push_back(Mouse(p::InputType::kMouseUp, int(x), int(y)));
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
    if (verb == "tick") {
        if (!Number(in, 600000, step.ms) || (in >> rest)) {
            return "tick takes milliseconds from 0 to 600000";
        }
        step.kind = BoardStep::Kind::kTick;
        return "";
    }
    if (verb == "shot") {
        if (!(in >> step.name) || (in >> rest) || !ShotName(step.name)) {
            return "shot takes a name of letters, digits, - and _";
        }
        step.kind = BoardStep::Kind::kShot;
        return "";
    }
    if (verb == "wait-event") {
        step.kind = BoardStep::Kind::kWaitEvent;
        step.ms = 10000;
        bool known = false;
        if (in >> step.name) {
            for (const char* e : kEvents) {
                known = known || step.name == e;
            }
        }
        if (!known) {
            return "wait-event takes start, turn, offer, count, end, accept, lobby or lost";
        }
        std::string word;
        if ((in >> word) && !vexo::app::ParseUnsigned(word, 1, 600000, step.ms)) {
            return "wait-event waits 1 to 600000 milliseconds";
        }
        if (in >> rest) {
            return "wait-event takes a type and milliseconds";
        }
        return "";
    }
    return "unknown step '" + verb.substr(0, 32) + "'";
}

}  // namespace

bool ParseBoardScript(const std::string& text, std::vector<BoardStep>& steps, std::string& error) {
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
        BoardStep step;
        std::string why = steps.size() == kMaxBoardSteps
                              ? "more than " + std::to_string(kMaxBoardSteps) + " steps"
                              : ParseLine(line, step);
        if (!why.empty()) {
            error = "line " + std::to_string(n) + ": " + why;
            steps.clear();
            return false;
        }
        steps.push_back(std::move(step));
    }
    return true;
}

}  // namespace vexo::board
