// vexo-cli command language.
#include "cli/cli_core.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

#include "common/program_flags.h"
#include "vexo/game/protocol.h"
#include "vexo/game/sgf.h"

namespace vexo::cli {
namespace {

using vexo::app::ParseUnsigned;

std::string Lower(std::string s) {
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool ParseSide(const std::string& word, unsigned& side) {
    std::string w = Lower(word);
    if (w == "black" || w == "b" || w == "2") {
        side = GO_SIDE_BLACK;
        return true;
    }
    if (w == "white" || w == "w" || w == "1") {
        side = GO_SIDE_WHITE;
        return true;
    }
    return false;
}

bool ParseGameId(const std::vector<std::string>& args, CliCommand& out, std::string& error) {
    if (args.size() != 2 || !ParseUnsigned(args[1], 1, 0xFFFFFFFFu, out.a)) {
        error = "usage: " + args[0] + " GAME_ID (a number, as shown by list)";
        return false;
    }
    return true;
}

bool ParseMove(const std::vector<std::string>& args, unsigned n, CliCommand& out,
               std::string& error) {
    if (n == 0) {
        error = "no game in progress: there is no board to play on";
        return false;
    }
    if (args.size() == 2) {
        if (game::ParseGoPoint(args[1], n, out.a, out.b))
            return true;
        error = "not a point on a " + std::to_string(n) + "-line board: " + args[1] +
                " (write it like D4; columns skip I)";
        return false;
    }
    if (args.size() == 3 && ParseUnsigned(args[1], 0, n - 1, out.a) &&
        ParseUnsigned(args[2], 0, n - 1, out.b)) {
        return true;
    }
    error = "usage: move D4, or move X Y with 0 <= X, Y < " + std::to_string(n);
    return false;
}

bool Expect(const std::vector<std::string>& args, size_t count, const char* usage,
            std::string& error) {
    if (args.size() == count)
        return true;
    error = std::string("usage: ") + usage;
    return false;
}

}  // namespace

const char* CommandHelp() {
    return "commands:\n"
           "  connect HOST PORT     connect to a vexo server\n"
           "  hello NAME            register with the server under NAME\n"
           "  list                  list the game tables\n"
           "  info GAME             show one table and its players\n"
           "  create SIZE COLOUR [komi K] [time MAIN PERIOD COUNT] [handicap N]\n"
           "                        open a table of SIZE lines (1-27), COLOUR black or white;\n"
           "                        komi K points (default 7.5), MAIN minutes of main time\n"
           "                        and COUNT byo-yomi periods of PERIOD seconds; N handicap\n"
           "                        stones (2-9 on 9, 13, 19 lines; komi 0.5 unless given)\n"
           "  join GAME             ask the owner of a table to play\n"
           "  accept | decline      answer the last offer to join your table\n"
           "  cancel                withdraw your last request to join a table\n"
           "  move D4 | move X Y    play a stone (X from the left, Y from the top, from 0)\n"
           "  pass                  pass\n"
           "  count                 ask the server to count the areas\n"
           "  leave                 leave the table\n"
           "  board                 draw the board again\n"
           "  save FILE             write the game so far as an SGF file\n"
           "  resign                give up the game\n"
           "  undo                  ask to take back your last move\n"
           "  accept-undo | decline-undo  answer the opponent's undo request\n"
           "  mark D4 | alive D4    while scoring: the group at D4 is dead, or lives\n"
           "  done | resume         while scoring: accept the marking, or play on\n"
           "  observe GAME          watch a table; unobserve stops\n"
           "  say TEXT              chat at your table (or in the lobby); lobby TEXT: the lobby\n"
           "  history [PLAYER|*] [BEFORE]\n"
           "                        the server's archived games, newest first, of PLAYER\n"
           "                        (* or nothing: everybody's), older than number BEFORE\n"
           "  fetch ID FILE         write archived game number ID as an SGF file\n"
           "  sleep MS              pause MS milliseconds (for scripts)\n"
           "  wait WHAT [MS]        wait for start, turn, offer, count (or a scoring state),\n"
           "                        end, or accept (the opponent accepts the marking);\n"
           "                        default 30000\n"
           "  help                  this text\n"
           "  quit                  leave the program\n";
}

bool ParseCommand(const std::string& line, unsigned boardSize, CliCommand& out,
                  std::string& error) {
    out = CliCommand{};
    std::istringstream in(line);
    std::vector<std::string> args;
    for (std::string w; in >> w;)
        args.push_back(w);
    if (args.empty() || args[0][0] == '#')
        return true;
    std::string cmd = Lower(args[0]);
    args[0] = cmd;
    struct Simple {
        const char* name;
        CmdKind kind;
    };
    static const Simple kSimple[] = {
        {"help", CmdKind::kHelp},     {"quit", CmdKind::kQuit},
        {"exit", CmdKind::kQuit},     {"list", CmdKind::kList},
        {"accept", CmdKind::kAccept}, {"decline", CmdKind::kDecline},
        {"pass", CmdKind::kPass},     {"count", CmdKind::kCount},
        {"leave", CmdKind::kLeave},   {"board", CmdKind::kBoard},
        {"resign", CmdKind::kResign}, {"done", CmdKind::kDone},
        {"resume", CmdKind::kResume}, {"unobserve", CmdKind::kUnobserve},
        {"cancel", CmdKind::kCancel},
    };
    for (const Simple& s : kSimple) {
        if (cmd == s.name) {
            out.kind = s.kind;
            return Expect(args, 1, s.name, error);
        }
    }
    static const Simple kTakeBack[] = {{"undo", CmdKind::kUndo},
                                       {"accept-undo", CmdKind::kAcceptUndo},
                                       {"decline-undo", CmdKind::kDeclineUndo}};
    for (const Simple& s : kTakeBack) {
        if (cmd == s.name) {
            out.kind = s.kind;
            return Expect(args, 1, s.name, error);
        }
    }
    if (cmd == "connect") {
        out.kind = CmdKind::kConnect;
        if (args.size() == 2) {  // HOST:PORT
            size_t colon = args[1].rfind(':');
            if (colon != std::string::npos) {
                args.push_back(args[1].substr(colon + 1));
                args[1].resize(colon);
            }
        }
        if (args.size() != 3 || args[1].empty() || !ParseUnsigned(args[2], 1, 65535, out.a)) {
            error = "usage: connect HOST PORT (port 1-65535)";
            return false;
        }
        out.text = args[1];
        return true;
    }
    if (cmd == "hello") {
        out.kind = CmdKind::kHello;
        // The name is the rest of the line after the command word, spaces allowed.
        size_t start = line.find_first_not_of(" \t");
        size_t gap = line.find_first_of(" \t", start);
        size_t pos = gap == std::string::npos ? gap : line.find_first_not_of(" \t", gap);
        std::string name = pos == std::string::npos ? "" : line.substr(pos);
        while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) {
            name.pop_back();
        }
        if (name.empty() || name.size() >= game::kNameBytes) {
            error = "usage: hello NAME (1 to 127 bytes)";
            return false;
        }
        out.text = name;
        return true;
    }
    if (cmd == "info" || cmd == "join" || cmd == "observe") {
        out.kind = cmd == "info"   ? CmdKind::kInfo
                   : cmd == "join" ? CmdKind::kJoin
                                   : CmdKind::kObserve;
        return ParseGameId(args, out, error);
    }
    if (cmd == "say" || cmd == "lobby") {
        out.kind = cmd == "say" ? CmdKind::kSay : CmdKind::kLobby;
        size_t start = line.find_first_not_of(" \t");
        size_t gap = line.find_first_of(" \t", start);
        size_t pos = gap == std::string::npos ? gap : line.find_first_not_of(" \t", gap);
        out.text = pos == std::string::npos ? "" : line.substr(pos);
        while (!out.text.empty() && std::isspace(static_cast<unsigned char>(out.text.back())))
            out.text.pop_back();
        if (out.text.empty()) {
            error = "usage: " + cmd + " TEXT";
            return false;
        }
        return true;
    }
    if (cmd == "mark" || cmd == "alive") {
        out.kind = cmd == "mark" ? CmdKind::kMark : CmdKind::kAlive;
        return ParseMove(args, boardSize, out, error);
    }
    if (cmd == "create") {
        out.kind = CmdKind::kCreate;
        const char* usage =
            "usage: create SIZE COLOUR [komi K] [time MAIN PERIOD COUNT] [handicap N] (SIZE "
            "1-27, COLOUR black or white, K -100 to 100 in steps of 0.1, MAIN "
            "minutes up to 1440, PERIOD seconds up to 3600, COUNT up to 100, N 2-9)";
        bool komiGiven = false;
        if (args.size() < 3 || !ParseUnsigned(args[1], 1, game::kMaxBoardSize, out.a) ||
            !ParseSide(args[2], out.b)) {
            error = usage;
            return false;
        }
        for (size_t i = 3; i < args.size();) {
            const std::string word = Lower(args[i]);
            if (word == "komi" && i + 1 < args.size()) {
                char* end = nullptr;
                const double k = std::strtod(args[i + 1].c_str(), &end);
                if (end == args[i + 1].c_str() || *end != 0 || k < -100 || k > 100) {
                    error = usage;
                    return false;
                }
                out.komi = int(k * 10 + (k < 0 ? -0.5 : 0.5));
                out.terms = true;
                komiGiven = true;
                i += 2;
            } else if (word == "handicap" && i + 1 < args.size() &&
                       ParseUnsigned(args[i + 1], 2, 9, out.handicap)) {
                out.terms = true;
                i += 2;
            } else if (word == "time" && i + 3 < args.size() &&
                       ParseUnsigned(args[i + 1], 0, 1440, out.mainS) &&
                       ParseUnsigned(args[i + 2], 0, 3600, out.periodS) &&
                       ParseUnsigned(args[i + 3], 0, 100, out.periods) &&
                       (out.periods == 0) == (out.periodS == 0)) {
                out.mainS *= 60;
                out.terms = true;
                i += 4;
            } else {
                error = usage;
                return false;
            }
        }
        if (out.handicap != 0 && !komiGiven)
            out.komi = 5;  // half a point: the handicap makes up for the first move
        return true;
    }
    if (cmd == "move" || cmd == "play") {
        out.kind = CmdKind::kMove;
        return ParseMove(args, boardSize, out, error);
    }
    if (cmd == "history") {
        out.kind = CmdKind::kHistory;
        if (args.size() > 3 ||
            (args.size() == 3 && !ParseUnsigned(args[2], 1, 0xFFFFFFFFu, out.a))) {
            error = "usage: history [PLAYER|*] [BEFORE]";
            return false;
        }
        out.text = args.size() >= 2 && args[1] != "*" ? args[1] : "";
        return true;
    }
    if (cmd == "fetch") {
        out.kind = CmdKind::kFetch;
        if (args.size() != 3 || !ParseUnsigned(args[1], 1, 0xFFFFFFFFu, out.a)) {
            error = "usage: fetch ID FILE (ID as shown by history)";
            return false;
        }
        out.text = args[2];
        return true;
    }
    if (cmd == "save") {
        out.kind = CmdKind::kSave;
        if (!Expect(args, 2, "save FILE", error))
            return false;
        out.text = args[1];
        return true;
    }
    if (cmd == "sleep") {
        out.kind = CmdKind::kSleep;
        if (args.size() != 2 || !ParseUnsigned(args[1], 0, 600000, out.a)) {
            error = "usage: sleep MS (0-600000)";
            return false;
        }
        return true;
    }
    if (cmd == "wait") {
        out.kind = CmdKind::kWait;
        out.a = 30000;
        static const char* kWhat[] = {"start", "turn", "offer", "count", "end", "accept"};
        bool known = false;
        if (args.size() >= 2) {
            out.text = Lower(args[1]);
            for (const char* w : kWhat)
                known = known || out.text == w;
        }
        if (!known || args.size() > 3 ||
            (args.size() == 3 && !ParseUnsigned(args[2], 0, 600000, out.a))) {
            error = "usage: wait start|turn|offer|count|end|accept [MS]";
            return false;
        }
        return true;
    }
    error = "unknown command: " + args[0] + " (type help for the list)";
    return false;
}

}  // namespace vexo::cli
