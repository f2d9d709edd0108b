// vexo-cli's command language and its text board.
#include <gtest/gtest.h>

#include "cli/cli_core.h"
#include "common/client_board.h"

using namespace vexo::cli;

// Each row is parsed with a board size, 0 standing for no game. Points come out as column and row
// counted from 0 at the top left.
TEST(CliCommands, ParsesEveryCommandForm) {
    struct Case {
        const char* line;
        unsigned size;
        CmdKind kind;
        std::string text;
        unsigned a, b;
    };
    const Case cases[] = {
        {"", 0, CmdKind::kNone, "", 0, 0},
        {"  # a comment", 0, CmdKind::kNone, "", 0, 0},
        {"connect localhost 7777", 0, CmdKind::kConnect, "localhost", 7777, 0},
        {"connect 127.0.0.1:9", 0, CmdKind::kConnect, "127.0.0.1", 9, 0},
        {"hello  Ann Lee ", 0, CmdKind::kHello, "Ann Lee", 0, 0},
        {"HELLO bob", 0, CmdKind::kHello, "bob", 0, 0},
        {"list", 0, CmdKind::kList, "", 0, 0},
        {"info 2", 0, CmdKind::kInfo, "", 2, 0},
        {"create 19 black", 0, CmdKind::kCreate, "", 19, 2},
        {"create 9 W", 0, CmdKind::kCreate, "", 9, 1},
        {"join 3", 0, CmdKind::kJoin, "", 3, 0},
        {"accept", 0, CmdKind::kAccept, "", 0, 0},
        {"decline", 0, CmdKind::kDecline, "", 0, 0},
        {"move D4", 19, CmdKind::kMove, "", 3, 15},
        {"play j9", 9, CmdKind::kMove, "", 8, 0},
        {"move 3 4", 9, CmdKind::kMove, "", 3, 4},
        {"pass", 9, CmdKind::kPass, "", 0, 0},
        {"count", 9, CmdKind::kCount, "", 0, 0},
        {"leave", 9, CmdKind::kLeave, "", 0, 0},
        {"save game.sgf", 9, CmdKind::kSave, "game.sgf", 0, 0},
        {"sleep 50", 0, CmdKind::kSleep, "", 50, 0},
        {"wait turn", 0, CmdKind::kWait, "turn", 30000, 0},
        {"wait start 500", 0, CmdKind::kWait, "start", 500, 0},
    };
    for (const Case& c : cases) {
        CliCommand cmd;
        std::string err;
        ASSERT_TRUE(ParseCommand(c.line, c.size, cmd, err)) << c.line << ": " << err;
        EXPECT_EQ(cmd.kind, c.kind) << c.line;
        EXPECT_EQ(cmd.text, c.text) << c.line;
        EXPECT_EQ(cmd.a, c.a) << c.line;
        EXPECT_EQ(cmd.b, c.b) << c.line;
    }
}

TEST(CliCommands, EveryBadCommandGetsAMessage) {
    // The size matters as much as the text: "move D4" fails here only because size 0 means there
    // is no board. "move 9 0" is one past the last column, as plain numbers run from 0 to 8 on 9
    // lines.
    const struct {
        const char* line;
        unsigned size;
    } bad[] = {
        {"frobnicate", 9},      {"connect host", 0},  {"connect host 0", 0},
        {"connect h 70000", 0}, {"hello", 0},         {"info", 0},
        {"info x", 0},          {"join 0", 0},        {"create 0 black", 0},
        {"create 28 black", 0}, {"create 19 red", 0}, {"create 19", 0},
        {"move D4", 0},         {"move I5", 19},      {"move Z1", 9},
        {"move 9 0", 9},        {"move 1", 9},        {"move 1 2 3", 9},
        {"pass now", 9},        {"save", 9},          {"sleep -1", 0},
        {"wait forever", 0},    {"wait turn x", 0},
    };
    for (const auto& c : bad) {
        CliCommand cmd;
        std::string err;
        EXPECT_FALSE(ParseCommand(c.line, c.size, cmd, err)) << c.line;
        EXPECT_FALSE(err.empty()) << c.line;
    }
    CliCommand cmd;
    std::string err;
    EXPECT_FALSE(ParseCommand("hello " + std::string(128, 'n'), 0, cmd, err));
}

