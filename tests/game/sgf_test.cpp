// Go point notation and the SGF game record.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "vexo/game/sgf.h"

using namespace vexo::game;

// The letter gives the column and skips I, so J is 8; the number counts rows up from the bottom
// while y counts down from the top, so D4 on 19 lines gives x = 3, y = 19 - 4 = 15.
TEST(GoNotation, ParsesLettersSkippingI) {
    struct Case {
        const char* text;
        unsigned n;
        bool ok;
        unsigned x, y;
    };
    const Case cases[] = {
        {"D4", 19, true, 3, 15},  {"d4", 19, true, 3, 15}, {"A1", 19, true, 0, 18},
        {"T19", 19, true, 18, 0}, {"J10", 19, true, 8, 9}, {"H1", 9, true, 7, 8},
        {"I5", 19, false, 0, 0},  {"U1", 19, false, 0, 0}, {"A0", 19, false, 0, 0},
        {"A20", 19, false, 0, 0}, {"D", 19, false, 0, 0},  {"4D", 19, false, 0, 0},
        {"D4x", 19, false, 0, 0}, {"K1", 9, false, 0, 0},  {"", 19, false, 0, 0},
    };
    for (const Case& c : cases) {
        // 77 lies off every board used here, so a successful parse that left a coordinate
        // unwritten would fail the checks below.
        unsigned x = 77, y = 77;
        EXPECT_EQ(ParseGoPoint(c.text, c.n, x, y), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(x, c.x) << c.text;
            EXPECT_EQ(y, c.y) << c.text;
            std::string upper = c.text;
            for (char& ch : upper)
                ch = char(std::toupper(ch));
            EXPECT_EQ(FormatGoPoint(x, y, c.n), upper);
        }
    }
    // Columns on 19 lines end at 18, so x = 19 has no name and gives an empty string.
    EXPECT_EQ(FormatGoPoint(19, 0, 19), "");
}

TEST(SgfRecord, WritesSizePlayersMovesPassesAndResult) {
    CSgfRecord rec(9);
    // A bare ] would end the property value early, so it must come out escaped.
    rec.SetPlayers("al]ice", "bob");
    // Side 2 is black and 1 is white; x then y become letters counted from a, so (2, 6) is written
    // cg.
    rec.AddMove(2, 2, 6);
    rec.AddMove(1, 6, 2);
    rec.AddPass(2);
    rec.AddPass(1);
    rec.SetAreaResult(41, 40);
    std::string s = rec.ToString();
    EXPECT_EQ(s.rfind("(;FF[4]GM[1]", 0), 0u) << s;
    EXPECT_NE(s.find("SZ[9]"), std::string::npos);
    EXPECT_NE(s.find("PB[al\\]ice]"), std::string::npos);
    EXPECT_NE(s.find("PW[bob]"), std::string::npos);
    EXPECT_NE(s.find("RE[B+1]"), std::string::npos);
    // The closing parenthesis pins the moves, passes included as empty values, to the end of the
    // record.
    EXPECT_NE(s.find(";B[cg];W[gc];B[];W[])"), std::string::npos) << s;

    CSgfRecord even(27);
    // Index 26 is past z, so letters continue with A.
    even.AddMove(2, 26, 0);
    even.SetAreaResult(5, 5);
    EXPECT_NE(even.ToString().find(";B[Aa]"), std::string::npos);
    EXPECT_NE(even.ToString().find("RE[0]"), std::string::npos);
}

TEST(SgfRecord, SavesToAFileAndRefusesAnUnwritablePath) {
    CSgfRecord rec(19);
    rec.AddMove(2, 3, 3);
    // One file per process: runs side by side must not share it.
    std::string path = testing::TempDir() + "vexo_sgf_test_" + std::to_string(::getpid()) + ".sgf";
    ASSERT_TRUE(rec.Save(path));
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), rec.ToString());
    std::remove(path.c_str());
    EXPECT_FALSE(rec.Save("/nonexistent-dir/x.sgf"));
}
