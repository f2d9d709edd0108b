// Where the steps of a headless script that name a board point or a button land in the
// screen as it stands: the mouse events of `click-point D4` and `click-button Pass`.
//
// UI thread only.
#pragma once

#include <string>
#include <vector>

#include "board/board_screen.h"
#include "board/board_script.h"

namespace vexo::board {

// The board point named like "D4" (columns A to Z without I, rows from the bottom) on a
// board of n lines, column x from the left and row y from the top; false when it is no
// point of that board.
bool ParsePointName(const std::string& name, unsigned n, unsigned& x, unsigned& y);

// The mouse events of a kPoint, kButton or kChat step on screen; false with the reason when its
// point or button is not there.
bool ResolveTarget(BoardScreen& screen, const BoardStep& step,
                   std::vector<vexo::platform::InputEvent>& events, std::string& error);

}  // namespace vexo::board