TEST(CliCommands, EveryCommandTheHelpNamesIsKnown) {
    const std::string help = CommandHelp();
    ASSERT_EQ(help.rfind("commands:\n", 0), 0u);
    int named = 0;
    // The help text has to end in a newline: stepping past the last one brings pos to help.size()
    // and ends the loop.
    for (size_t pos = 0, end; pos < help.size(); pos = end + 1) {
        end = help.find('\n', pos);
        const std::string line = help.substr(pos, end - pos);
        // A command's name starts in the third column, after two spaces. The length test comes
        // first so that line[2] exists.
        if (line.size() < 3 || line[0] != ' ' || line[2] == ' ')
            continue;  // the title, or a help text's further line
        const std::string word = line.substr(2, line.find(' ', 2) - 2);
        CliCommand cmd;
        std::string err;
        // The result is ignored, since a bare word may be refused for its missing arguments. Even
        // then the kind must be set, which the check below relies on.
        ParseCommand(word, 19, cmd, err);
        EXPECT_EQ(err.find("unknown command"), std::string::npos) << word;
        EXPECT_NE(cmd.kind, CmdKind::kNone) << word;
        ++named;
    }
    // Without this floor, a change in the help's layout could make the loop skip every line and
    // still pass.
    EXPECT_GE(named, 25);
}

TEST(CliCommands, HandicapAndUndo) {
    CliCommand cmd;
    std::string err;
    ASSERT_TRUE(ParseCommand("create 19 black handicap 4", 0, cmd, err)) << err;
    EXPECT_EQ(cmd.handicap, 4u);
    // Komi is held in tenths of a point: 5 is 0.5, 30 is 3 and 75 is 7.5.
    EXPECT_EQ(cmd.komi, 5);  // half a point unless given
    EXPECT_TRUE(cmd.terms);
    ASSERT_TRUE(ParseCommand("create 9 white handicap 2 komi 3", 0, cmd, err)) << err;
    EXPECT_EQ(cmd.komi, 30);
    ASSERT_TRUE(ParseCommand("create 9 white", 0, cmd, err));
    // The same cmd held a handicap of 2 from the call before, so this shows that parsing clears
    // old values.
    EXPECT_EQ(cmd.handicap, 0u);
    EXPECT_EQ(cmd.komi, 75);
    // Handicaps of 1 and 10 lie just outside the accepted range; the undo commands take no
    // argument.
    for (const char* bad : {"create 19 black handicap 1", "create 19 black handicap 10",
                            "create 19 black handicap", "undo now", "accept-undo 3"})
        EXPECT_FALSE(ParseCommand(bad, 19, cmd, err)) << bad;
    // The first entry spells out std::pair so that the list's type can be deduced; the others
    // follow it.
    for (auto [line, kind] : {std::pair{"undo", CmdKind::kUndo},
                              {"accept-undo", CmdKind::kAcceptUndo},
                              {"Decline-Undo", CmdKind::kDeclineUndo}}) {
        ASSERT_TRUE(ParseCommand(line, 19, cmd, err)) << line;
        EXPECT_EQ(cmd.kind, kind) << line;
    }
}

TEST(ClientBoard, KeepsStonesClearsCapturesAndDraws) {
    vexo::app::ClientBoard b;
    b.Reset(5);
    // . X . . .
    // X O X . .
    // . X . . .
    b.Set(1, 0, 2);
    b.Set(0, 1, 2);
    b.Set(2, 1, 2);
    b.Set(1, 2, 2);
    b.Set(1, 1, 1);
    b.Set(7, 7, 2);  // off board: ignored
    // A point's bit is x + y * size, here 1 + 1 * 5 = 6; the 25 points of this board fit in one
    // word.
    uint32_t bitmap[1] = {1u << (1 + 1 * 5)};
    b.ClearBitmap(bitmap, 1);
    EXPECT_EQ(b.Get(1, 1), 0u);
    EXPECT_EQ(vexo::app::CountBits(bitmap, 1, 5), 1u);
    b.SetLastMove(1, 2);
    const std::string expected =
        "    A B C D E\n"
        " 5  . X . . .  5\n"
        " 4  X . X . .  4\n"
        " 3  .(X). . .  3\n"
        " 2  . . . . .  2\n"
        " 1  . . . . .  1\n"
        "    A B C D E\n";
    // The brackets of the last move replace the spaces beside the stone, so the columns stay
    // aligned. Comparing the whole text also shows that the off-board stone left no trace.
    EXPECT_EQ(b.Draw(), expected);
}
