// Parsing the gallery's input scripts.
#include "script.h"

#include <cstring>
#include <sstream>

#include "common/input_script.h"
#include "common/program_flags.h"

namespace vexo::gallery {

namespace p = vexo::platform;
using vexo::app::ScriptCoordinate;
using vexo::app::ScriptMouse;

namespace {

// One line into step; the reason when it is not a step.
std::string ParseLine(const std::string& line, ScriptStep& step) {
    std::istringstream in(line);
    std::string verb, rest;
    in >> verb;
    if (verb == "move" || verb == "down" || verb == "up" || verb == "click") {
        int x = 0, y = 0;
        // The last read succeeds only if a word is left over, so "move 10 20 30" is refused as
        // well as "move 10".
        if (!ScriptCoordinate(in, x) || !ScriptCoordinate(in, y) || (in >> rest)) {
            return verb + " takes two coordinates from 0 to 16384";
        }
        if (verb == "move") {
            step.events.push_back(ScriptMouse(p::InputType::kMouseMove, x, y));
        }
        // A click passes both this test and the next, so one step holds the press and then the
        // release at the same point.
        if (verb == "down" || verb == "click") {
            step.events.push_back(ScriptMouse(p::InputType::kMouseDown, x, y));
        }
        if (verb == "up" || verb == "click") {
            step.events.push_back(ScriptMouse(p::InputType::kMouseUp, x, y));
        }
        return "";
    }
    if (verb == "key") {
        return vexo::app::ParseScriptKey(in, step.events);
    }
    if (verb == "text") {
        // One separator after the verb; the rest is the text as it stands, its own
        // leading spaces included.
        if (in.peek() == ' ' || in.peek() == '\t') {
            // Only one separator is removed: two spaces before "hi" leave " hi" as the text.
            in.get();
        }
        std::getline(in, rest);
        // The size must stay below that of the event's array, because the memcpy below has no
        // bound of its own; the longest text still leaves one byte of the array unwritten.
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
        // The order matters: first a word must be there, then nothing may follow it, and only then
        // is it read as a number. The step is changed after all three pass, so a refused wait
        // leaves it untouched.
        if (!(in >> word) || (in >> rest) || !vexo::app::ParseUnsigned(word, 0, 600000, ms)) {
            return "wait takes milliseconds from 0 to 600000";
        }
        step.kind = ScriptStep::Kind::kWait;
        step.waitMs = ms;
        return "";
    }
    if (verb == "shot") {
        step.kind = ScriptStep::Kind::kShot;
        return vexo::app::ParseScriptShot(in, step.name);
    }
    // At most 32 bytes of the unknown word are quoted, which keeps the message short however long
    // the word is.
    return "unknown step '" + verb.substr(0, 32) + "'";
}

}  // namespace

// ParseLine is passed as the callback that turns a line into a step; an empty string from it means
// the line was accepted.
bool ParseScript(const std::string& text, std::vector<ScriptStep>& steps, std::string& error) {
    return vexo::app::ParseScriptLines(text, kMaxScriptSteps, ParseLine, steps, error);
}

}  // namespace vexo::gallery
