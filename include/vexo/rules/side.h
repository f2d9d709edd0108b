// Side codes of the game, one set for the board, the groups, the rules, the game tables
// and the wire: 0 none (an empty point), 1 white, 2 black.
#pragma once

enum : unsigned { GO_SIDE_NONE = 0, GO_SIDE_WHITE = 1, GO_SIDE_BLACK = 2 };
