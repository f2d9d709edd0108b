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

// Works on its own copy, so the caller's word keeps its case for messages. The cast matters:
// tolower is undefined for a negative char, which bytes above 127 can be.
std::string Lower(std::string s) {
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Accepts a colour's name, its first letter or its protocol number, in either case for the
// letters. side is left untouched when the word is none of these.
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

// Takes exactly one number after the command word. 0 is refused, so it can't be confused with the
// unset value of out.a.
bool ParseGameId(const std::vector<std::string>& args, CliCommand& out, std::string& error) {
    if (args.size() != 2 || !ParseUnsigned(args[1], 1, 0xFFFFFFFFu, out.a)) {
        error = "usage: " + args[0] + " GAME_ID (a number, as shown by list)";
        return false;
    }
    return true;
}

// Shared by move, play, mark and alive. One argument is read as a board point such as D4, two as X
// and Y counted from 0; both forms end up in out.a and out.b.
bool ParseMove(const std::vector<std::string>& args, unsigned n, CliCommand& out,
               std::string& error) {
    // Must come before the reading of X and Y: n is unsigned, so n - 1 would wrap to the largest
    // number for n = 0 and let nearly every coordinate through.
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

// count includes the command word itself, so a command with one argument passes 2.
bool Expect(const std::vector<std::string>& args, size_t count, const char* usage,
            std::string& error) {
    if (args.size() == count)
        return true;
    error = std::string("usage: ") + usage;
    return false;
}

// The rest of the line after the command word, without the spaces at its end.
std::string RestOfLine(const std::string& line) {
    // For "  say  hi  there " start is 2, gap is 5 and pos is 7, which leaves "hi  there" once the
    // end is trimmed. Spaces inside the text survive, which joining the split words would lose. A
    // line with no space after the command gives an empty string.
    size_t start = line.find_first_not_of(" \t");
    size_t gap = line.find_first_of(" \t", start);
    size_t pos = gap == std::string::npos ? gap : line.find_first_not_of(" \t", gap);
    std::string rest = pos == std::string::npos ? "" : line.substr(pos);
    // isspace also takes off the carriage return of a line that ended in CR LF.
    while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.back())))
        rest.pop_back();
    return rest;
}

// What a command's reader sees: the whole line, its words (the first in lower case) and
// the size of the board being played (0: none).
struct Input {
    // Both references point at ParseCommand's own data and hold only while the reader runs; a
    // reader copies what it wants to keep into out.
    const std::string& line;
    // Not const because ReadConnect splits HOST:PORT into two words in place.
    std::vector<std::string>& args;
    unsigned boardSize;
};

// Reads the command's arguments into `out` (whose kind is already set); false with the
// message in `error`.
using Reader = bool (*)(const Input& in, CliCommand& out, std::string& error);

// The usage shown is the word as typed, in lower case, so aliases such as exit get a message under
// their own name.
bool ReadNothing(const Input& in, CliCommand&, std::string& error) {
    return Expect(in.args, 1, in.args[0].c_str(), error);
}

bool ReadGame(const Input& in, CliCommand& out, std::string& error) {
    return ParseGameId(in.args, out, error);
}

bool ReadPoint(const Input& in, CliCommand& out, std::string& error) {
    return ParseMove(in.args, in.boardSize, out, error);
}

