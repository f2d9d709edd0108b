// The input scripts of vexo-board --headless: one step per line.
//
//   click X Y           the left button goes down and up at (X, Y) of the window
//   move X Y            the mouse moves to (X, Y)
//   press X Y           the mouse moves to (X, Y) and the left button goes down there
//   release X Y         the mouse moves to (X, Y) and the left button comes up there
//   wheel X Y N         the mouse moves to (X, Y) and its wheel turns N steps (up,
//                       away from the user, when N is positive)
//   type TEXT           the rest of the line typed as text (into the field that has
//                       the focus)
//   key NAME            a key pressed and released: a letter or digit, or one of Tab,
//                       Return, Escape, Space, Backspace, Delete, Left, Right, Up,
//                       Down, Home, End
//   click-point P       the mouse moves to the board's point P (D4: a column letter
//   move-point P        without I, a row number from the bottom) and clicks there, or
//                       only moves there
//   click-button C [left|right]
//                       the shown button whose caption is C (the rest of the line, its
//                       first words when it ends in a number: "Komi" for "Komi 7.5") is
//                       clicked at its middle, or in its left or right quarter (the
//                       halves of a stepper)
//   click-chat          the chat pane's text field is clicked (typing goes there)
//   tick N              the manual clock moves on by N milliseconds (at most 600000):
//                       the timers (animations) run their ticks
//   shot NAME           the window is written as OUT/NAME.png (letters, digits, - and _)
//   wait-event TYPE [MS]  waits (real time, up to MS, 10000 by default) for the game:
//                       start, turn, offer, count, end, accept, lobby (the list of
//                       tables changed), lost, watch (the board of the table
//                       watched came), undo (the opponent asks to take a move
//                       back), account (an answer to log in, register or a new
//                       password), who (the list of who is online came) or ready
//                       (the server's extensions are known: the form can be used,
//                       also under an account's name, whose lobby waits for the
//                       login); a wait that times out ends the run with an error
//
// Blank lines and lines starting with # are skipped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vexo/platform/input.h"

namespace vexo::board {

struct BoardStep {
    enum class Kind {
        kInput,
        kTick,
        kShot,
        kWaitEvent,
        kPoint,
        kButton,
        kChat
    } kind = Kind::kInput;
    std::vector<vexo::platform::InputEvent> events;  // kInput
    uint32_t ms = 0;                                 // kTick, kWaitEvent
    // kShot: file name; kWaitEvent: type; kPoint: the point ("D4"); kButton: the caption
    std::string name;
    bool click = false;  // kPoint: click (else only move)
    int part = 0;        // kButton: 0 the middle, -1 the left quarter, 1 the right quarter
};

inline constexpr size_t kMaxBoardSteps = 100000;

// Reads a whole script. False with "line N: why" in error for the first bad line.
bool ParseBoardScript(const std::string& text, std::vector<BoardStep>& steps, std::string& error);

}  // namespace vexo::board
