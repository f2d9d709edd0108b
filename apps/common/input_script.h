// What the headless programs' input scripts share: one step per line, blank lines and
// lines starting with # skipped, key names, mouse records, picture names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "vexo/platform/input.h"

namespace vexo::app {

// The key a script names: a letter or digit (as its upper-case code), or one of Tab,
// Return, Escape, Space, Backspace, Delete, Left, Right, Up, Down, Home, End, PageUp,
// PageDown.
bool ScriptKeyCode(const std::string& name, uint32_t& key);

// A left-button record at (x, y): down, up or a move (no button then).
vexo::platform::InputEvent ScriptMouse(vexo::platform::InputType type, int x, int y);

// Reads one window coordinate (0 to 16384) from in.
bool ScriptCoordinate(std::istringstream& in, int& v);

// The rest of `key NAME`: appends the key's press and release to events; the reason
// when the words are not one key name.
std::string ParseScriptKey(std::istringstream& in, std::vector<vexo::platform::InputEvent>& events);

// The rest of `shot NAME`: a name of 1 to 64 letters, digits, - and _ into name; the
// reason otherwise.
std::string ParseScriptShot(std::istringstream& in, std::string& name);

// Splits text into its step lines and hands each to parse(line, step), which returns
// the reason when the line is not a step. False with "line N: why" in error for the
// first bad line or for more than maxSteps steps; steps are then empty.
template <class Step, class ParseLine>
bool ParseScriptLines(const std::string& text, size_t maxSteps, ParseLine parse,
                      std::vector<Step>& steps, std::string& error) {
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
        Step step;
        std::string why = steps.size() == maxSteps
                              ? "more than " + std::to_string(maxSteps) + " steps"
                              : parse(line, step);
        if (!why.empty()) {
            error = "line " + std::to_string(n) + ": " + why;
            steps.clear();
            return false;
        }
        steps.push_back(std::move(step));
    }
    return true;
}

}  // namespace vexo::app
