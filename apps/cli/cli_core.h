// vexo-cli's command language: one line of input read as a command. Each command is one
// row of the table in cli_core.cpp (its word, kind, help line and argument reader), which
// both reads the commands and writes the help.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vexo::cli {

enum class CmdKind {
    kNone,  // empty line or comment
    kHelp,
    kQuit,
    kConnect,  // text = host, a = port
    kHello,    // text = name
    kList,
    kTime,    // both clocks now
    kInfo,    // a = game id
    kCreate,  // a = size, b = side (1 white, 2 black)
    kJoin,    // a = game id
    kAccept,
    kDecline,
    kMove,  // a = x, b = y (0-based, x from the left, y from the top)
    kPass,
    kCount,
    kLeave,
    kBoard,
    kSave,   // text = file
    kSleep,  // a = milliseconds
    kWait,   // text = what ("start", "turn", "offer", "count", "end"), a = timeout in ms
    // Extensions of the server (where it has them).
    kResign,
    kSay,      // text = the line (to the table, or the lobby at no table)
    kLobby,    // text = the line, to the lobby
    kObserve,  // a = game id
    kUnobserve,
    kMark,     // a = x, b = y: the group there is dead
    kAlive,    // a = x, b = y: the group there lives
    kDone,     // accept the marking
    kResume,   // play on instead of scoring
    kCancel,   // withdraw the last join request
    kHistory,  // text = player (empty: everybody), a = archive id to list before (0: newest)
    kFetch,    // a = archive id, text = file
    // Accounts (where the server keeps them); passwords are read without echo.
    kLogin,
    kRegister,
    kPasswd,
    kRank,  // text = the account's name
    kTop,   // a = places (default 10)
    kWho,   // the players online, with ranks

    // Taking a move back: ask, let the opponent take its move back, or do not.
    kUndo,
    kAcceptUndo,
    kDeclineUndo,
};

struct CliCommand {
    CmdKind kind = CmdKind::kNone;
    std::string text;
    unsigned a = 0;
    unsigned b = 0;
    // create: komi in tenths, time controls (main s, period s, periods), and whether any
    // of them was given.
    int komi = 75;
    unsigned mainS = 0, periodS = 0, periods = 0;
    bool terms = false;
    unsigned handicap = 0;  // create: black's handicap stones (komi 0.5 unless given)
};

// Parses one input line. boardSize is the size of the game being played (0 when none),
// used to read "D4". On failure returns false with a message for the user in `error`.
bool ParseCommand(const std::string& line, unsigned boardSize, CliCommand& out, std::string& error);

// The usage text of the command language.
const char* CommandHelp();

}  // namespace vexo::cli
