// Reads vexo-board's headless input scripts, one step per line, with clear refusals.
#include "board/board_script.h"

#include <sstream>

#include "common/input_script.h"
#include "common/program_flags.h"

namespace vexo::board {

namespace p = vexo::platform;
using vexo::app::ScriptCoordinate;
using vexo::app::ScriptMouse;

namespace {

// The wait-event types that are accepted. The refusal in ParseWaitEvent spells out the same words
// by hand, so a new type has to be added in both places.
const char* const kEvents[] = {"start", "turn",    "offer", "count", "end",     "accept",
                               "lobby", "lost",    "watch", "undo",  "archive", "review",
                               "chat",  "account", "who",   "ready"};

// Reads what follows the verb wait-event into step. As in ParseLine, an empty result means the
// line was accepted and other text is the refusal.
std::string ParseWaitEvent(std::istringstream& in, BoardStep& step) {
    step.kind = BoardStep::Kind::kWaitEvent;
    // Stands when the line ends after the type: "wait-event turn" waits up to 10000 ms,
    // "wait-event turn 500" up to 500.
    step.ms = 10000;
    bool known = false;
    if (in >> step.name) {
        for (const char* e : kEvents) {
            known = known || step.name == e;
        }
    }
    if (!known) {
        return "wait-event takes start, turn, offer, count, end, accept, lobby, lost, watch, "
               "undo, archive, review, chat, account, who or ready";
    }
    std::string word, rest;
    if ((in >> word) && !vexo::app::ParseUnsigned(word, 1, 600000, step.ms)) {
        return "wait-event waits 1 to 600000 milliseconds";
    }
    // When no milliseconds were given, the read of word has already failed the stream, so this one
    // fails too and the short form is accepted.
    if (in >> rest) {
        return "wait-event takes a type and milliseconds";
    }
    return "";
}

// Parses one line by its verb. The step must come in with its defaults: the mouse, wheel, key and
// type branches leave kind at kInput, and click-button appends to name.
std::string ParseLine(const std::string& line, BoardStep& step) {
    std::istringstream in(line);
    std::string verb, rest;
    in >> verb;
    if (verb == "click" || verb == "move" || verb == "press" || verb == "release") {
        int x = 0, y = 0;
        // The last read is there to fail: a further word, as in "click 10 20 30", refuses the
        // line.
        if (!ScriptCoordinate(in, x) || !ScriptCoordinate(in, y) || (in >> rest)) {
            return verb + " takes two coordinates from 0 to 16384";
        }
        // The move goes first so that the pointer is at the place before the button changes.
        // "click 10 20" becomes move, down, up; "press 10 20" stops after the down.
        step.events.push_back(ScriptMouse(p::InputType::kMouseMove, x, y));
        if (verb == "click" || verb == "press") {
            step.events.push_back(ScriptMouse(p::InputType::kMouseDown, x, y));
        }
        if (verb == "click" || verb == "release") {
            step.events.push_back(ScriptMouse(p::InputType::kMouseUp, x, y));
        }
        return "";
    }
    if (verb == "wheel") {
        int x = 0, y = 0, steps = 0;
        if (!ScriptCoordinate(in, x) || !ScriptCoordinate(in, y) || !(in >> steps) ||
            steps < -100 || steps > 100 || steps == 0 || (in >> rest)) {
            return "wheel takes two coordinates and steps (-100 to 100, not 0; up is positive)";
        }
        step.events.push_back(ScriptMouse(p::InputType::kMouseMove, x, y));
        p::InputEvent e = ScriptMouse(p::InputType::kWheel, x, y);
        e.wheelY = steps;
        step.events.push_back(e);
        return "";
    }
    if (verb == "click-point" || verb == "move-point") {
        step.kind = BoardStep::Kind::kPoint;
        step.click = verb == "click-point";
        // Only the length is checked, as the board's size is not known here: "D4" and "Q16" pass,
        // "D" does not.
        if (!(in >> step.name) || (in >> rest) || step.name.size() < 2 || step.name.size() > 3) {
            return verb + " takes one point such as D4";
        }
        return "";
    }
    if (verb == "click-chat") {
        step.kind = BoardStep::Kind::kChat;
        return (in >> rest) ? "click-chat takes nothing" : "";
    }
    if (verb == "click-button") {
        step.kind = BoardStep::Kind::kButton;
        std::string word;
        // Joining the words with single spaces evens out the blanks: a caption typed with three
        // spaces inside is stored with one.
        while (in >> word) {
            step.name += (step.name.empty() ? "" : " ") + word;
        }
        // "Komi right" becomes the name "Komi" with part 1. The space in the suffix keeps a
        // caption that is just "left" or "right" whole, with part 0.
        for (const auto& [side, part] : {std::pair{" left", -1}, {" right", 1}}) {
            const std::string suffix = side;
            if (step.name.size() > suffix.size() &&
                step.name.compare(step.name.size() - suffix.size(), suffix.size(), suffix) == 0) {
                step.name.resize(step.name.size() - suffix.size());
                step.part = part;
            }
        }
        // Measured after the side word is cut off, so the 64 characters are the caption's alone.
        if (step.name.empty() || step.name.size() > 64) {
            return "click-button takes a caption of 1 to 64 characters";
        }
        return "";
    }
    if (verb == "key") {
        return vexo::app::ParseScriptKey(in, step.events);
    }
    if (verb == "type") {
        // The rest of the line, typed as text (one event a character).
        std::string text;
        // Skips the blanks after the verb only; those inside the text and at its end are typed as
        // well.
        std::getline(in >> std::ws, text);
        if (text.empty() || text.size() > 256) {
            return "type takes 1 to 256 characters of text";
        }
        for (char c : text) {
            p::InputEvent e;
            e.type = p::InputType::kText;
            e.text[0] = c;
            step.events.push_back(e);
        }
        return "";
    }
    if (verb == "tick") {
        std::string word;
        // Zero is allowed here, whereas wait-event needs at least 1.
        if (!(in >> word) || (in >> rest) || !vexo::app::ParseUnsigned(word, 0, 600000, step.ms)) {
            return "tick takes milliseconds from 0 to 600000";
        }
        step.kind = BoardStep::Kind::kTick;
        return "";
    }
    if (verb == "shot") {
        step.kind = BoardStep::Kind::kShot;
        return vexo::app::ParseScriptShot(in, step.name);
    }
    if (verb == "wait-event") {
        return ParseWaitEvent(in, step);
    }
    // The echoed verb is cut to 32 characters to keep the message short.
    return "unknown step '" + verb.substr(0, 32) + "'";
}

}  // namespace

bool ParseBoardScript(const std::string& text, std::vector<BoardStep>& steps, std::string& error) {
    return vexo::app::ParseScriptLines(text, kMaxBoardSteps, ParseLine, steps, error);
}

}  // namespace vexo::board
