// The SGF reader and the review's steps: records gnugo writes (made at test time) read and
// stepped against gnugo's own view of each position, vexo's own records, the parts of the
// format the reader keeps and skips, and the records it refuses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "common/sgf_reader.h"
#include "common/sgf_review.h"
#include "vexo/game/go_instance.h"
#include "vexo/game/handicap.h"
#include "vexo/game/sgf.h"

using vexo::app::ParseSgf;
using vexo::app::SgfGame;
using vexo::app::SgfReview;

namespace {

const char kGnugo[] = "/usr/games/gnugo";

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs gnugo in GTP mode on `commands`; its answers.
std::string Gtp(const std::string& dir, const std::string& commands) {
    const std::string in = dir + "/commands.gtp", out = dir + "/answers.txt";
    std::ofstream(in) << commands << "quit\n";
    const std::string cmd =
        std::string(kGnugo) + " --mode gtp --chinese-rules <" + in + " >" + out + " 2>/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return ReadAll(out);
}

// The stones of one colour on the review's board, as gnugo lists them ("C9 D9 ..."), top
// row first.
std::string Stones(const SgfReview& r, unsigned side) {
    std::string out;
    const unsigned n = r.Board().Size();
    for (unsigned y = 0; y < n; ++y) {
        for (unsigned x = 0; x < n; ++x) {
            if (r.Board().Get(x, y) == side)
                out += (out.empty() ? "" : " ") + vexo::game::FormatGoPoint(x, y, n);
        }
    }
    return out;
}

std::string Diagram(const SgfReview& r) {
    std::string out;
    const unsigned n = r.Board().Size();
    for (unsigned y = 0; y < n; ++y) {
        for (unsigned x = 0; x < n; ++x) {
            const unsigned v = r.Board().Get(x, y);
            out += v == 2 ? 'X' : v == 1 ? 'O' : '.';
        }
        out += '\n';
    }
    return out;
}

class TempDir {
  public:
    TempDir() {
        char pattern[] = "/tmp/vexo-sgf-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        path = made != nullptr ? made : "/tmp";
    }
    ~TempDir() { (void)std::system(("rm -rf '" + path + "'").c_str()); }
    std::string path;
};

}  // namespace

// gnugo finishes a 9-line game with two handicap stones and writes it; every position of
// the review is the one gnugo loads for that move.
TEST(SgfReview, GnugoRecordStepByStepAsGnugoSeesIt) {
    if (::access(kGnugo, X_OK) != 0)
        GTEST_SKIP() << "gnugo is not installed (scripts/setup.sh installs it)";
    TempDir dir;
    const std::string start = dir.path + "/start.sgf", game = dir.path + "/game.sgf";
    std::ofstream(start) << "(;GM[1]FF[4]SZ[9]KM[0.5]HA[2]AB[gc][cg]PL[W])";
    const std::string cmd = std::string(kGnugo) + " --score finish --seed 1 --level 1 -l " + start +
                            " -o " + game + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    SgfGame g;
    std::string error;
    ASSERT_TRUE(ParseSgf(ReadAll(game), g, error)) << error << "\n" << ReadAll(game);
    EXPECT_EQ(g.size, 9u);
    EXPECT_EQ(g.handicap, 2u);
    EXPECT_EQ(g.komiTenths, 5);
    EXPECT_EQ(g.skippedVariations, 0u);
    EXPECT_FALSE(g.result.empty());
    SgfReview r;
    ASSERT_TRUE(r.Load(g));
    ASSERT_GT(r.MoveCount(), 20u);
    EXPECT_EQ(Stones(r, 2), "G7 C3");  // the root's setup
    EXPECT_NE(g.nodes.back().comment.find("wins by"), std::string::npos);
    // gnugo's position before move k is the review's after k - 1 moves.
    std::string commands;
    for (size_t k = 2; k <= r.MoveCount() + 1; k += 3) {
        commands += "loadsgf " + game + " " + std::to_string(k) +
                    "\nlist_stones black\nlist_stones white\ncaptures black\ncaptures white\n";
    }
    std::istringstream answers(Gtp(dir.path, commands));
    std::string line;
    auto next = [&] {
        while (std::getline(answers, line)) {
            if (line.rfind("= ", 0) == 0 || line == "=")
                return line.size() > 2 ? line.substr(2) : std::string();
        }
        return std::string("<no answer>");
    };
    for (size_t k = 2; k <= r.MoveCount() + 1; k += 3) {
        next();  // the colour to move
        ASSERT_TRUE(r.GoTo(r.StepOfMove(k - 1)));
        EXPECT_EQ(r.MoveNumber(), k - 1);
        EXPECT_EQ(Stones(r, 2), next()) << "black before move " << k;
        EXPECT_EQ(Stones(r, 1), next()) << "white before move " << k;
        EXPECT_EQ(std::to_string(r.Prisoners(2)), next()) << "black's prisoners, move " << k;
        EXPECT_EQ(std::to_string(r.Prisoners(1)), next()) << "white's prisoners, move " << k;
        EXPECT_FALSE(r.Irregular());
    }
    // End and back to the start.
    EXPECT_TRUE(r.GoTo(r.StepCount() + 5));
    EXPECT_EQ(r.Current(), r.StepCount() - 1);
    EXPECT_TRUE(r.GoTo(0));
    EXPECT_EQ(r.MoveNumber(), 0u);
}