// Brings "connect HOST:PORT" to the same three words as "connect HOST PORT", so that one check
// serves both forms.
bool ReadConnect(const Input& in, CliCommand& out, std::string& error) {
    std::vector<std::string>& args = in.args;
    if (args.size() == 2) {  // HOST:PORT
        // The last colon separates the port, so the colons within a bracketed address stay with
        // the host: [::1]:7777 becomes [::1] and 7777.
        size_t colon = args[1].rfind(':');
        if (colon != std::string::npos) {
            // The port is copied out before the next line cuts it off the host.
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

// hello: the name is the rest of the line, spaces allowed.
bool ReadName(const Input& in, CliCommand& out, std::string& error) {
    std::string name = RestOfLine(in.line);
    // The limit counts bytes, not characters, so a name with accented letters reaches it sooner.
    if (name.empty() || name.size() >= game::kNameBytes) {
        error = "usage: hello NAME (1 to 127 bytes)";
        return false;
    }
    out.text = name;
    return true;
}

// say, lobby: the line to send is the rest of the input line.
bool ReadText(const Input& in, CliCommand& out, std::string& error) {
    out.text = RestOfLine(in.line);
    if (out.text.empty()) {
        error = "usage: " + in.args[0] + " TEXT";
        return false;
    }
    return true;
}

// SIZE and COLOUR come first and are required; the terms after them may stand in any order. A term
// given twice passes, and the later value holds. out keeps its defaults, such as komi 75, for
// whatever is not given.
bool ReadCreate(const Input& in, CliCommand& out, std::string& error) {
    const std::vector<std::string>& args = in.args;
    const char* usage =
        "usage: create SIZE COLOUR [komi K] [time MAIN PERIOD COUNT] [handicap N] (SIZE "
        "1-27, COLOUR black or white, K -100 to 100 in steps of 0.1, MAIN "
        "minutes up to 1440, PERIOD seconds up to 3600, COUNT up to 100, N 2-9)";
    // A flag rather than a look at out.komi, so that an explicit "komi 7.5" or "komi 0" is told
    // apart from no komi at all when a handicap is set.
    bool komiGiven = false;
    if (args.size() < 3 || !ParseUnsigned(args[1], 1, game::kMaxBoardSize, out.a) ||
        !ParseSide(args[2], out.b)) {
        error = usage;
        return false;
    }
    // Each branch moves i past its word and values. A term that lacks a value, or has a bad one,
    // falls through to the last branch and gets the usage.
    for (size_t i = 3; i < args.size();) {
        const std::string word = Lower(args[i]);
        if (word == "komi" && i + 1 < args.size()) {
            char* end = nullptr;
            const double k = std::strtod(args[i + 1].c_str(), &end);
            // end still at the start means no number was read; a character left at end means
            // something follows the number, as in "6.5x".
            if (end == args[i + 1].c_str() || *end != 0 || k < -100 || k > 100) {
                error = usage;
                return false;
            }
            // Tenths of a point, rounded to the nearest: the conversion to int cuts toward zero,
            // so half is added away from zero first. 5.54 gives 55.4 + 0.5 = 55.9, so 55; -3.5
            // gives -35.5, so -35.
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
            // Typed in minutes, kept in seconds: "time 30 30 5" gives 1800 s of main time and five
            // periods of 30 s.
            out.mainS *= 60;
            out.terms = true;
            i += 4;
        } else {
            error = usage;
            return false;
        }
    }
    // Decided after the loop so that the order of the terms does not matter: "handicap 3 komi 6.5"
    // and "komi 6.5 handicap 3" both keep 65.
    if (out.handicap != 0 && !komiGiven)
        out.komi = 5;  // half a point: the handicap makes up for the first move
    return true;
}

// Without BEFORE out.a stays 0, which stands for the newest games; a typed 0 is refused.
bool ReadHistory(const Input& in, CliCommand& out, std::string& error) {
    const std::vector<std::string>& args = in.args;
    if (args.size() > 3 || (args.size() == 3 && !ParseUnsigned(args[2], 1, 0xFFFFFFFFu, out.a))) {
        error = "usage: history [PLAYER|*] [BEFORE]";
        return false;
    }
    // The star holds PLAYER's place so that BEFORE can follow: "history * 120" gives an empty text
    // and a = 120.
    out.text = args.size() >= 2 && args[1] != "*" ? args[1] : "";
    return true;
}

bool ReadFetch(const Input& in, CliCommand& out, std::string& error) {
    const std::vector<std::string>& args = in.args;
    if (args.size() != 3 || !ParseUnsigned(args[1], 1, 0xFFFFFFFFu, out.a)) {
        error = "usage: fetch ID FILE (ID as shown by history)";
        return false;
    }
    // One word of the line, so a file name with spaces is refused by the count above. Its case is
    // kept.
    out.text = args[2];
    return true;
}

bool ReadSave(const Input& in, CliCommand& out, std::string& error) {
    if (!Expect(in.args, 2, "save FILE", error))
        return false;
    out.text = in.args[1];
    return true;
}

// The upper limit of 600000 ms is ten minutes.
bool ReadSleep(const Input& in, CliCommand& out, std::string& error) {
    if (in.args.size() != 2 || !ParseUnsigned(in.args[1], 0, 600000, out.a)) {
        error = "usage: sleep MS (0-600000)";
        return false;
    }
    return true;
}

// login, register, passwd: the password is asked for; one on the command line would end
// up in the history and the logs.
bool ReadPasswordCommand(const Input& in, CliCommand&, std::string& error) {
    // Any further word is refused, and the message repeats only the command word, so a password
    // typed here by mistake is not printed back. The temporary string lives until Expect has
    // copied it into error.
    return Expect(in.args, 1,
                  (in.args[0] + " (the password is asked for, never typed here)").c_str(), error);
}

bool ReadRank(const Input& in, CliCommand& out, std::string& error) {
    if (!Expect(in.args, 2, "rank NAME", error))
        return false;
    out.text = in.args[1];
    return true;
}

bool ReadTop(const Input& in, CliCommand& out, std::string& error) {
    // Set before the parsing, which replaces it only when N is given.
    out.a = 10;
    if (in.args.size() > 2 || (in.args.size() == 2 && !ParseUnsigned(in.args[1], 1, 50, out.a))) {
        error = "usage: top [N] (1-50)";
        return false;
    }
    return true;
}

// The limit may be 0, which makes the wait a plain test of whether the event has already happened.
bool ReadWait(const Input& in, CliCommand& out, std::string& error) {
    const std::vector<std::string>& args = in.args;
    out.a = 30000;
    // Keep these words in step with the table in CliView::Wait: a word accepted here but absent
    // there would be waited for as "end".
    static const char* kWhat[] = {"start", "turn", "offer", "count", "end", "accept"};
    bool known = false;
    if (args.size() >= 2) {
        out.text = Lower(args[1]);
        // Without a second word known stays false, so a bare "wait" ends in the usage message.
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

// One command of the language: its word, what it becomes, its line of the help (the
// usage on the left, null when another command's line names it; what it does, whose
// further lines start under the first) and the reader of its arguments. The help lists
// the commands in this order.
struct Command {
    // In lower case, since the typed word is lowered before the comparison.
    const char* name;
    CmdKind kind;
    // Null leaves the row out of the help; the command itself still works.
    const char* usage;
    // Must not be null when usage is set, because HelpText reads it without a check.
    const char* help;
    Reader read;
};

// Searched from the top, and the first match wins, so a word repeated further down would never be
// reached. Words may share a kind: play is kMove like move, and exit is kQuit like quit.
constexpr Command kCommands[] = {
    {"connect", CmdKind::kConnect, "connect HOST PORT", "connect to a vexo server", ReadConnect},
    {"hello", CmdKind::kHello, "hello NAME", "register with the server under NAME", ReadName},
    {"list", CmdKind::kList, "list", "list the game tables", ReadNothing},
    {"info", CmdKind::kInfo, "info GAME", "show one table and its players", ReadGame},
    {"create", CmdKind::kCreate,
     "create SIZE COLOUR [komi K] [time MAIN PERIOD COUNT] [handicap N]",
     "open a table of SIZE lines (1-27), COLOUR black or white;\n"
     "komi K points (default 7.5), MAIN minutes of main time\n"
     "and COUNT byo-yomi periods of PERIOD seconds; N handicap\n"
     "stones (2-9 on 9, 13, 19 lines; komi 0.5 unless given)",
     ReadCreate},
    {"join", CmdKind::kJoin, "join GAME", "ask the owner of a table to play", ReadGame},
    {"accept", CmdKind::kAccept, "accept | decline", "answer the last offer to join your table",
     ReadNothing},
    {"decline", CmdKind::kDecline, nullptr, nullptr, ReadNothing},
    {"cancel", CmdKind::kCancel, "cancel", "withdraw your last request to join a table",
     ReadNothing},
    {"move", CmdKind::kMove, "move D4 | move X Y",
     "play a stone (X from the left, Y from the top, from 0)", ReadPoint},
    {"play", CmdKind::kMove, nullptr, nullptr, ReadPoint},
    {"pass", CmdKind::kPass, "pass", "pass", ReadNothing},
    {"count", CmdKind::kCount, "count", "ask the server to count the areas", ReadNothing},
    {"leave", CmdKind::kLeave, "leave", "leave the table", ReadNothing},
    {"board", CmdKind::kBoard, "board", "draw the board again", ReadNothing},
    {"time", CmdKind::kTime, "time",
     "both clocks now: main time, byo-yomi periods and their length", ReadNothing},
    {"save", CmdKind::kSave, "save FILE", "write the game so far as an SGF file", ReadSave},
    {"resign", CmdKind::kResign, "resign", "give up the game", ReadNothing},
    {"undo", CmdKind::kUndo, "undo", "ask to take back your last move", ReadNothing},
    {"accept-undo", CmdKind::kAcceptUndo, "accept-undo | decline-undo",
     "answer the opponent's undo request", ReadNothing},
    {"decline-undo", CmdKind::kDeclineUndo, nullptr, nullptr, ReadNothing},
    {"mark", CmdKind::kMark, "mark D4 | alive D4",
     "while scoring: the group at D4 is dead, or lives", ReadPoint},
    {"alive", CmdKind::kAlive, nullptr, nullptr, ReadPoint},
    {"done", CmdKind::kDone, "done | resume", "while scoring: accept the marking, or play on",
     ReadNothing},
    {"resume", CmdKind::kResume, nullptr, nullptr, ReadNothing},
    {"observe", CmdKind::kObserve, "observe GAME", "watch a table; unobserve stops", ReadGame},
    {"unobserve", CmdKind::kUnobserve, nullptr, nullptr, ReadNothing},
    {"say", CmdKind::kSay, "say TEXT",
     "chat at your table (or in the lobby); lobby TEXT: the lobby", ReadText},
    {"lobby", CmdKind::kLobby, nullptr, nullptr, ReadText},
    {"history", CmdKind::kHistory, "history [PLAYER|*] [BEFORE]",
     "the server's archived games, newest first, of PLAYER\n"
     "(* or nothing: everybody's), older than number BEFORE",
     ReadHistory},
    {"fetch", CmdKind::kFetch, "fetch ID FILE", "write archived game number ID as an SGF file",
     ReadFetch},
    {"login", CmdKind::kLogin, "login", "give the password of the account named at hello",
     ReadPasswordCommand},
    {"register", CmdKind::kRegister, "register",
     "make the name given at hello an account (asks a password)", ReadPasswordCommand},
    {"passwd", CmdKind::kPasswd, "passwd", "change your account's password", ReadPasswordCommand},
    {"rank", CmdKind::kRank, "rank NAME", "an account's rank and rating", ReadRank},
    {"top", CmdKind::kTop, "top [N]", "the N best rated accounts (default 10)", ReadTop},
    {"who", CmdKind::kWho, "who", "the players online, with the ranks of accounts", ReadNothing},
    {"sleep", CmdKind::kSleep, "sleep MS", "pause MS milliseconds (for scripts)", ReadSleep},
    {"wait", CmdKind::kWait, "wait WHAT [MS]",
     "wait for start, turn, offer, count (or a scoring state),\n"
     "end, or accept (the opponent accepts the marking);\n"
     "default 30000",
     ReadWait},
    {"help", CmdKind::kHelp, "help", "this text", ReadNothing},
    {"quit", CmdKind::kQuit, "quit", "leave the program", ReadNothing},
    {"exit", CmdKind::kQuit, nullptr, nullptr, ReadNothing},
};

// Counted from the left edge, including the two spaces before each usage.
constexpr size_t kHelpColumn = 24;  // where the help of each command starts

// Lays the table out in two columns, so a new row in kCommands appears in the help without a
// change here.
std::string HelpText() {
    const std::string indent(kHelpColumn, ' ');
    std::string text = "commands:\n";
    for (const Command& c : kCommands) {
        if (c.usage == nullptr)
            continue;
        // "  list" is 6 characters and gets 18 spaces. A usage of 22 characters or more fills the
        // column with its two leading spaces, and so moves its help down a line.
        std::string left = std::string("  ") + c.usage;
        // A usage too long for the column puts its help on the next line.
        left +=
            left.size() < kHelpColumn ? std::string(kHelpColumn - left.size(), ' ') : "\n" + indent;
        text += left;
        // Each line break within the help is followed by the indent, which lines up its further
        // lines under the first.
        for (const char* h = c.help; *h != 0; ++h)
            text += *h == '\n' ? "\n" + indent : std::string(1, *h);
        text += "\n";
    }
    return text;
}

}  // namespace

// The text is built at the first call and kept for the rest of the program, so the pointer stays
// valid and callers need not copy or free it.
const char* CommandHelp() {
    static const std::string text = HelpText();
    return text.c_str();
}

// Splits the line into words, finds the first one in the table and lets that row's reader fill in
// the rest. After a failure out may be partly filled, so only error is to be used then.
bool ParseCommand(const std::string& line, unsigned boardSize, CliCommand& out,
                  std::string& error) {
    // Starts from the defaults, so nothing of an earlier command remains when the caller uses the
    // same object again.
    out = CliCommand{};
    std::istringstream in(line);
    std::vector<std::string> args;
    for (std::string w; in >> w;)
        args.push_back(w);
    // An empty line or a comment succeeds with kind kNone, which the caller runs as nothing. Only
    // a # that begins the first word makes a comment; later in the line it is ordinary text.
    if (args.empty() || args[0][0] == '#')
        return true;
    // Only the command word is lowered: names, files and passwords' accounts depend on case, and a
    // reader that ignores case lowers its own words.
    args[0] = Lower(args[0]);
    for (const Command& c : kCommands) {
        if (args[0] == c.name) {
            // Set before the reader runs, which fills in only the arguments.
            out.kind = c.kind;
            return c.read(Input{line, args, boardSize}, out, error);
        }
    }
    error = "unknown command: " + args[0] + " (type help for the list)";
    return false;
}

}  // namespace vexo::cli