// vexo's own record of a handicap game, read back: the stones, the moves, a capture.
TEST(SgfReview, VexoRecordWithHandicapAndACapture) {
    vexo::game::CSgfRecord sgf(9);
    sgf.SetPlayers("alice", "bob]\\");
    sgf.SetKomi(5);
    sgf.SetHandicap(2);
    // White's stone in the corner is taken by black.
    sgf.AddMove(1, 0, 0);
    sgf.AddMove(2, 1, 0);
    sgf.AddPass(1);
    sgf.AddMove(2, 0, 1);
    sgf.SetResult("B+R");
    SgfGame g;
    std::string error;
    ASSERT_TRUE(ParseSgf(sgf.ToString(), g, error)) << error;
    EXPECT_EQ(g.black, "alice");
    EXPECT_EQ(g.white, "bob]\\");
    EXPECT_EQ(g.result, "B+R");
    EXPECT_EQ(g.handicap, 2u);
    SgfReview r;
    ASSERT_TRUE(r.Load(g));
    EXPECT_EQ(r.StepCount(), 5u);
    EXPECT_EQ(r.MoveCount(), 4u);
    r.GoTo(1);
    EXPECT_EQ(r.Board().Get(0, 0), 1u);
    r.GoTo(4);
    EXPECT_EQ(Diagram(r),
              ".X.......\n"
              "X........\n"
              "......X..\n"
              ".........\n"
              ".........\n"
              ".........\n"
              "..X......\n"
              ".........\n"
              ".........\n");
    ASSERT_EQ(r.Captured().size(), 1u);
    EXPECT_EQ(r.Captured()[0].x, 0u);
    EXPECT_EQ(r.Prisoners(2), 1u);
    EXPECT_EQ(r.Board().LastX(), 0u);
    EXPECT_EQ(r.Board().LastY(), 1u);
    r.GoTo(3);  // the pass
    EXPECT_EQ(r.Board().LastX(), ~0u);
    EXPECT_TRUE(r.Captured().empty());
}

// What the reader keeps of the format: the main line through first children, comments with
// escapes and soft line breaks, setup lists with rectangles, AE, FF[3] long names, and a
// stone the rules refuse shown as it stands.
TEST(SgfReview, MainLineCommentsSetupAndIrregularMoves) {
    const std::string text =
        "(;FF[4]GM[1]SZ[5]KM[6.5]PB[b]C[root \\] \\\\ \\\nsoft]"
        "AB[aa:bb]AW[ee]\n"
        ";B[cc]C[first]\n"
        "(;W[dd]C[main]\n"
        "  (;B[cd];AddEmpty[aa]AE[ab]C[cleared];W[cc]C[on a stone])\n"
        "  (;B[ee]))\n"
        "(;W[ad]C[variation](;B[bd])))\n"
        "(;FF[4]GM[1]SZ[9];B[aa])";
    SgfGame g;
    std::string error;
    ASSERT_TRUE(ParseSgf(text, g, error)) << error;
    EXPECT_EQ(g.size, 5u);
    EXPECT_EQ(g.komiTenths, 65);
    EXPECT_EQ(g.skippedVariations, 3u);  // B[ee], W[ad] and the second game
    ASSERT_EQ(g.nodes.size(), 6u);
    EXPECT_EQ(g.nodes[0].comment, "root ] \\ soft");
    EXPECT_EQ(g.nodes[0].addBlack.size(), 4u);
    EXPECT_EQ(g.nodes[2].comment, "main");
    EXPECT_EQ(g.nodes[4].addEmpty.size(), 2u);
    SgfReview r;
    ASSERT_TRUE(r.Load(g));
    r.GoTo(0);
    EXPECT_EQ(Diagram(r),
              "XX...\n"
              "XX...\n"
              ".....\n"
              ".....\n"
              "....O\n");
    r.GoTo(4);
    EXPECT_EQ(r.Comment(), "cleared");
    EXPECT_EQ(Diagram(r),
              ".X...\n"
              ".X...\n"
              "..X..\n"
              "..XO.\n"
              "....O\n");
    r.GoTo(5);
    EXPECT_TRUE(r.Irregular());
    EXPECT_EQ(r.Board().Get(2, 2), 1u);
    EXPECT_EQ(r.MoveNumber(), 4u);
}

TEST(SgfReview, RefusesWhatIsNotARecord) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"", "no game tree"},
        {"(;B[aa]", "ends inside"},
        {"(;C[open)", "without its ']'"},
        {";B[aa]", "outside a game tree"},
        {"(;SZ[19:9])", "not a square"},
        {"(;SZ[30])", "between 2 and 25"},
        {"(;SZ[1])", "between 2 and 25"},
        {"(;GM[2])", "not a game of Go"},
        {"(;SZ[9];B[jj])", "off the board"},
        {"(;SZ[9];B[a])", "not a point"},
        {"(;SZ[9];B[aa]W[bb])", "two moves"},
        {"(;B)", "without a value"},
        {"(;SZ[9]AB[aa:])", "empty point"},
        {"x(;)", "unexpected"},
        {"())", "without its '('"},
        {"()", "no node"},
        {"(;KM[1e9])", "komi"},
    };
    for (const auto& c : cases) {
        SgfGame g;
        g.size = 7;
        std::string error;
        EXPECT_FALSE(ParseSgf(c.text, g, error)) << c.text;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.text << ": " << error;
        EXPECT_EQ(g.size, 7u) << "left as it was";
    }
    // Too many nodes, too large.
    std::string many = "(;SZ[9]";
    for (size_t i = 0; i < vexo::app::kMaxSgfNodes; ++i)
        many += ";";
    SgfGame g;
    std::string error;
    EXPECT_FALSE(ParseSgf(many + ")", g, error));
    EXPECT_NE(error.find("more than"), std::string::npos) << error;
    EXPECT_FALSE(ParseSgf(std::string(vexo::app::kMaxSgfBytes + 1, ' '), g, error));
    // Passes: "tt" on small boards, empty anywhere; lines of the first line counted.
    ASSERT_TRUE(ParseSgf("(;SZ[19];B[tt];W[])", g, error)) << error;
    EXPECT_TRUE(g.nodes[1].pass);
    EXPECT_TRUE(g.nodes[2].pass);
    EXPECT_FALSE(ParseSgf("(;SZ[9]\n\n;B[zz])", g, error));
    EXPECT_EQ(error.rfind("line 3:", 0), 0u) << error;
}

// A handicap game played out by gnugo, counted by a vexo table (handicap stones placed by
// the table, the record played again) and by gnugo, from gnugo's record and from the one
// vexo writes: the same result.
TEST(SgfReview, HandicapGameScoredByGnugoTheSame) {
    if (::access(kGnugo, X_OK) != 0)
        GTEST_SKIP() << "gnugo is not installed (scripts/setup.sh installs it)";
    TempDir dir;
    const std::string start = dir.path + "/start.sgf", game = dir.path + "/game.sgf";
    std::ofstream(start) << "(;GM[1]FF[4]SZ[9]KM[0.5]HA[3]AB[gc][cg][cc]PL[W])";
    const std::string cmd = std::string(kGnugo) + " --score aftermath --chinese-rules --seed 4 " +
                            "--level 1 -l " + start + " -o " + game + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    SgfGame g;
    std::string error;
    ASSERT_TRUE(ParseSgf(ReadAll(game), g, error)) << error;
    std::vector<vexo::game::EXT_MOVE_T> record;
    vexo::game::CSgfRecord ours(9);
    ours.SetKomi(g.komiTenths);
    ours.SetHandicap(g.handicap);
    for (const vexo::app::SgfNode& n : g.nodes) {
        if (n.side == 0)
            continue;
        record.push_back({uint8_t(n.side), uint8_t(n.x), uint8_t(n.y), uint8_t(n.pass ? 1 : 0)});
        if (n.pass)
            ours.AddPass(n.side);
        else
            ours.AddMove(n.side, n.x, n.y);
    }
    CGoInstance table(9, 1);
    table.Init();
    ASSERT_TRUE(table.RestoreRecord(3, record));
    uint32_t black = 0, white = 0;
    table.CountArea(black, white);
    const int margin = (int(black) - int(white)) * 10 - g.komiTenths;
    const std::string expected = std::string(margin > 0 ? "B+" : "W+") +
                                 std::to_string(std::abs(margin) / 10) + "." +
                                 std::to_string(std::abs(margin) % 10);
    const std::string mine = dir.path + "/vexo.sgf";
    ASSERT_TRUE(ours.Save(mine));
    const std::string answers =
        Gtp(dir.path, "loadsgf " + game + "\nfinal_score\nloadsgf " + mine + "\nfinal_score\n");
    // Both records score the same.
    const size_t first = answers.find("= " + expected);
    ASSERT_NE(first, std::string::npos) << answers << " vexo: " << expected;
    EXPECT_NE(answers.find("= " + expected, first + 1), std::string::npos) << answers;
}
